// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "tarnmime_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

namespace TarnMime {

// One MIME entity of a message being written: a leaf with its content, a multipart
// with its parts, or a message/rfc822 part that holds a whole message.
struct TARNMIME_EXPORT Entity {
    enum class Kind {
        Leaf,
        Multipart,
        Message,
        // `content` is a whole MIME entity, its own header fields included (a signed
        // body kept as it was signed); written as it is parsed.
        Entity,
    };

    Kind kind = Kind::Leaf;
    // The media type; for a multipart only the subtype counts ("mixed", "alternative").
    QByteArray type = QByteArrayLiteral("text");
    QByteArray subtype = QByteArrayLiteral("plain");
    // The charset parameter of a text leaf; empty for none.
    QByteArray charset;
    // A leaf's content, not encoded; a message part's whole message as bytes; an
    // entity's bytes.
    QByteArray content;
    // The file name of an attachment, kept in both the disposition and the type.
    QString fileName;
    // "attachment", "inline", or empty for none.
    QByteArray disposition;
    // Without angle brackets; empty for none.
    QByteArray contentId;
    std::vector<Entity> parts;
};

struct TARNMIME_EXPORT Mailbox {
    QString name;
    QString address;
};

// The header fields of a message made from what a mail program keeps about it.
struct TARNMIME_EXPORT HeaderFields {
    QList<Mailbox> from;
    QList<Mailbox> sender;
    QList<Mailbox> replyTo;
    QList<Mailbox> to;
    QList<Mailbox> cc;
    QList<Mailbox> bcc;
    QString subject;
    QDateTime date; // none when invalid
    // Identifiers without angle brackets; references separated by white space.
    QByteArray messageId;
    QByteArray inReplyTo;
    QByteArray references;
};

// Writes messages with GMime: every text is encoded as the standards want it (encoded
// words in headers, a transfer encoding for each leaf that keeps it intact), so the
// result parses back to what was put in. Line ends are LF unless `crlf` is set.
class TARNMIME_EXPORT MessageWriter
{
public:
    // A message whose header block is `keptHeaders` exactly as given (the fields that
    // describe a body: Content-*, MIME-Version, are left out of it, since the body is
    // written anew), followed by MIME-Version and `body`. The line ends follow those of
    // `keptHeaders`.
    static QByteArray writeWithHeaders(const QByteArray& keptHeaders, const Entity& body);
    // A message with header fields made from `fields`, then `body`.
    static QByteArray write(const HeaderFields& fields, const Entity& body);
};

// Text in `charset` (any name iconv knows: "windows-1252", "CP932", "utf-8") as
// Unicode. Bytes the charset cannot decode are replaced, never dropped silently with
// the rest; an unknown charset is read as Windows-1252, the usual for old mail.
TARNMIME_EXPORT QString decodeText(const QByteArray& bytes, const QByteArray& charset);

} // namespace TarnMime

#include <functional>
#include <optional>

namespace TarnMime {

// Rewrites `message` with the content of some of its leaf parts put in: `contentOf` is
// asked for each leaf part by its part number as IMAP counts them ("1" for the body of
// a message that is not multipart, "2", "2.1", ...) with the part's header fields, and
// gives the part's content (decoded; it is encoded as the part's transfer encoding
// says), or none to leave the part as it is. The header fields stay as they were.
// None when `message` cannot be parsed.
TARNMIME_EXPORT std::optional<QByteArray>
withPartContents(const QByteArray& message,
                 const std::function<std::optional<QByteArray>(const QByteArray& partNumber,
                                                               const QList<QPair<QByteArray, QByteArray>>& fields)>&
                     contentOf);

} // namespace TarnMime
