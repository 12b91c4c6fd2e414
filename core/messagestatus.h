// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QByteArray>
#include <QDateTime>
#include <QSet>

namespace TarnMime {
class Message;
}

namespace Ferry {

// What a source says about one message. The four states are independent: a message
// can be read and deleted, or replied and forwarded, at the same time.
class FERRY_EXPORT MessageStatus
{
public:
    MessageStatus();
    ~MessageStatus();

    bool isRead() const { return mRead; }
    void setRead(bool read) { mRead = read; }
    bool isDeleted() const { return mDeleted; }
    void setDeleted(bool deleted) { mDeleted = deleted; }
    bool isReplied() const { return mReplied; }
    void setReplied(bool replied) { mReplied = replied; }
    bool isForwarded() const { return mForwarded; }
    void setForwarded(bool forwarded) { mForwarded = forwarded; }

    // Further flags the source keeps beyond the four states, spelt as the store spells
    // flags ("\\Flagged", "\\Draft", "$Label1"); the store keeps them as they are.
    const QSet<QByteArray>& keywords() const { return mKeywords; }
    void setKeywords(const QSet<QByteArray>& keywords) { mKeywords = keywords; }
    void addKeyword(const QByteArray& keyword) { mKeywords.insert(keyword); }

    // True when none of the four states is set and there are no keywords.
    bool isEmpty() const { return !mRead && !mDeleted && !mReplied && !mForwarded && mKeywords.isEmpty(); }

    // What the header block of a message records of its state, every field that mail
    // programs write it in taken together:
    //   "Status" (mbox): R read, O old (seen by a mail program, not necessarily read);
    //   "X-Status" (mbox): R read, A replied, P forwarded, D deleted, F flagged, T draft;
    //   "X-Mozilla-Status" (the Mozilla family, four hex digits): 0x0001 read,
    //     0x0002 replied, 0x0004 flagged, 0x0008 deleted (expunged, not yet compacted
    //     away), 0x1000 forwarded;
    //   "X-Mozilla-Keys" and "X-Keywords": keywords, separated by white space or
    //     commas; "$Forwarded" is the forwarded state.
    // Flagged and draft are the keywords "\\Flagged" and "\\Draft".
    static MessageStatus fromHeaders(const TarnMime::Message& headers);

private:
    bool mRead = false;
    bool mDeleted = false;
    bool mReplied = false;
    bool mForwarded = false;
    QSet<QByteArray> mKeywords;
};

// Everything the delivery path hands the importer with a message besides its bytes
// (messagedelivery.h). A filter fills in what its source records; the delivery path
// completes it by one rule for every source: the source's own state first, and only
// where it records none, the message's headers (MessageStatus::fromHeaders); the date
// by ReceivedDate::decide.
struct FERRY_EXPORT MessageMetadata {
    MessageMetadata() = default;
    // `status` taken for the source's own record when it says anything at all (a state
    // or a keyword); one that says nothing leaves the state to the headers, as a
    // source without a record of its own does.
    static MessageMetadata fromStatus(const MessageStatus& status);

    MessageStatus status;
    // Whether `status` is the source's own record (a maildir file name, a mark file, an
    // index record), which a message's headers never override: a message the source
    // keeps unread is unread, whatever an old "Status" field says.
    bool statusRecorded = false;
    // When the message was received by the source's own record (an mbox separator
    // line, an index record, an archive entry's time); invalid when it has none. A
    // message file of the source gives its own time where this is left invalid.
    QDateTime received;
    // The time of the file that held the message among others (an mbox file, a
    // container), the last resort for the date.
    QDateTime sourceFileTime;
};

} // namespace Ferry
