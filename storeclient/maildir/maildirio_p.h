// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The system calls of the maildir store, on native (byte) paths.
namespace Cellar::MaildirIo {

// "what(path) failed: reason" for the errno value `err`.
QString systemError(const char* what, const QByteArray& path, int err);

// Creates one directory. True when it was made; `*err` is errno otherwise
// (EEXIST when something of that name is already there).
bool makeDirectory(const QByteArray& path, int* err);
bool isDirectory(const QByteArray& path);

// Writes `data` to a new file, which must not exist yet; false with `*err` on failure,
// and then no file is left behind.
bool writeNewFile(const QByteArray& path, const char* data, qsizetype size, int* err);
// Renames without ever replacing an existing file.
// A new file at `path` holding the `size` bytes of the open file `source` (read from
// its start, never moving its offset); copied inside the kernel where it can be.
// Nothing is left at `path` when it fails.
bool copyNewFile(const QByteArray& path, int source, qint64 size, int* err);
// All `size` bytes of `data` to the open file `fd`.
bool writeFully(int fd, const char* data, qsizetype size, int* err);
// The same as copyNewFile into the open file `fd`, from its start.
bool copyInto(int fd, int source, qint64 size, int* err);
bool renameNoReplace(const QByteArray& from, const QByteArray& to, int* err);

// The names in a directory, dot-names left out unless `withHidden` ("." and ".."
// never), sorted. `directoriesOnly` keeps real directories and leaves out symbolic
// links, so that a walk cannot loop or leave the tree.
bool listDirectory(const QByteArray& path, bool directoriesOnly, QList<QByteArray>* names, int* err,
                   bool withHidden = false);
// Number of entries of a directory without a leading dot; 0 when it cannot be read.
// Calls `visit` with each name in `path` that is not hidden, in the order the
// directory gives them, without holding the list.
bool forEachEntry(const QByteArray& path, const std::function<void(const char* name)>& visit, int* err);
int countEntries(const QByteArray& path);

// The header block of a message file (the blank line included), at most `limit` bytes
// of it; the whole file when it has no blank line within the limit.
bool readHeaderBlock(const QByteArray& path, qsizetype limit, QByteArray* headers, int* err);
// The whole file; false with `*err` when it cannot be read.
bool readFile(const QByteArray& path, QByteArray* data, int* err);
// Appends one whole line (`line` ends with its LF) to a file of lines, creating it when
// missing, or nothing: the line goes in one write, and a write cut short (a full disk,
// a file size limit) is taken back by truncating the file to its old length; false
// with `*err` then (ENOSPC for a write that stopped short without a reason). A last
// line left without its LF by an earlier failure is dropped first, so that the new
// line stands on its own.
bool appendLine(const QByteArray& path, const QByteArray& line, int* err);

// Makes the given files and directories durable, in one pass.
bool syncAll(const QList<QByteArray>& files, const QList<QByteArray>& directories, QString* error);

// Unique names for new message files: "<seconds>.M<microseconds>P<pid>Q<n>.<host>",
// the usual maildir pattern, cheap to make.
class UniqueNames
{
public:
    UniqueNames();
    QByteArray next();

private:
    QByteArray mHost;
    long long mPid;
    unsigned long long mCounter = 0;
};

} // namespace Cellar::MaildirIo
