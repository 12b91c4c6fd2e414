// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// The few things the libraries need from a POSIX system that Qt does not give in the
// form they need: unnamed scratch files, whole-file reads by native path, the sync of
// one file system and the write-back of single files. Everything else is portable Qt.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Ferry::Platform {

// A new file in `directory`, open for reading and writing, readable by its owner
// only. Where the file system allows it the file has no name (`*path` is then a path
// through the process's descriptor table and `*nameToRemove` stays empty), so that
// nothing is left behind even when the process is killed; else it has a fresh name,
// which the caller removes when done. -1, with `*err` set, when neither works.
int createScratchFile(const QByteArray& directory, QString* path, QByteArray* nameToRemove, int* err);

// A path by which the open file `fd` can be opened again as long as it stays open,
// whatever its name; empty where the system has none.
QString descriptorPath(int fd);

// A new file without a name in `directory`, open for reading and writing, readable
// by its owner only; -1 with `*err` set where the file system has no such files.
int openUnnamed(const QByteArray& directory, int* err);
// Gives the open file `fd`, unnamed or not, the new name `to` (never replacing a file
// there): the file appears complete at once.
bool linkOpenFile(int fd, const QByteArray& to, int* err);

// The whole of the file at `path`.
bool readWholeFile(const QByteArray& path, QByteArray* data, int* err);

// Asks the system to write back everything of the file system that holds the open
// directory `fd`; false with `*err` where that cannot be done for one file system.
bool syncFileSystem(int fd, int* err);

// While it lives, a thread of its own asks the system to begin writing each file
// added to disk, a batch every little while, so that a final sync finds little left
// to wait for. Only the files added are written back, never the rest of their file
// system, and the caller never waits for the disk. It only asks for write-back (a
// file is not durable by it); what makes a run durable stays the final sync. Does
// nothing where the system cannot begin the write-back of one file.
class Writeback
{
public:
    Writeback();
    ~Writeback(); // stops after the file in hand; files not reached are left to the final sync

    // The file at `path` was written (again).
    void add(const QByteArray& path);

    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

private:
    void run();

    std::mutex mMutex;
    std::condition_variable mWake;
    QList<QByteArray> mPending; // in the order added, each once
    QSet<QByteArray> mPendingSet;
    bool mStop = false;
    std::thread mThread;
};

} // namespace Ferry::Platform
