#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// While an import runs, has the system write the store's new files to disk every
// little while, so that the sync at the end of the run finds little left to wait for.
// It only asks the file system holding the store to write back what it has; the
// store's own sync stays what makes the run durable. Does nothing where the system
// cannot write back one file system alone.
class Writeback
{
public:
    explicit Writeback(const QString& storePath);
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
