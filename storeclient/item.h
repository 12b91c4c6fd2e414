// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include "tarnmimemessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

namespace Cellar {

// One stored object of the store, here always a mail message: its MIME type, its
// flags (see messageflags.h for the names) and, when fetched or about to be stored,
// the message as payload. The payload is shared, not copied, between copies of an item.
class STORECLIENT_EXPORT Item
{
public:
    using Id = qint64;

    Item();
    explicit Item(Id id);

    Id id() const { return mId; }
    void setId(Id id) { mId = id; }
    // True for an item the store knows (one that has an id).
    bool isValid() const { return mId >= 0; }

    QString mimeType() const { return mMimeType; }
    void setMimeType(const QString& mimeType) { mMimeType = mimeType; }

    QSet<QByteArray> flags() const { return mFlags; }
    void setFlags(const QSet<QByteArray>& flags) { mFlags = flags; }
    void setFlag(const QByteArray& flag) { mFlags.insert(flag); }
    bool hasFlag(const QByteArray& flag) const { return mFlags.contains(flag); }

    // When the message was received: a store dates the stored message by it (a maildir
    // store by the file's modification time, which maildir readers and IMAP servers
    // take as its arrival). Invalid: dated by the moment it is stored.
    QDateTime received() const { return mReceived; }
    void setReceived(const QDateTime& received) { mReceived = received; }

    // The store's own name for the item (for a maildir, the file name); informational.
    QString remoteId() const { return mRemoteId; }
    void setRemoteId(const QString& remoteId) { mRemoteId = remoteId; }

    // A local file that holds exactly the payload's bytes, when the caller has one: a
    // store may take the message from there instead of writing the bytes anew. A hint
    // only; the payload stays what is stored.
    QString sourceFile() const { return mSourceFile; }
    void setSourceFile(const QString& path) { mSourceFile = path; }
    // A scratch file made for this message alone (an unnamed file, or one in the
    // store's scratch directory) that the store may take as it is instead of copying
    // it. Only a caller that made the file for the store says so.
    bool isSourceScratch() const { return mSourceScratch; }
    void setSourceScratch(bool scratch) { mSourceScratch = scratch; }
    // Such a scratch file that has no name at all (made in the store's scratch
    // directory as a file without a name): the payload's descriptor is the file, no one
    // else can reach it, and it holds the payload's bytes exactly.
    bool isSourceUnnamed() const { return mSourceUnnamed; }
    void setSourceUnnamed(bool unnamed) { mSourceUnnamed = unnamed; }

    // True when the item carries any payload.
    bool hasPayload() const { return bool(mPayload); }
    // True when the payload is a parsed message that can be asked for its headers.
    bool hasMessagePayload() const { return mPayload && mPayload->isParsed(); }
    TarnMime::Message::Ptr payload() const { return mPayload; }
    void setPayload(const TarnMime::Message::Ptr& message) { mPayload = message; }

private:
    Id mId = -1;
    QString mMimeType;
    QSet<QByteArray> mFlags;
    QDateTime mReceived;
    QString mRemoteId;
    QString mSourceFile;
    bool mSourceScratch = false;
    bool mSourceUnnamed = false;
    TarnMime::Message::Ptr mPayload;
};

} // namespace Cellar
