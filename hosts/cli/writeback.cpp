/*
 * Runs a background thread that calls syncfs on the store's file system every 250 ms until
 * destruction. If the directory cannot be opened, no thread starts.
 */
#include "writeback.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Often enough that little is left at the end, seldom enough to cost nothing.
constexpr std::chrono::milliseconds Interval(250);

} // namespace

Writeback::Writeback(const QString& storePath)
{
#ifdef __linux__
    mFd = ::open(QFile::encodeName(storePath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mFd >= 0) {
        mThread = std::thread([this] { run(); });
    }
#else
    Q_UNUSED(storePath);
#endif
}

Writeback::~Writeback()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    // Wakes the thread out of its wait; the descriptor is closed only after the join, as syncfs
    // may still be using it.
    mWake.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
    if (mFd >= 0) {
        ::close(mFd);
    }
}

void Writeback::run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mWake.wait_for(lock, Interval, [this] { return mStop; })) {
        // Unlocked during syncfs, so the destructor can set mStop meanwhile.
        lock.unlock();
#ifdef __linux__
        ::syncfs(mFd);
#endif
        lock.lock();
    }
}
