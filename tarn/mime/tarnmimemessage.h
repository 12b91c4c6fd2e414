// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "tarnmime_export.h"

#include "tarnmimeheader.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace TarnMime {

// A mail message as raw bytes plus what parsing found out about it.
//
// Parsing never rewrites the message: encodedContent() is always exactly the bytes
// given to setContent(), whatever parse() made of them. Header lookups are by field
// name, case-insensitive, and never create a missing field. Input that is not a
// message at all (empty, binary, no header block) parses to a message without
// headers and without structure; nothing is refused.
class TARNMIME_EXPORT Message
{
public:
    using Ptr = std::shared_ptr<Message>;

    // What the body's MIME structure shows, for flagging the stored item.
    struct Structure {
        bool hasAttachment = false; // a part with "attachment" disposition or a file name
        bool isSigned = false;      // multipart/signed, or S/MIME signed-data
        bool isEncrypted = false;   // multipart/encrypted, or S/MIME enveloped-data
        bool hasInvitation = false; // a text/calendar part
    };

    Message();
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // Replaces the content; the results of an earlier parse() are dropped.
    void setContent(const QByteArray& content);
    // Content that lies in a file: `head` is its header block as far as it is known
    // (the first bytes of the file), `fd` an open descriptor of the whole file of
    // `size` bytes, which the message duplicates and keeps. The body is never loaded:
    // the structure of a multipart is read from the file when it is asked for, so a
    // message of any size costs the memory of its header block, and a header block
    // of any size the memory of `head` (see parse()).
    void setContentFile(const QByteArray& head, int fd, qint64 size);
    // The same through `fd` itself, which the caller keeps open for as long as the
    // message is in use (the owner of a message file, whose message goes with it).
    void setContentFileBorrowed(const QByteArray& head, int fd, qint64 size);
    // The bytes given to setContent(), unchanged; for content in a file, the whole
    // file read anew (prefer contentDescriptor() for large messages).
    QByteArray encodedContent() const;
    // Size of the whole content.
    qint64 contentSize() const { return mFd >= 0 ? mFileSize : mContent.size(); }
    // The descriptor of content in a file, -1 for content in memory.
    int contentDescriptor() const { return mFd; }

    // Reads the header fields and the MIME structure of the content. For content in a
    // file whose header block does not end within the head it was given with, the
    // fields are those of the head alone (the last one perhaps cut short), and the
    // structure is what they show: see isHeaderBlockCut().
    void parse();
    bool isParsed() const { return mParsed; }
    // True when parse() read the fields of a header block longer than the head only.
    bool isHeaderBlockCut() const { return mHeaderCut; }

    // The first field of that name, or none. Never adds a field.
    std::optional<Header> headerByType(const char* type) const;
    std::optional<Header> messageID() const { return headerByType("Message-ID"); }
    // The first field of each of the `count` names in `types`, all in one pass over
    // the fields: `found[i]` for `types[i]`, left empty where there is none.
    void firstHeadersByType(const char* const* types, int count, std::optional<Header>* found) const;
    // Every field of that name, in the order of the message (a "Received" field per
    // hop, the newest first).
    std::vector<Header> headersByType(const char* type) const;
    // Every field, in the order of the message.
    std::vector<Header> headers() const;

    // Worked out when first asked for, so a message that is only looked up by its
    // fields (a duplicate, a fetched header block) never has its parts examined.
    Structure structure() const;

    // For a fetched copy that is only looked at, never stored: replaces the content by
    // the named fields alone (the first of each name, as written) and parses that.
    // Keeps a folder's worth of fetched headers small. The structure is kept.
    void keepOnlyHeaders(const QList<QByteArray>& types);

private:
    struct Field {
        // Offsets of the name and of the raw value, either into the content (inContent)
        // or into mSpill when the parser's text was not found verbatim in the content.
        int nameOffset = 0;
        int nameLength = 0;
        int valueOffset = 0;
        int valueLength = 0;
        bool inContent = true;
    };
    Header headerAt(const Field& field) const;
    void resetStructure();

    void dropFile();

    QByteArray mContent; // all of it, or the head of content in a file
    int mFd = -1;
    bool mOwnsFd = false;
    qint64 mFileSize = 0;
    QByteArray mSpill;
    std::vector<Field> mFields;
    // A multipart's structure is worked out from its parts on first request.
    mutable Structure mStructure;
    mutable bool mStructurePending = false;
    qsizetype mEntityStart = 0;
    bool mParsed = false;
    bool mHeaderCut = false;
};

// Length of the header block of a raw message, the blank line that ends it included;
// -1 when `data` holds no complete header block yet. Lets a store read just the
// headers of a message file. `from` > 0 continues a search that found nothing in the
// first `from` bytes (pass the old size minus 2, so that a blank line cut in two by
// the end of a read is still found).
TARNMIME_EXPORT qsizetype headerBlockLength(const char* data, qsizetype size, qsizetype from = 0);

} // namespace TarnMime
