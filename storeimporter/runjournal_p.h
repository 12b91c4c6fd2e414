// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/messagerecord.h>

#include "digesttable_p.h"
#include "recordtext_p.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ferry {

// The journal of one run, a file in the store's state directory, so that a run that
// was killed, stopped or ran out of room can be resumed exactly: no message twice and
// none missing, whether or not messages carry a Message-ID.
//
// One JSON object a line: a head naming the import (filter, sources, folder, duplicate
// rule), the identity of each file opened as a source (path, size, modification time,
// SHA-256 of its first and last 64 KiB), for each message handed to the store a
// "storing" line before the store is asked, and every message's record (the report's
// own, place included) once its outcome is known, which for a stored message is after
// the store has linked it. Lines are written whole, and only ever at the end, so a
// kill at any point leaves whole lines and at most a torn last one (ignored); the
// store's own write-back makes it durable with the messages. They are kept in memory
// until a message is about to be stored: its "storing" line goes to the file together
// with the records before it, in one write, before the store is asked. So the file
// always names every message the store may hold, and a record lost with the process
// is that of a message it did not store, or of one its "storing" line names. A run
// that finishes removes its journal; a resumed run reads the journal and goes on
// writing to it.
class RunJournal
{
public:
    struct Key {
        QString filter;
        QStringList sources;
        QString into;
        QString duplicates; // "none", "message-id" or "content"
        bool operator==(const Key& other) const
        {
            return filter == other.filter && sources == other.sources && into == other.into
                && duplicates == other.duplicates;
        }
    };

    // A journal found in a state directory: a run that did not finish.
    struct Found {
        QString path;
        Key key;
        QDateTime started;
        qint64 messages = 0; // records in it
    };
    static QList<Found> find(const QString& stateDirectory);

    RunJournal();
    ~RunJournal();

    // A new journal for `key` in `stateDirectory`.
    bool create(const QString& stateDirectory, const Key& key, QString* error);
    // Reads the interrupted journal at `path` and checks that every file it names as a
    // source is as it was (else false with a line that names the first that changed).
    // Unless `readOnly`, writing goes on at its end.
    bool resume(const QString& path, bool readOnly, QString* error);
    QString path() const { return mFile.fileName(); }

    // What the interrupted run made of the message at `place`: Done for a message it
    // stored or skipped as a duplicate, InFlight for one it was storing when it ended,
    // Unknown for anything else (never reached, empty, failed: delivered again).
    EarlierMessage earlier(const MessagePlace& place) const;

    void sourceOpened(const QString& path, const QFile& file);
    void storing(const MessageRecord& record);
    void message(const MessageRecord& record);
    // The same, its text made already (for the report as well).
    void message(const MessageRecord& record, const RecordText& text);

    // Closes the journal, and removes it with `remove`. False, with the reason, when any
    // line could not be written (the journal cannot be trusted then, and is removed).
    bool finish(bool remove, QString* error);

    // The identity of the regular file at `path` as the journal keeps it; empty when it
    // cannot be read.
    static QJsonObject identityOf(int fd, const QString& path);

private:
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;
    void write(const QJsonObject& object);
    // Hands the lines kept so far to the file.
    void flush();
    static DigestTable::Key keyOf(const MessagePlace& place);

    QFile mFile;
    bool mReadOnly = false;
    QString mError;
    LineBuffer mLines;
    // Of the run resumed: each message's last record by place (its line's offset),
    // and the places being stored when it ended.
    DigestTable mDone;
    QSet<QByteArray> mInFlight;
    QSet<QString> mIdentified; // sources whose identity is written
};

} // namespace Ferry
