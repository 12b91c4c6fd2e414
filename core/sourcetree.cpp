#include "sourcetree.h"

#include "messagedelivery.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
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

QString systemError(const char* what, const QByteArray& path, int err)
{
    return QStringLiteral("%1(%2) failed: %3").arg(QLatin1String(what), displayName(path), qt_error_string(err));
}

} // namespace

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

bool list(const QByteArray& dir, QList<SourceEntry>* entries, QString* error)
{
    entries->clear();
    DIR* d = ::opendir(dir.constData());
    if (!d) {
        if (error) {
            *error = systemError("opendir", dir, errno);
        }
        return false;
    }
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
        if (::fstatat(dirfd(d), e->d_name, &st, 0) == 0) {
            entry.kind = S_ISDIR(st.st_mode) ? SourceEntry::Kind::Directory
                : S_ISREG(st.st_mode)        ? SourceEntry::Kind::File
                                             : SourceEntry::Kind::Other;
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
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
