// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/messagerecord.h>

#include <QByteArray>
#include <QString>

namespace Ferry {

// The text of one message record as the run's report and its journal write it: one JSON
// object on one line, every field of README.md's table, keys in the order QJsonObject
// gives them (by name), so that a line reads back with QJsonDocument as the object
// ImportReport::toJson() makes. Made once per message for both writers, which differ
// only in the folder (the report names it from the store's root).
class RecordText
{
public:
    explicit RecordText(const MessageRecord& record);

    // Appends the line, its LF included, with `folder` as the folder field.
    void appendLine(QByteArray& out, const QString& folder) const;
    QByteArray line(const QString& folder) const;

    // The journal's note that the message of `record` goes to the store now, read back
    // by its "storing" key and its place.
    static void appendStoringLine(QByteArray& out, const MessageRecord& record);

    // JSON text of a string, quoted and escaped (RFC 8259), appended to `out`.
    static void appendString(QByteArray& out, const QString& text);

private:
    QByteArray mHead; // up to the folder's value
    QByteArray mTail; // after it, to the LF
};

// Bytes kept in memory for a file that is written a line at a time, handed to the
// system in one write of whole lines, at the end of the file: a process killed at any
// point leaves whole lines only (and, when the system itself went down in a write, at
// most a torn last one, which the readers of these files pass over).
class LineBuffer
{
public:
    // Writes to `fd`, at `offset` on; does not own it.
    void attach(int fd, qint64 offset);
    void detach();
    bool isAttached() const { return mFd >= 0; }

    QByteArray& pending() { return mPending; }
    // Writes what is pending, whole. False, with errno's value in `*err`, when the
    // system took less (a full disk): the file then ends where it did before, without
    // a part of a line, and what was pending is dropped.
    bool flush(int* err);
    // Where the file ends as written so far.
    qint64 written() const { return mOffset; }

private:
    int mFd = -1;
    qint64 mOffset = 0;
    QByteArray mPending;
};

} // namespace Ferry
