// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "messagestatus.h"
#include "outlookitem_p.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Ferry {

// Makes a MIME message of an Outlook item, whichever file it was read from.
//
// The header block is the one the item arrived with (its transport headers) where it
// has one, so every field a server wrote stays as it was; an item that never
// travelled (a draft, a sent item of some versions) gets fields made from its sender,
// recipients, subject, dates and Message-ID. The body is made of the item's plain,
// HTML and RTF texts (RTF only when there is neither of the others), its attachments
// follow with their names and types, and an attached item becomes a message/rfc822
// part of its own, made the same way. A signed or encrypted item keeps the body it was
// sent with (multipart/signed, application/pkcs7-mime), which Outlook holds as the
// item's one attachment, so that its signature can still be checked.
class ItemMime
{
public:
    enum class Kind {
        Mail,
        Contact,
        DistributionList,
        Appointment,
        Task,
        Note,
        Journal,
        Other,
    };
    // What an item is, by its message class ("IPM.Note", "IPM.Contact", ...). Mail
    // covers every class that a mail program shows as a message: notes, posts, meeting
    // requests and replies, delivery reports, task requests; so does a class that is
    // missing or damaged (a character no class has), so that damage never leaves a
    // message out.
    static Kind kindOf(const QString& messageClass);
    // "3 contacts", translated.
    static QString kindCount(Kind kind, int count);

    struct Built {
        QByteArray bytes;
        // The parts that could not be read and are missing from `bytes`, named for the
        // user ("attachment 2, report.pdf").
        QStringList missing;
    };
    static Built build(const Outlook::Item& item);

    // Read and draft (unsent) from the message flags, replied and forwarded from the
    // last verb executed, flagged from the flag status.
    static MessageStatus status(const Outlook::Item& item);
    // When the item was delivered to the mailbox; invalid when it does not say.
    static QDateTime receivedDate(const Outlook::Item& item);
    // The state and the date, as the item's own record: its flags say read or unread
    // whatever its headers say.
    static MessageMetadata metadata(const Outlook::Item& item);
};

} // namespace Ferry
