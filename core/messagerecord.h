// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

class QFile;

namespace Ferry {

// Where a message lies in the source, so that it can be found again: by the user in
// the run's report, and by a resumed run, which skips what the run it resumes stored.
struct FERRY_EXPORT MessagePlace {
    // The file the message was read from (a mailbox, a container, an archive); for a
    // message that is a file of its own, the directory that holds it.
    QString source;
    // For a file cut into messages: the message's bytes in it, its separator line
    // included. -1 when the reader does not tell.
    qint64 offset = -1;
    qint64 length = -1;
    // Otherwise: the message's file name, the archive entry, or its number in the source
    // ("3" for the third).
    QString entry;

    // One text that tells this place from every other of the run.
    QByteArray key() const;
    bool operator==(const MessagePlace& other) const
    {
        return source == other.source && offset == other.offset && length == other.length && entry == other.entry;
    }
};

// One line of the run's report: what became of one message the source holds.
struct FERRY_EXPORT MessageRecord {
    enum class Outcome {
        Imported,
        Duplicate,
        Empty,
        Failed,
        // The store had failed as a whole before this message: it was never handed over.
        NotAttempted,
    };

    // The message's number in the run, from 1, in the order of the walk: a run and the
    // resumed run after it number the same messages alike.
    qint64 number = 0;
    MessagePlace place;
    // The folder path the filter gave, relative to the folder imported into.
    QString folder;
    Outcome outcome = Outcome::Failed;
    QString messageId;
    // SHA-256 of the bytes delivered; empty when the run does not compute digests or
    // the message could not be had whole.
    QByteArray sha256;
    qint64 size = -1;
    // For a duplicate: the number of the record of this run it repeats, or else the
    // store's name of the message already in the folder.
    qint64 duplicateOf = 0;
    QString duplicateOfStored;
    // For a failure: why, as the error line says it.
    QString reason;
    // True when the failure lies with the store (it refused, the disk is full), so that
    // a resumed run may do better; false for a message the source gives damaged.
    bool storeFailure = false;
    // The flags and the date the store was given with the message.
    QSet<QByteArray> flags;
    QDateTime date;
    // The store's name for the stored message (a maildir file name).
    QString storedAs;
    // Handled by the interrupted run that this one resumes, and taken from its journal.
    bool resumed = false;
};

// What a resumed run knows of a message from the run it resumes.
struct FERRY_EXPORT EarlierMessage {
    enum class State {
        Unknown, // the interrupted run did not get to it: deliver it
        Done,    // handled then: `record` says how, and nothing is to be done now
        InFlight, // handed to the store when the run was killed: it may be there already
    };
    State state = State::Unknown;
    MessageRecord record;
};

// Receives the record of every message and every unreadable source of a run, in the
// order of the walk, from the delivery path (messagedelivery.h), which counts the same
// outcomes on the relay's tally. Installed on the relay (FilterInfo::setRecordSink).
// Every operation has a harmless default.
class FERRY_EXPORT MessageRecordSink
{
public:
    MessageRecordSink();
    virtual ~MessageRecordSink();

    // The messages that follow come from the file `path`, open as `file` (a regular
    // file, or a stream for a pipe); called once for each file opened as a source.
    virtual void sourceOpened(const QString& path, const QFile& file);
    // For a resumed run: what the interrupted run made of the message at `place`.
    virtual EarlierMessage earlier(const MessagePlace& place);
    // The message of `record` (outcome not yet known) is about to be handed to the store.
    virtual void storing(const MessageRecord& record);
    // What became of one message.
    virtual void message(const MessageRecord& record);
    // A file or folder of the source that could not be read at all; `source` may be
    // empty when only the error line names it.
    virtual void sourceFailed(const QString& source, const QString& reason);

private:
    Q_DISABLE_COPY(MessageRecordSink)
};

} // namespace Ferry
