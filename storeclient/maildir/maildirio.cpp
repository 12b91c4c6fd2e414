// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "maildirio_p.h"

#include "posix_p.h"

#include "tarnmimemessage.h"

#include <QFile>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Cellar::MaildirIo {

namespace {

// Wraps the POSIX calls a maildir store needs: making files without replacing any, renaming,
// listing, reading, appending lines and syncing. Most functions return false on failure and leave
// the errno value in *err for the caller to word with systemError. Bytes written from memory go
// through writeAll, and copyNewFile goes through copyInto, which falls back to it. The struct
// declared here owns a descriptor so that every early return closes it; the functions that make
// new files close by hand instead, because they need the result of close().
struct Fd {
    int fd = -1;
    explicit Fd(int f)
        : fd(f)
    {
    }
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool writeAll(int fd, const char* data, qsizetype size, int* err)
{
    // A write may take fewer bytes than asked, so data and size move on by what was taken. Each
    // call is capped at 1 GiB: 2.5 GiB needs at least three calls. A size of 0 succeeds without
    // any call.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qsizetype>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *err = errno;
            return false;
        }
        // A write that takes nothing sets no errno; without this exit the loop would never end.
        if (n == 0) {
            *err = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

QString systemError(const char* what, const QByteArray& path, int err)
{
    // The three values go into one arg() call, which replaces all places at once. With chained
    // calls a path that contains "%3" would have the reason put into it.
    return QStringLiteral("%1(%2) failed: %3")
        .arg(QLatin1String(what), QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(err)));
}

bool makeDirectory(const QByteArray& path, int* err)
{
    if (::mkdir(path.constData(), 0700) == 0) {
        return true;
    }
    *err = errno;
    return false;
}

bool isDirectory(const QByteArray& path)
{
    struct stat st;
    // stat() follows symbolic links, so a link to a directory counts here, although listDirectory
    // with directoriesOnly leaves it out.
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeNewFile(const QByteArray& path, const char* data, qsizetype size, int* err)
{
    // O_EXCL makes the existence check and the creation one step. When it fails, the return comes
    // before the unlink below, so a file that was already there is never removed.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    bool ok = writeAll(fd, data, size, err);
    // Some file systems report a failed write only at close(), so its result counts too. An
    // earlier write error is kept, being the real cause.
    if (::close(fd) != 0 && ok) {
        *err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(path.constData());
    }
    return ok;
}

bool writeFully(int fd, const char* data, qsizetype size, int* err)
{
    return writeAll(fd, data, size, err);
}

bool copyInto(int fd, int source, qint64 size, int* err)
{
    // The offset in the source is kept here and passed to each call, so the descriptor's own
    // offset never moves. The target is written at its current position, which advances with each
    // write.
    loff_t in = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (in < size) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(source, &in, fd, nullptr, size_t(size - in), 0);
            // The kernel cannot copy between these two files, so the loop turns to pread and write
            // for good. It goes on from `in`: if 1 MiB of 3 was already copied, only the other 2
            // MiB are read.
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            buffer.resize(256 * 1024);
            n = ::pread(source, buffer.data(), std::min<size_t>(buffer.size(), size_t(size - in)), in);
            if (n > 0) {
                // `in` moves only after the whole chunk is written, so it always equals the number
                // of bytes that reached the target.
                if (!writeAll(fd, buffer.data(), n, err)) {
                    return false;
                }
                in += n;
                continue;
            }
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A source that shrank is as much a failure as a read error: the copy
            // would not be the message.
            *err = n < 0 ? errno : EIO;
            return false;
        }
    }
    return true;
}

bool copyNewFile(const QByteArray& path, int source, qint64 size, int* err)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    // From here the file is this call's own, so any failure, a source shorter than `size`
    // included, ends in the unlink below.
    bool ok = copyInto(fd, source, size, err);
    if (::close(fd) != 0 && ok) {
        *err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(path.constData());
    }
    return ok;
}

bool renameNoReplace(const QByteArray& from, const QByteArray& to, int* err)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // These two values mean that the kernel or the file system lacks the flag, so the hard link is
    // tried next. Any other error, EEXIST among them, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) {
        *err = errno;
        return false;
    }
#endif
    // A hard link fails when the target exists, which rename() would silently replace.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST) {
        *err = errno;
        return false;
    }
    // File systems without hard links: the unique name makes a clash all but impossible.
    struct stat st;
    // lstat() rather than stat(), so that a symbolic link whose target is gone still counts as an
    // existing name.
    if (::lstat(to.constData(), &st) == 0) {
        *err = EEXIST;
        return false;
    }
    if (::rename(from.constData(), to.constData()) == 0) {
        return true;
    }
    *err = errno;
    return false;
}

bool listDirectory(const QByteArray& path, bool directoriesOnly, QList<QByteArray>* names, int* err, bool withHidden)
{
    names->clear();
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        *err = errno;
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        // Without withHidden every dot-name is skipped. With it only "." and ".." are: ".a" and
        // "..a" both pass, since the name has to end right after the dots to be skipped.
        if (e->d_name[0] == '.'
            && (!withHidden || e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0'))) {
            continue;
        }
        if (directoriesOnly) {
            bool isDir = e->d_type == DT_DIR;
            // Some file systems do not give the type in the entry, so it is looked up, without
            // following links, to match what DT_DIR means for the others.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                isDir = ::fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (!isDir) {
                continue;
            }
        }
        names->append(QByteArray(e->d_name));
    }
    ::closedir(dir);
    // The directory gives names in no fixed order; sorting by bytes makes the result repeatable.
    std::sort(names->begin(), names->end());
    return true;
}

bool forEachEntry(const QByteArray& path, const std::function<void(const char* name)>& visit, int* err)
{
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        *err = errno;
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') {
            visit(e->d_name);
        }
    }
    ::closedir(dir);
    return true;
}

int countEntries(const QByteArray& path)
{
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        // A caller cannot tell an unreadable directory from an empty one by this result.
        return 0;
    }
    int n = 0;
    while (const dirent* e = ::readdir(dir)) {
        n += e->d_name[0] == '.' ? 0 : 1;
    }
    ::closedir(dir);
    return n;
}

bool readHeaderBlock(const QByteArray& path, qsizetype limit, QByteArray* headers, int* err)
{
    Fd f(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) {
        *err = errno;
        return false;
    }
    constexpr qsizetype Chunk = 8192;
    headers->clear();
    while (headers->size() < limit) {
        const qsizetype before = headers->size();
        const qsizetype want = std::min(Chunk, limit - before);
        // The buffer grows by the wanted bytes first and is then cut to what was read. After an
        // error or an interruption n is -1, which counts as 0, so the buffer is back at its old
        // size for the retry.
        headers->resize(before + want);
        const ssize_t n = ::read(f.fd, headers->data() + before, size_t(want));
        headers->resize(before + std::max<ssize_t>(n, 0));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *err = errno;
            return false;
        }
        if (n == 0) {
            break;
        }
        // The search is given a start two bytes before the new chunk, because a blank line may be
        // split between two reads, such as "\n\r" at the end of one and "\n" at the start of the
        // next.
        const qsizetype end = TarnMime::headerBlockLength(headers->constData(), headers->size(), before - 2);
        if (end >= 0) {
            headers->truncate(end);
            break;
        }
    }
    headers->squeeze(); // many of these are kept at once by a folder fetch
    return true;
}

bool readFile(const QByteArray& path, QByteArray* data, int* err)
{
    return Ferry::Platform::readWholeFile(path, data, err);
}

namespace {

// Where the file's last complete line ends: its length when it ends with a LF (or is
// empty), else the offset just after the last LF, 0 when it has none.
bool completeLength(int fd, off_t size, off_t* complete, int* err)
{
    // Reads backwards in blocks, since the last LF is usually near the end. For 10000 bytes
    // without a LF the blocks start at 5904, 1808 and 0. With "ab\ncd" the LF is at 2, so the
    // result is 3.
    char buffer[4096];
    off_t end = size;
    while (end > 0) {
        const off_t start = std::max<off_t>(0, end - off_t(sizeof buffer));
        const ssize_t n = ::pread(fd, buffer, size_t(end - start), start);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != end - start) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        const void* lf = ::memrchr(buffer, '\n', size_t(n));
        if (lf) {
            *complete = start + (static_cast<const char*>(lf) - buffer) + 1;
            return true;
        }
        end = start;
    }
    *complete = 0;
    return true;
}

} // namespace

bool appendLine(const QByteArray& path, const QByteArray& line, int* err)
{
    // O_APPEND puts each write at the current end, so after a truncation the new line starts right
    // there. No lock is taken: the lengths measured below hold only while nobody else writes to
    // the file.
    Fd f(::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (f.fd < 0) {
        *err = errno;
        return false;
    }
    struct stat st;
    if (::fstat(f.fd, &st) != 0) {
        *err = errno;
        return false;
    }
    off_t length = st.st_size;
    off_t complete = length;
    if (!completeLength(f.fd, length, &complete, err)) {
        return false;
    }
    if (complete != length) {
        // What is left of a line whose write failed: its message was never stored.
        qWarning().noquote() << "Dropping the incomplete last line of" << QFile::decodeName(path);
        if (::ftruncate(f.fd, complete) != 0) {
            *err = errno;
            return false;
        }
        length = complete;
    }
    // One write for the whole line; should it stop short, the rest is tried so that the
    // reason is known, and what got in is taken back.
    if (writeAll(f.fd, line.constData(), line.size(), err)) {
        return true;
    }
    // `*err` keeps the reason of the failed write; a failure to truncate is only logged.
    if (::ftruncate(f.fd, length) != 0) {
        qWarning().noquote() << systemError("ftruncate", path, errno);
    }
    return false;
}

bool syncAll(const QList<QByteArray>& files, const QList<QByteArray>& directories, QString* error)
{
    bool ok = true;
    // Only the first error is reported, but the remaining paths are still synced.
    auto syncOne = [&](const QByteArray& path, int flags) {
        Fd f(::open(path.constData(), flags | O_CLOEXEC));
        if (f.fd < 0) {
            if (errno != ENOENT && ok) { // a file someone else moved on is not ours to sync
                *error = systemError("open", path, errno);
                ok = false;
            }
            return;
        }
        if (::fsync(f.fd) != 0 && ok) {
            *error = systemError("fsync", path, errno);
            ok = false;
        }
    };
    for (const QByteArray& path : files) {
        syncOne(path, O_RDONLY);
    }
    // Directories last: their entries (the renames into cur/) become durable after the files.
    for (const QByteArray& path : directories) {
        syncOne(path, O_RDONLY | O_DIRECTORY);
    }
    return ok;
}

UniqueNames::UniqueNames()
    : mPid(static_cast<long long>(::getpid()))
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) {
        std::strcpy(host, "localhost");
    }
    // "/" and ":" cannot stand in a maildir file name; maildir spells them as octal escapes.
    for (const char* c = host; *c; ++c) {
        if (*c == '/') {
            mHost.append("\\057");
        } else if (*c == ':') {
            mHost.append("\\072");
        } else {
            mHost.append(*c);
        }
    }
}

QByteArray UniqueNames::next()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    char buffer[96];
    // With 5 s, 123456789 ns and pid 42 the first name starts "5.M123456P42Q1.". The counter keeps
    // the names of one object apart even if the clock stands still or is set back; two objects in
    // a process both start at Q1 and differ only by time. The longest text is well below 96 bytes.
    const int n = std::snprintf(buffer, sizeof buffer, "%lld.M%ldP%lldQ%llu.", static_cast<long long>(now.tv_sec),
                                static_cast<long>(now.tv_nsec / 1000), mPid, ++mCounter);
    QByteArray name(buffer, n);
    name.append(mHost);
    return name;
}

} // namespace Cellar::MaildirIo
