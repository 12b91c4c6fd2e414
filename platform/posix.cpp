// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "posix_p.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferry::Platform {

namespace {

constexpr int NameAttempts = 100;
// Often enough that little is left for the final sync, seldom enough that a batch is
// more than a file or two.
constexpr std::chrono::milliseconds WritebackInterval(250);

QByteArray uniqueName()
{
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(12, Qt::Uninitialized);
    for (char& c : suffix) {
        c = Letters[QRandomGenerator::global()->bounded(int(sizeof Letters) - 1)];
    }
    return "ferry-msg." + suffix;
}

// An unnamed file is read back through its descriptor's entry in /proc; without
// that, a named file is the only way to give others a path.
bool descriptorPathsWork()
{
    static const bool works = ::access("/proc/self/fd", X_OK) == 0;
    return works;
}

} // namespace

QString descriptorPath(int fd)
{
    return descriptorPathsWork() ? QStringLiteral("/proc/self/fd/%1").arg(fd) : QString();
}

int openUnnamed(const QByteArray& directory, int* err)
{
#ifdef O_TMPFILE
    if (descriptorPathsWork()) {
        const int fd = ::open(directory.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            *err = errno;
        }
        return fd;
    }
#endif
    *err = EOPNOTSUPP;
    return -1;
}

bool linkOpenFile(int fd, const QByteArray& to, int* err)
{
#ifdef AT_EMPTY_PATH
    // Directly by the descriptor where the process may (it takes a capability most
    // processes lack); else through the descriptor's entry in /proc.
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, to.constData(), AT_EMPTY_PATH) == 0) {
            return true;
        }
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) {
            *err = errno;
            return false;
        }
        byDescriptor.store(false, std::memory_order_relaxed);
    }
#endif
    const QByteArray path = QFile::encodeName(descriptorPath(fd));
    if (!path.isEmpty() && ::linkat(AT_FDCWD, path.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    *err = path.isEmpty() ? EOPNOTSUPP : errno;
    return false;
}

int createScratchFile(const QByteArray& directory, QString* path, QByteArray* nameToRemove, int* err)
{
    nameToRemove->clear();
    *err = 0;
    const int unnamed = openUnnamed(directory, err);
    if (unnamed >= 0) {
        *path = descriptorPath(unnamed);
        return unnamed;
    }
    // File systems without unnamed files answer EOPNOTSUPP, old kernels EISDIR.
    if (*err != 0 && *err != EOPNOTSUPP && *err != EISDIR && *err != EINVAL) {
        return -1;
    }
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QByteArray native = directory + '/' + uniqueName();
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *path = QFile::decodeName(native);
            *nameToRemove = native;
            return fd;
        }
        *err = errno;
        if (*err != EEXIST) {
            break;
        }
    }
    return -1;
}

bool readWholeFile(const QByteArray& path, QByteArray* data, int* err)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *err = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    data->clear();
    data->reserve(qsizetype(st.st_size));
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *err = errno;
            ok = false;
        }
        if (n <= 0) {
            break;
        }
        data->append(buffer, n);
    }
    ::close(fd);
    return ok;
}

bool syncFileSystem(int fd, int* err)
{
#ifdef __linux__
    if (::syncfs(fd) == 0) {
        return true;
    }
    *err = errno;
#else
    Q_UNUSED(fd);
    *err = ENOSYS;
#endif
    return false;
}

#ifdef SYNC_FILE_RANGE_WRITE
constexpr bool CanWriteBackFiles = true;
#else
constexpr bool CanWriteBackFiles = false;
#endif

Writeback::Writeback()
{
    if (CanWriteBackFiles) {
        mThread = std::thread([this] { run(); });
    }
}

Writeback::~Writeback()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
}

void Writeback::add(const QByteArray& path)
{
    if (!CanWriteBackFiles) {
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPendingSet.contains(path)) {
        mPendingSet.insert(path);
        mPending.append(path);
    }
}

void Writeback::run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mWake.wait_for(lock, WritebackInterval, [this] { return mStop; })) {
        const QList<QByteArray> batch = std::exchange(mPending, {});
        mPendingSet.clear();
        for (const QByteArray& path : batch) {
            if (mStop) {
                break;
            }
            lock.unlock();
#ifdef SYNC_FILE_RANGE_WRITE
            // Begins writing the file's dirty pages and returns; a file moved on
            // since, or a failure, is the final sync's to meet.
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                ::close(fd);
            }
#endif
            lock.lock();
        }
    }
}

} // namespace Ferry::Platform
