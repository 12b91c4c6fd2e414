// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "storednames_p.h"

#include <posix_p.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace Ferry {

namespace {

// Packs two kinds of reference into one 32-bit value. With the top bit set, the other bits are a
// record number; with it clear, the value is the byte offset of a name in a growing sequence of
// names, each ended by an LF. New names gather in mBuffer and go to a scratch file in batches, and
// mFlushed marks where the file's part ends and the buffer's begins. nameOf() uses that mark to
// choose where to look.
constexpr std::uint32_t RecordBit = 0x80000000u;
constexpr qsizetype BufferLimit = 64 * 1024;
// Bounds a name in UTF-8 bytes, so that nameOf() can fetch a name and its LF with one read of 4097
// bytes.
constexpr qsizetype MaxName = 4096;

} // namespace

StoredNames::StoredNames() = default;

StoredNames::~StoredNames()
{
    if (mFd >= 0) {
        ::close(mFd);
    }
}

// Record 3 becomes 0x80000003. Numbers below 1 or too large for 31 bits give Unknown.
std::uint32_t StoredNames::ofRecord(qint64 number)
{
    return number > 0 && number < qint64(RecordBit) ? RecordBit | std::uint32_t(number) : Unknown;
}

qint64 StoredNames::recordOf(std::uint32_t value)
{
    return value & RecordBit ? qint64(value & ~RecordBit) : 0;
}

// mFlushed and the buffer change only after everything is written. After a failure the buffer is
// kept, so nameOf() still finds the names in it.
bool StoredNames::flush() const
{
    qsizetype done = 0;
    while (done < mBuffer.size()) {
        const ssize_t n = ::pwrite(mFd, mBuffer.constData() + done, size_t(mBuffer.size() - done), mFlushed + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    mFlushed += mBuffer.size();
    mBuffer.clear();
    return true;
}

// Names are not compared with earlier ones, so the same name given twice gets two values. If "a"
// and "bc" come first, they get 0 and 2.
std::uint32_t StoredNames::ofStored(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    // An LF would end the name early in nameOf(). The size check keeps each offset below Unknown,
    // and so clear of the top bit.
    if (mFailed || bytes.isEmpty() || bytes.size() > MaxName || bytes.contains('\n')
        || mSize + bytes.size() + 1 >= qint64(Unknown)) {
        return Unknown;
    }
    // The file is made for the first name that needs it. If that fails, mFailed stops further
    // attempts.
    if (mFd < 0) {
        int err = 0;
        QString path;
        QByteArray toRemove;
        mFd = Platform::createScratchFile(QFile::encodeName(QDir::tempPath()), &path, &toRemove, &err);
        if (!toRemove.isEmpty()) {
            ::unlink(toRemove.constData()); // the descriptor is all that is needed
        }
        if (mFd < 0) {
            mFailed = true;
            return Unknown;
        }
    }
    const std::uint32_t value = std::uint32_t(mSize);
    mBuffer += bytes;
    mBuffer += '\n';
    mSize += bytes.size() + 1;
    if (mBuffer.size() >= BufferLimit && !flush()) {
        mFailed = true;
        return Unknown;
    }
    return value;
}

QString StoredNames::nameOf(std::uint32_t value) const
{
    // A record's value has no name here; recordOf() is the one to ask.
    if (value & RecordBit || value == Unknown || qint64(value) >= mSize || mFd < 0) {
        return QString();
    }
    if (qint64(value) >= mFlushed) {
        const qsizetype at = qsizetype(value - mFlushed);
        const qsizetype end = mBuffer.indexOf('\n', at);
        return QString::fromUtf8(mBuffer.mid(at, end - at));
    }
    QByteArray line(MaxName + 1, Qt::Uninitialized);
    const ssize_t n = ::pread(mFd, line.data(), size_t(line.size()), off_t(value));
    if (n <= 0) {
        return QString();
    }
    line.truncate(n);
    const qsizetype end = line.indexOf('\n');
    if (end < 0) {
        // The rest of it is still in the buffer.
        return QString::fromUtf8(line + mBuffer.left(mBuffer.indexOf('\n')));
    }
    return QString::fromUtf8(line.left(end));
}

} // namespace Ferry
