/*
 * Keeps a uniquely named file on disk only while the device is open. open() creates it and holds
 * the descriptor, QIODevice passes written bytes on to writeData(), and close(), which the
 * destructor also runs, unlinks it. Whoever needs the file by name must therefore get to it before
 * close().
 */
#include "scratchfile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferry {

namespace {

constexpr int SuffixLength = 6;
constexpr int Attempts = 100;

QString uniqueSuffix()
{
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix(SuffixLength, Qt::Uninitialized);
    for (QChar& c : suffix) {
        // sizeof counts the terminating NUL and bounded() excludes its limit, so the index runs
        // from 0 to 61.
        c = QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof Letters) - 1)]);
    }
    return suffix;
}

} // namespace

ScratchFile::ScratchFile(const QString& directory, const QString& prefix)
    : mDirectory(directory)
    , mPrefix(prefix)
{
}

ScratchFile::~ScratchFile()
{
    close();
}

bool ScratchFile::open()
{
    if (isOpen()) {
        return true;
    }
    // Starting with EEXIST lets the loop run; after that only a name already taken leads to
    // another try, and other errors end it at once.
    int err = EEXIST;
    for (int attempt = 0; attempt < Attempts && err == EEXIST; ++attempt) {
        const QString name = mDirectory + QLatin1Char('/') + mPrefix + uniqueSuffix();
        const QByteArray native = QFile::encodeName(name);
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            mFd = fd;
            mFileName = name;
            mNativeName = native;
            mSize = 0;
            mFailed = false;
            return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        }
        err = errno;
    }
    setErrorString(QStringLiteral("Cannot create a file in %1: %2").arg(mDirectory, qt_error_string(err)));
    return false;
}

void ScratchFile::close()
{
    if (mFd < 0) {
        return;
    }
    QIODevice::close();
    ::close(mFd);
    ::unlink(mNativeName.constData());
    mFd = -1;
    mFileName.clear();
    mNativeName.clear();
}

qint64 ScratchFile::readData(char*, qint64)
{
    return -1;
}

qint64 ScratchFile::writeData(const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(mFd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            mFailed = true;
            // A write of 0 bytes sets no errno, so a full disk is reported for it.
            setErrorString(qt_error_string(n < 0 ? errno : ENOSPC));
            // Bytes already written are still counted to the caller; mFailed makes flush() return
            // false all the same.
            return done > 0 ? done : -1;
        }
        done += n;
        mSize += n;
    }
    return done;
}

} // namespace Ferry
