// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// The properties of an Outlook item, as both of Outlook's own files keep them: a
// personal folders file (.pst, .ost) and a single item saved as a compound file
// (.msg). Each property has a number and a value type; the values are the bytes the
// file holds (numbers little-endian, strings without their end mark). Reading them
// from a file is the reader's job, everything made of them is the MIME builder's.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace Ferry::Outlook {

// Value types.
enum Type : quint16 {
    TypeInt16 = 0x0002,
    TypeInt32 = 0x0003,
    TypeBoolean = 0x000B,
    TypeInt64 = 0x0014,
    TypeString8 = 0x001E, // 8-bit text in the item's code page
    TypeUnicode = 0x001F, // UTF-16LE
    TypeTime = 0x0040,    // 100-nanosecond intervals since 1601, UTC
    TypeBinary = 0x0102,
    TypeObject = 0x000D,
};

// The properties the importer reads.
enum Property : quint16 {
    MessageClass = 0x001A,
    Subject = 0x0037,
    ClientSubmitTime = 0x0039,
    SentRepresentingName = 0x0042,
    SentRepresentingAddressType = 0x0064,
    SentRepresentingEmail = 0x0065,
    TransportHeaders = 0x007D,
    SenderName = 0x0C1A,
    SenderAddressType = 0x0C1E,
    SenderEmail = 0x0C1F,
    RecipientType = 0x0C15,
    DisplayBcc = 0x0E02,
    DisplayCc = 0x0E03,
    DisplayTo = 0x0E04,
    DeliveryTime = 0x0E06,
    MessageFlags = 0x0E07,
    Body = 0x1000,
    RtfCompressed = 0x1009,
    Html = 0x1013,
    InternetMessageId = 0x1035,
    InternetReferences = 0x1039,
    InReplyTo = 0x1042,
    LastVerbExecuted = 0x1081,
    FlagStatus = 0x1090,
    DisplayName = 0x3001,
    AddressType = 0x3002,
    EmailAddress = 0x3003,
    CreationTime = 0x3007,
    AttachData = 0x3701,
    AttachFileName = 0x3704,
    AttachMethod = 0x3705,
    AttachLongFileName = 0x3707,
    AttachMimeTag = 0x370E,
    AttachContentId = 0x3712,
    SmtpAddress = 0x39FE,
    InternetCodepage = 0x3FDE,
    MessageCodepage = 0x3FFD,
    SenderSmtpAddress = 0x5D01,
    SentRepresentingSmtpAddress = 0x5D02,
    AttachmentHidden = 0x7FFE,
};

// One object's properties: a message, a recipient, an attachment.
class PropertySet
{
public:
    virtual ~PropertySet() = default;
    // The value of property `id` held with type `type`, or none when the object does
    // not have it or it cannot be read.
    virtual std::optional<QByteArray> value(quint16 id, quint16 type) const = 0;

    // The property as text, from either string type (8-bit text in `codepage`).
    std::optional<QString> text(quint16 id, quint32 codepage) const;
    std::optional<qint32> int32(quint16 id) const;
    std::optional<bool> boolean(quint16 id) const;
    // A time, in UTC; none for the empty times Outlook writes as zero.
    std::optional<QDateTime> time(quint16 id) const;
    std::optional<QByteArray> binary(quint16 id) const { return value(id, TypeBinary); }
};

class Item;

class Attachment : public PropertySet
{
public:
    // The attached file's bytes; none when they cannot be read.
    virtual std::optional<QByteArray> data() const = 0;
    // The item attached as an item of its own (an e-mail forwarded as an attachment);
    // null when there is none or it cannot be read.
    virtual std::unique_ptr<Item> embeddedItem() const = 0;
};

class Item : public PropertySet
{
public:
    virtual int recipientCount() const = 0;
    // Null when the recipient cannot be read.
    virtual std::unique_ptr<PropertySet> recipient(int index) const = 0;
    virtual int attachmentCount() const = 0;
    // Null when the attachment cannot be read.
    virtual std::unique_ptr<Attachment> attachment(int index) const = 0;
    // The RTF body, uncompressed; none when the item has none or it cannot be read.
    virtual std::optional<QByteArray> rtfBody() const = 0;

    // The code page of the item's 8-bit strings (1252 when it names none).
    quint32 codepage() const;
};

// The charset name of a Windows code page, as iconv knows it.
QByteArray charsetOfCodepage(quint32 codepage);

} // namespace Ferry::Outlook
