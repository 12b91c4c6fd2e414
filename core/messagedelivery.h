// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "messagerecord.h"
#include "messagestatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QFile;
class QIODevice;
class TarnArchiveFile;

namespace Ferry {

class Filter;
class MailboxSplitter;

// The one way a filter hands its messages to the importer.
//
// Every message ends in exactly one of four ways, and the run's tally on the relay
// (FilterInfo::tally()) counts it: imported; skipped as a duplicate; no message at all
// (nothing but line ends, or the placeholder that some IMAP servers keep as the first
// message of an mbox file for their folder data: counted as empty and named in an
// info line, besides the diagnostic line); or failed, and then an error line "Could
// not import %1" names it,
// with the reason when the message file could not be made or written in full (a file
// size limit) or the source could not be read to the message's end. A filter never
// writes its own message files and never decides on its own that a message went
// through.
//
// A fault of the store as a whole (a full disk, a read-only or vanished store, a lost
// lock; see ImportResult::StoreFailed) ends the run at the message in hand: that
// message is failed, one alert names the fault and the message, and the stop flag is
// set (FilterInfo::stopForStoreFault), so the walk winds down as on a stop. Every
// message handed over after it is counted as not attempted (ImportTally::notAttempted)
// and recorded so (MessageRecord::Outcome::NotAttempted: the run's report lists it),
// without a line of its own, and comes back as Failed; no message file is made for it. A resumed run therefore takes these messages up again.
//
// A mailbox that holds many messages one after another is cut and delivered by
// deliverMailbox(); a message cut out of a larger source in any other way is begun,
// written to the device begin() gives, and committed; a message that is a file of the
// source is delivered in place; one held in memory is delivered as bytes; an entry of
// an archive is handed to the importer as the archive holds it.
//
// Each message goes with its metadata (messagestatus.h): what the filter knows of its
// state and dates. Here, for every filter alike, the state is completed from the
// message's headers where the source records none, the date it was received is
// decided (ReceivedDate::decide; a file of the source that holds one message gives
// its own time), and the importer is handed the result. The message's bytes are never
// changed. The variants that take a MessageStatus take it as MessageMetadata::fromStatus
// does.
// The same outcome goes, with where the message lies in the source, to the relay's
// record sink when it has one (FilterInfo::setRecordSink), for the run's report and
// journal. A file opened as a source through the walk (SourceTree::openMailbox) becomes
// the source its messages are named by; a message cut out of a mailbox is placed by its
// bytes in it, a file of the source by its directory and name, others by their number
// in their source (or their bytes, where the reader copied them from one stretch).
// When the sink says the interrupted run that this one resumes handled a message, it
// is not delivered again: its earlier record stands, and is counted as it was.
class MessageDelivery
{
public:
    using Outcome = MessageRecord::Outcome;

    // For one run of `filter`, whose relay and importer are set; not owned.
    explicit MessageDelivery(Filter* filter);
    ~MessageDelivery();

    // Begins a message: the device its bytes are to be written to, a fresh message file
    // of the importer's choosing. Null when none can be made; the caller still cuts the
    // message (writing it nowhere) and commits it, which reports it as failed.
    QIODevice* begin();
    // What a message of nothing but line ends is: no message at all (an empty stretch of
    // a mailbox), or a damaged one, where the source says a message is there (an index
    // entry): then it fails, "Could not import `label` (it holds no text)".
    enum class Blank {
        Empty,
        Damaged,
    };
    // Hands the message begun over for `folderPath` with `metadata`. `label` names the
    // message for the user ("message 3 of /home/me/inbox.mbox").
    Outcome commit(const QString& folderPath, const MessageMetadata& metadata, const QString& label,
                   Blank blank = Blank::Empty);
    Outcome commit(const QString& folderPath, const MessageStatus& status, const QString& label,
                   Blank blank = Blank::Empty);
    // Where a message goes: a folder, and what the source records of it there.
    struct Destination {
        QString folderPath;
        MessageMetadata metadata;
    };
    // Hands the message begun over once for each of `destinations`, in order: one file,
    // a message in each folder, each counted and recorded as a message of its own (the
    // copies after the first placed by their folder besides their bytes). The outcome is
    // the worst of them (Failed before Duplicate before Imported). A message that cannot
    // be had (no file, a write that failed) fails once; one with no destination fails.
    Outcome commitCopies(const QList<Destination>& destinations, const QString& label);
    // Drops the message begun; the caller reports it (a damaged message, say).
    void discard();
    // Drops the message begun, whose end could not be read from the source, and names
    // it: "Could not import `label` (`reason`)", counted as failed. Nothing of it is
    // ever stored.
    void reportCutShort(const QString& label, const QString& reason);

    enum class MailboxEnd {
        Finished, // every message was cut (or a read failed, which is reported)
        Stopped,  // the stop flag was seen after a message
    };
    // Cuts every message `splitter` gives out of its `source` and delivers it to
    // `folderPath`, labelled "message N of `shownPath`". After each message
    // `afterMessage` (may be empty) is called, for progress, then the stop flag is polled.
    // A message is dated by its separator line; the last resort is `sourceTime`, by
    // default the modification time of `source` when it is a file.
    // After a fault of the store the rest of the mailbox is still cut, without being
    // written anywhere, and counted as not attempted, unless a stop is asked for.
    //
    // A message that a failed read cut short is not delivered but named and counted
    // as failed (reportCutShort). A stream source that has nothing to give is waited on
    // while the stop flag is clear; a stop during the wait ends the mailbox, and the
    // message it was in the middle of is dropped and named in an info line. A failed read is also named for the source, with the
    // byte it stopped at, and counted as a failed source; the messages before it are
    // imported.
    MailboxEnd deliverMailbox(MailboxSplitter& splitter, const QIODevice& source, const QString& folderPath,
                              const QString& shownPath,
                              const std::function<void(MailboxSplitter& splitter)>& afterMessage = {},
                              const QDateTime& sourceTime = QDateTime());

    // The same, with the folders and records of each message decided by `route` from
    // its header block (MessageFile::head()): a source whose messages say where they
    // belong. A destination whose metadata has no date of its own is dated as above.
    // Every message is cut, also in a resumed run, which then skips each copy that the
    // interrupted run handled.
    MailboxEnd deliverMailbox(MailboxSplitter& splitter, const QIODevice& source,
                              const std::function<QList<Destination>(const QByteArray& head)>& route,
                              const QString& shownPath,
                              const std::function<void(MailboxSplitter& splitter)>& afterMessage = {});

    // A file of the source that holds one message, handed over where it lies.
    Outcome deliverFile(const QString& folderPath, const QString& path, const MessageStatus& status);
    // The same by the native bytes of its path; `shownPath` names it for the user.
    Outcome deliverNativeFile(const QString& folderPath, const QByteArray& nativePath, const QString& shownPath,
                              const MessageStatus& status);
    Outcome deliverNativeFile(const QString& folderPath, const QByteArray& nativePath, const QString& shownPath,
                              const MessageMetadata& metadata);
    // A message held in memory.
    Outcome deliverBytes(const QString& folderPath, const QByteArray& bytes, const MessageStatus& status,
                         const QString& label);
    Outcome deliverBytes(const QString& folderPath, const QByteArray& bytes, const MessageMetadata& metadata,
                         const QString& label);
    // An entry of an archive whose whole content is one message, copied out once into a
    // message file of the importer's choosing, a block at a time, and handed over with
    // the entry (FilterImporterBase::importArchiveEntry).
    // An entry is stored as it is, an empty one too; one whose bytes failed the
    // archive's check (entry->error()) is named and counted failed, never stored.
    Outcome deliverEntry(const TarnArchiveFile* entry, const QString& folderPath, const MessageStatus& status,
                         const QString& label);
    Outcome deliverEntry(const TarnArchiveFile* entry, const QString& folderPath, const MessageMetadata& metadata,
                         const QString& label);

    // A message the source holds but that cannot be had (damaged beyond use): writes
    // `errorLine` and counts the message as failed.
    void reportFailedMessage(const QString& errorLine);
    // `count` such messages, all named by the one `errorLine`.
    void reportFailedMessages(qint64 count, const QString& errorLine);
    // A file or folder of the source that cannot be read at all: writes `errorLine` and
    // counts it. Any messages it held are not known, so none are counted.
    void reportFailedSource(const QString& errorLine);
    // The same for the file or folder `source`, by its path.
    void reportFailedSource(const QString& errorLine, const QString& source);
    // A file of the source whose reading failed after `position` bytes, for `reason`:
    // "Could not read `shownPath` past byte N: reason", counted as a failed source.
    void reportUnreadable(const QString& shownPath, qint64 position, const QString& reason);

    // The file the messages that follow come from (a mailbox, a container, an
    // archive), by its path; its messages are numbered from 1 again. `file`, when
    // given, is the source opened, for the sink's journal.
    void setSource(const QString& path, const QFile* file = nullptr);
    QString source() const;

    // The process-wide stop flag. Pending events are let through first, though not
    // more often than every few milliseconds, so that a host's Cancel can arrive.
    bool shouldStop();
    // Why the store failed as a whole; empty while it works.
    QString storeFault() const;

private:
    Q_DISABLE_COPY(MessageDelivery)
    // The one loop that cuts a mailbox: into `folderPath`, or where `route` says.
    MailboxEnd cutMailbox(MailboxSplitter& splitter, const QIODevice& source, const QString& folderPath,
                          const std::function<QList<Destination>(const QByteArray& head)>* route,
                          const QString& shownPath, const std::function<void(MailboxSplitter& splitter)>& afterMessage,
                          const QDateTime& sourceTime);
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
