// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "sourcetree.h"

#include "messagedelivery.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <utility>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferry::SourceTree {

namespace {

constexpr int PollSlice = 100; // ms between looks at the stop flag while waiting for a writer
// Links followed one after another at the end of a path before giving up, as the
// system itself does.
constexpr int MaxLinkHops = 40;
// Levels climbed from a link's target on the way to the top of the file system.
constexpr int MaxClimb = 1 << 16;

QString systemError(const char* what, const QByteArray& path, int err)
{
    return QStringLiteral("%1(%2) failed: %3").arg(QLatin1String(what), displayName(path), qt_error_string(err));
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : mFd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.mFd, -1));
        }
        return *this;
    }
    int get() const { return mFd; }
    void reset(int fd = -1)
    {
        if (mFd >= 0) {
            ::close(mFd);
        }
        mFd = fd;
    }

private:
    int mFd;
};

// The directory holding the last part of `native`, and that part. A path the system
// takes in one call is left whole, relative to the current directory; a longer one is
// opened a piece at a time, each piece below the descriptor of the one before, so
// that `*dir` (owned by `holder`) holds all but the last part. False with errno set
// when a piece cannot be opened.
bool resolveParent(const QByteArray& native, Descriptor* holder, int* dir, QByteArray* rest)
{
    *dir = AT_FDCWD;
    *rest = native;
    while (rest->size() >= PATH_MAX) {
        const qsizetype cut = rest->lastIndexOf('/', PATH_MAX - 1);
        if (cut < 0) {
            errno = ENAMETOOLONG;
            return false;
        }
        const QByteArray piece = cut == 0 ? QByteArray("/") : rest->left(cut);
        const int next = ::openat(*dir, piece.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
            return false;
        }
        holder->reset(next);
        *dir = next;
        qsizetype from = cut + 1;
        while (from < rest->size() && rest->at(from) == '/') {
            ++from;
        }
        *rest = rest->mid(from);
    }
    if (rest->isEmpty()) {
        *rest = ".";
    }
    return true;
}

QByteArray readLink(int dir, const char* name)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlinkat(dir, name, target.data(), size_t(target.size()));
    return n > 0 ? target.left(qsizetype(n)) : QByteArray();
}

FileIdentity identityOf(const struct stat& st)
{
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

// Whether the directory `dirFd` is `root` or lies below it, told by climbing "..".
bool descendsFrom(int dirFd, const FileIdentity& root)
{
    Descriptor here(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    struct stat st;
    if (here.get() < 0 || ::fstat(here.get(), &st) != 0) {
        return false;
    }
    for (int level = 0; level < MaxClimb; ++level) {
        if (identityOf(st) == root) {
            return true;
        }
        Descriptor up(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat upSt;
        if (up.get() < 0 || ::fstat(up.get(), &upSt) != 0) {
            return false;
        }
        if (identityOf(upSt) == identityOf(st)) {
            return false; // the top of the file system
        }
        here = std::move(up);
        st = upSt;
    }
    return false;
}

// Whether the link `name` of the directory `dirFd` ends inside `root`. The system
// resolves every directory a target passes through; only a link at the end of a
// target is followed here, hop by hop, until what it names is no link: a directory,
// inside when it descends from `root`, or anything else, inside when the directory
// holding it does. A target that leads nowhere is not inside.
bool leadsInside(int dirFd, const QByteArray& name, const FileIdentity& root)
{
    Descriptor owned;
    int dir = dirFd;
    QByteArray last = name;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st;
        if (::fstatat(dir, last.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISDIR(st.st_mode)) {
                return descendsFrom(dir, root);
            }
            const Descriptor self(::openat(dir, last.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            return self.get() >= 0 && descendsFrom(self.get(), root);
        }
        QByteArray target = readLink(dir, last.constData());
        if (target.isEmpty()) {
            return false;
        }
        while (target.size() > 1 && target.endsWith('/')) {
            target.chop(1);
        }
        const qsizetype slash = target.lastIndexOf('/');
        if (slash < 0) {
            last = target;
            continue;
        }
        const QByteArray head = slash == 0 ? QByteArray("/") : target.left(slash);
        Descriptor next(::openat(dir, head.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (next.get() < 0) {
            return false;
        }
        owned = std::move(next);
        dir = owned.get();
        last = target.mid(slash + 1);
        if (last.isEmpty()) {
            last = "."; // the link names "/"
        }
    }
    return false;
}

} // namespace

size_t qHash(const FileIdentity& id, size_t seed)
{
    return qHashMulti(seed, id.device, id.inode);
}

bool identify(const QByteArray& native, FileIdentity* id)
{
    struct stat st;
    if (!statPath(native, &st)) {
        return false;
    }
    *id = identityOf(st);
    return true;
}

int openPath(const QByteArray& native, int flags)
{
    Descriptor holder;
    int dir = AT_FDCWD;
    QByteArray rest;
    if (!resolveParent(native, &holder, &dir, &rest)) {
        return -1;
    }
    return ::openat(dir, rest.constData(), flags | O_CLOEXEC);
}

bool statPath(const QByteArray& native, struct stat* st, bool followLinks)
{
    Descriptor holder;
    int dir = AT_FDCWD;
    QByteArray rest;
    if (!resolveParent(native, &holder, &dir, &rest)) {
        return false;
    }
    return ::fstatat(dir, rest.constData(), st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

QString displayName(const QByteArray& native)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(native);
    if (!utf8.hasError()) {
        return text;
    }
    return QString::fromLatin1(native);
}

QByteArray join(const QByteArray& dir, const QByteArray& name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

bool list(const QByteArray& dir, QList<SourceEntry>* entries, QString* error, const FileIdentity* source)
{
    entries->clear();
    const int fd = openPath(dir, O_RDONLY | O_DIRECTORY);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        const int err = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        if (error) {
            *error = systemError("opendir", dir, err);
        }
        return false;
    }
    const int at = dirfd(d);
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        SourceEntry entry;
        entry.nativeName = name;
        entry.nativePath = join(dir, name);
        entry.name = displayName(name);
        struct stat st;
        entry.isLink = e->d_type == DT_LNK;
        if (e->d_type == DT_UNKNOWN && ::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isLink = S_ISLNK(st.st_mode);
        }
        const bool leads = ::fstatat(at, e->d_name, &st, 0) == 0;
        if (leads) {
            entry.kind = S_ISDIR(st.st_mode) ? SourceEntry::Kind::Directory
                : S_ISREG(st.st_mode)        ? SourceEntry::Kind::File
                                             : SourceEntry::Kind::Other;
        }
        if (entry.isLink) {
            entry.linkTarget = readLink(at, e->d_name);
            entry.leadsOutside = source && leads && !leadsInside(at, name, *source);
        }
        entries->append(entry);
        errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) {
        if (error) {
            *error = systemError("readdir", dir, err);
        }
        return false;
    }
    std::sort(entries->begin(), entries->end(),
              [](const SourceEntry& a, const SourceEntry& b) { return a.nativeName < b.nativeName; });
    return true;
}

QStringList mailboxFolderNames(const QStringList& fileNames)
{
    auto baseName = [](const QString& name) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return dot > 0 ? name.left(dot) : name;
    };
    QHash<QString, QSet<QString>> owners; // base name -> the different files that give it
    for (const QString& name : fileNames) {
        owners[baseName(name)].insert(name);
    }
    QStringList result;
    result.reserve(fileNames.size());
    for (const QString& name : fileNames) {
        const QString base = baseName(name);
        result << (owners.value(base).size() > 1 ? name : base);
    }
    return result;
}

QByteArray canonicalPath(const QByteArray& native)
{
    char* resolved = ::realpath(native.constData(), nullptr);
    if (!resolved) {
        return QByteArray();
    }
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

bool openMailbox(const QByteArray& native, QFile& file, MessageDelivery& delivery, QString* error)
{
    // Never blocks in open(): a FIFO without a writer would otherwise hold the run
    // where no stop request can reach it.
    const int fd = openPath(native, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *error = systemError("open", native, errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        *error = systemError("open", native, EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // A stream: wait for its first bytes (or its end) in slices, so a stop
        // request is seen while nobody writes.
        for (;;) {
            struct pollfd p {fd, POLLIN, 0};
            const int n = ::poll(&p, 1, PollSlice);
            if (n > 0) {
                break;
            }
            if (n < 0 && errno != EINTR) {
                *error = systemError("poll", native, errno);
                ::close(fd);
                return false;
            }
            if (delivery.shouldStop()) {
                ::close(fd);
                error->clear();
                return false;
            }
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = systemError("open", native, EBADF);
        ::close(fd);
        return false;
    }
    delivery.setSource(displayName(native), &file);
    return true;
}

} // namespace Ferry::SourceTree
