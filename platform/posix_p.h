#pragma once

// The few things the libraries need from a POSIX system that Qt does not give in the
// form they need: unnamed scratch files, whole-file reads by native path, and the
// write-back of one file system. Everything else is portable Qt.

#include <QByteArray>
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

// While it lives, has the system write the new files of the file system holding
// `path` to disk every little while, so that a final sync finds little left to wait
// for. It only asks for write-back; what makes a run durable stays the final sync.
// Does nothing where one file system alone cannot be written back.
class Writeback
{
public:
    explicit Writeback(const QString& path);
    ~Writeback(); // stops, without waiting for a write-back under way to end early

    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

private:
    void run();

    int mFd = -1;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStop = false;
    std::thread mThread;
};

} // namespace Ferry::Platform
