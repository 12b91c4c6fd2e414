// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <memory>

class TarnArchiveFile;

namespace Ferry {

class FilterInfo;
class MessageFile;
class MessageStatus;
struct MessageMetadata;

// What became of a message handed over through importMessageFile().
enum class ImportResult {
    Imported,    // the store has it
    Duplicate,   // skipped: the folder holds it already
    Failed,      // not stored; the importer has said why (a log line or an alert)
    StoreFailed, // not stored, because the store as a whole can take nothing more (a
                 // full disk, a read-only or vanished store, a lost lock): storeFault()
                 // says why, and nothing is to be handed over any more
};

// What an importer tells of the message it was last handed, for the run's report and
// journal (messagerecord.h). The delivery path fills in the first fields before it hands
// a message over, and reads the rest after.
struct FERRY_EXPORT ImportDetails {
    // In: the message's record number in the run.
    qint64 record = 0;
    // In: a resumed run handed this message to the store when it was killed, so the
    // folder may hold it already; the importer looks for it there before storing it again.
    bool mayBeStored = false;

    // Out: what the importer saw and did.
    QString messageId;
    QByteArray sha256;      // empty unless the importer computes digests (wantsDigests)
    QSet<QByteArray> flags; // as stored
    QDateTime date;         // as stored; invalid when the store was given none
    qint64 duplicateOf = 0; // the record number of the message this one duplicates...
    QString duplicateOfStored; // ...or the store's name of it, when the folder held it before
    QString storedAs;       // the store's name of the stored message
    bool foundStored = false; // a mayBeStored message that the folder did hold: not stored again
};

// The receiver of every message a filter extracts. Every operation has a harmless
// default; the store importer is the real implementation.
//
// The message-file contract: `messageFile` is a local file holding exactly one
// complete, flushed message. The importer reads it before returning and never deletes
// it; the filter owns it (a temporary file) or the source does (a file passed in place).
class FERRY_EXPORT FilterImporterBase
{
public:
    // `info` is not owned; derived importers report their own problems through it.
    explicit FilterImporterBase(FilterInfo* info);
    virtual ~FilterImporterBase();

    // Returns false when the message was not taken (the default always does).
    virtual bool importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                               const MessageStatus& status);
    // An archive entry instead of a file: decreases `total` for a skipped duplicate,
    // increases `imported` for a stored message.
    virtual bool importMessage(const TarnArchiveFile* file, const QString& folderPath, int& total, int& imported);
    // The same with the state the archive gives the entry (the letters of a maildir
    // file name, the flags its folder keeps). The default forwards to the variant
    // above, which takes no state.
    virtual bool importMessage(const TarnArchiveFile* file, const QString& folderPath, const MessageStatus& status,
                               int& total, int& imported);
    // Forgets everything learnt during a run (folders, Message-IDs, duplicate count).
    virtual void clear();
    virtual void clearCountDuplicate();
    // Messages skipped as duplicates since the last clear; -1 for an importer that does not count.
    virtual int countDuplicates() const;
    // Display name of the root folder that every folder path is relative to.
    virtual QString topLevelFolder() const;

    // The delivery path (messagedelivery.h) asks these two.
    //
    // A new scratch file for one message, made where this importer wants its message
    // files (on the store's own file system, say, so that the store can take the file
    // as it is). Null, with the reason in `*error`, when none can be made. The default
    // makes it in the system's temporary directory.
    virtual std::unique_ptr<MessageFile> createMessageFile(QString* error);
    //
    // Both take the message's metadata as the delivery path decided it: its state
    // (metadata.status, final: the headers have been asked where the source records
    // none) and the date it was received (metadata.received; invalid when no date was
    // plausible). An importer keeps the state and dates the stored message by it.
    //
    // Stores the message held by `file` (a scratch file of createMessageFile(), complete,
    // or a source file). The default hands the file's path and the state to the string
    // variant of importMessage() and tells a skipped duplicate by countDuplicates().
    virtual ImportResult importMessageFile(const QString& folderPath, MessageFile& file, bool duplicateCheck,
                                           const MessageMetadata& metadata);
    // Stores an archive entry whose whole content is one message, copied by the caller
    // into `content`, a complete scratch file of createMessageFile() (read once: an
    // archive read as a stream gives an entry once, and an entry of any size costs the
    // memory of one block); the remove-duplicates choice is the relay's. The default
    // hands the entry and the state to the archive-entry variant of importMessage()
    // and tells the outcome by its counters.
    virtual ImportResult importArchiveEntry(const TarnArchiveFile* file, MessageFile& content,
                                            const QString& folderPath, const MessageMetadata& metadata);
    // Why the store can take no more messages, once it has failed as a whole (see
    // ImportResult::StoreFailed); empty while it works. Asked anew after a message file
    // of createMessageFile() could not be made or written in full, to tell a fault of
    // the store from one of the message. The default has no store that fails so.
    virtual QString storeFault();

    // The details of the message in hand (see ImportDetails); null for an importer that
    // keeps none (the default).
    virtual ImportDetails* messageDetails();
    // True when the importer computes the SHA-256 digest of every message (for a
    // report, or duplicates by content); message files then compute it as they are written.
    virtual bool wantsDigests() const;

protected:
    FilterInfo* const mInfo;

private:
    Q_DISABLE_COPY(FilterImporterBase)
};

} // namespace Ferry
