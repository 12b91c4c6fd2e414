// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses untrusted input: the compressed file may be truncated, corrupt or padded.
// zlib does the decompressing; this file feeds it and handles member boundaries.
#include "tarncompressiondevice.h"

#include "tarnarchivelog_p.h"
#include "tarngzipcheck_p.h"

#include <QByteArray>
#include <QFile>

#include <zlib.h>

#include <cstring>

namespace {

constexpr int InputSize = 64 * 1024;
constexpr int PeekSize = 16 * 1024;

} // namespace

class TarnCompressionDevice::Private
{
public:
    explicit Private(const QString& name)
        : file(name)
    {
    }

    bool start(QString& error);
    void stop();
    // Decompresses into `out`, at most `max` bytes. Returns the number produced; 0
    // means the stream is over (finished is set then).
    qint64 produce(char* out, qint64 max);

    QFile file;
    TarnInflater zs;
    QByteArray input;
    qint64 fileRead = 0;
    bool eof = false;
    bool inMember = false;
    bool firstMember = true;
    bool finished = true;
    QString error;
    // A second reading of the file, to check each member to its end before any of
    // its bytes is handed out; null unless asked for, and for a pipe, which can be
    // read only once.
    bool checkMembers = false;
    std::unique_ptr<QFile> checker;

    // Bytes decompressed by atEnd() to find out whether any are left.
    QByteArray peeked;
    int peekedPos = 0;
    qint64 delivered = 0;

private:
    bool refill();
    bool startMember();
    void fail(const QString& why);
};

bool TarnCompressionDevice::Private::start(QString& why)
{
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    zs = tarnMakeInflater();
    if (!zs) {
        file.close();
        why = QStringLiteral("zlib could not be initialised");
        return false;
    }
    checker.reset();
    if (checkMembers && !file.isSequential()) {
        checker = std::make_unique<QFile>(file.fileName());
        if (!checker->open(QIODevice::ReadOnly)) {
            checker.reset();
        }
    }
    input.resize(InputSize);
    fileRead = 0;
    eof = false;
    inMember = false;
    firstMember = true;
    finished = false;
    error.clear();
    peeked.clear();
    peekedPos = 0;
    delivered = 0;
    return true;
}

void TarnCompressionDevice::Private::stop()
{
    zs.reset();
    file.close();
    checker.reset();
    input.clear();
    peeked.clear();
    peekedPos = 0;
    finished = true;
}

void TarnCompressionDevice::Private::fail(const QString& why)
{
    error = why;
    finished = true;
    qCWarning(TARN_ARCHIVE_LOG).nospace() << "decompressing " << file.fileName() << " failed: " << why;
}

bool TarnCompressionDevice::Private::refill()
{
    char* base = input.data();
    const uInt kept = zs->avail_in;
    if (kept > 0 && reinterpret_cast<char*>(zs->next_in) != base) {
        std::memmove(base, zs->next_in, kept);
    }
    zs->next_in = reinterpret_cast<Bytef*>(base);
    const qint64 n = file.read(base + kept, input.size() - kept);
    if (n < 0) {
        fail(file.errorString());
        return false;
    }
    if (n == 0) {
        eof = true;
    }
    zs->avail_in = kept + uInt(n);
    fileRead += n;
    return true;
}

// At a member boundary: decides whether another gzip member follows.
bool TarnCompressionDevice::Private::startMember()
{
    while (zs->avail_in < 2 && !eof) {
        if (!refill()) {
            return false;
        }
    }
    if (zs->avail_in == 0) {
        finished = true;
        return false;
    }
    const auto* p = zs->next_in;
    if (!firstMember && !(zs->avail_in >= 2 && p[0] == 0x1f && p[1] == 0x8b)) {
        // gzip itself ignores what follows the last member; zero padding is common
        // on tapes and in some archive tools.
        if (p[0] != 0) {
            qCWarning(TARN_ARCHIVE_LOG) << "ignoring trailing bytes after the last member of" << file.fileName();
        }
        finished = true;
        return false;
    }
    if (!firstMember && inflateReset(zs.get()) != Z_OK) {
        fail(QStringLiteral("zlib could not be reset"));
        return false;
    }
    // A member whose trailer does not match what it decompresses to, or whose data
    // cannot be decoded somewhere, holds wrong bytes that cannot be placed: none of them
    // is handed out. A file cut short is handed out up to the cut; data that gives
    // nothing at all fails as zlib finds it.
    if (checker) {
        const TarnGzipCheck check = tarnCheckGzipMember(*checker, fileRead - zs->avail_in);
        if (!check.trusted() && check.length > 0) {
            fail(QStringLiteral("the compressed data fails its check (%1): some of its bytes are wrong").arg(check.why));
            return false;
        }
    }
    firstMember = false;
    inMember = true;
    return true;
}

qint64 TarnCompressionDevice::Private::produce(char* out, qint64 max)
{
    max = qMin<qint64>(max, 1 << 30);
    qint64 produced = 0;
    while (produced == 0 && !finished && max > 0) {
        if (!inMember && !startMember()) {
            break;
        }
        if (zs->avail_in == 0) {
            if (eof) {
                fail(QStringLiteral("unexpected end of compressed data"));
                break;
            }
            if (!refill()) {
                break;
            }
            continue;
        }
        zs->next_out = reinterpret_cast<Bytef*>(out);
        zs->avail_out = uInt(max);
        const int rc = inflate(zs.get(), Z_NO_FLUSH);
        produced = max - zs->avail_out;
        if (rc == Z_STREAM_END) {
            inMember = false;
        } else if (rc == Z_BUF_ERROR) {
            // No progress without more input; the loop refills or reports truncation.
            if (zs->avail_in != 0) {
                fail(QStringLiteral("compressed data could not be decoded"));
            }
        } else if (rc != Z_OK) {
            fail(zs->msg ? QString::fromLatin1(zs->msg) : QStringLiteral("corrupt compressed data"));
        }
    }
    return produced;
}

TarnCompressionDevice::TarnCompressionDevice(const QString& fileName, CompressionType type)
    : d(new Private(fileName))
{
    Q_UNUSED(type)
}

TarnCompressionDevice::~TarnCompressionDevice()
{
    if (isOpen()) {
        close();
    }
}

QString TarnCompressionDevice::fileName() const
{
    return d->file.fileName();
}

void TarnCompressionDevice::setCheckingMembers(bool check)
{
    d->checkMembers = check;
}

bool TarnCompressionDevice::open(OpenMode mode)
{
    if (isOpen()) {
        return false;
    }
    if ((mode & ReadWrite) != ReadOnly) {
        setErrorString(QStringLiteral("only reading is supported"));
        return false;
    }
    QString why;
    if (!d->start(why)) {
        setErrorString(why);
        qCWarning(TARN_ARCHIVE_LOG).nospace() << "opening " << d->file.fileName() << " failed: " << why;
        return false;
    }
    return QIODevice::open(mode);
}

void TarnCompressionDevice::close()
{
    QIODevice::close();
    d->stop();
}

bool TarnCompressionDevice::isSequential() const
{
    return true;
}

bool TarnCompressionDevice::atEnd() const
{
    if (!isOpen()) {
        return true;
    }
    if (QIODevice::bytesAvailable() > 0 || d->peekedPos < d->peeked.size()) {
        return false;
    }
    if (d->finished) {
        return true;
    }
    // Whether bytes are left is known only by decompressing some; keep them for
    // the next read.
    d->peeked.resize(PeekSize);
    d->peekedPos = 0;
    d->peeked.resize(int(d->produce(d->peeked.data(), d->peeked.size())));
    if (!d->error.isEmpty()) {
        const_cast<TarnCompressionDevice*>(this)->setErrorString(d->error);
    }
    return d->peeked.isEmpty();
}

qint64 TarnCompressionDevice::pos() const
{
    if (!isOpen()) {
        return 0;
    }
    return d->delivered - QIODevice::bytesAvailable();
}

qint64 TarnCompressionDevice::compressedPos() const
{
    return d->zs ? d->fileRead - d->zs->avail_in : 0;
}

qint64 TarnCompressionDevice::readData(char* data, qint64 maxSize)
{
    qint64 n;
    if (d->peekedPos < d->peeked.size()) {
        n = qMin<qint64>(maxSize, d->peeked.size() - d->peekedPos);
        std::memcpy(data, d->peeked.constData() + d->peekedPos, size_t(n));
        d->peekedPos += int(n);
    } else {
        n = d->finished ? 0 : d->produce(data, maxSize);
        if (!d->error.isEmpty()) {
            setErrorString(d->error);
            if (n == 0) {
                return -1; // damage is no end of the stream: a reader must not take it for one
            }
        }
    }
    d->delivered += n;
    return n;
}

qint64 TarnCompressionDevice::writeData(const char* data, qint64 maxSize)
{
    Q_UNUSED(data)
    Q_UNUSED(maxSize)
    return -1;
}
