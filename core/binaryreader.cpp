// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses untrusted input: every position and length comes from another program's file.

#include "binaryreader.h"

#include "messagefile.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace Ferry {

namespace {
// A window is an aligned block of this size (a little more when a field read runs
// over its edge); block reads are copied in chunks of it.
constexpr qint64 WindowSize = 64 * 1024;
// Block reads up to this length go through a window, like fields; longer ones that
// no window holds are read straight into their result.
constexpr qint64 SmallRead = 4096;
}

BinaryReader::BinaryReader(QIODevice* device)
    : mDevice(device)
    , mSize(device && device->isOpen() && !device->isSequential() ? device->size() : 0)
{
    if (auto* file = qobject_cast<QFileDevice*>(device); file && mSize > 0) {
        mHandle = file->handle();
        mFlushWrites = file->openMode() & QIODevice::WriteOnly;
    }
}

BinaryReader::BinaryReader(const QByteArray& data)
    : mData(data)
    , mSize(data.size())
{
}

BinaryReader::~BinaryReader() = default;

bool BinaryReader::contains(qint64 position, qint64 length) const
{
    return position >= 0 && length >= 0 && position <= mSize && length <= mSize - position;
}

const char* BinaryReader::cached(qint64 position, qint64 length)
{
    if (!mDevice) {
        return mData.constData() + position;
    }
    for (Window& w : mWindows) {
        if (position >= w.start && position + length <= w.start + w.bytes.size()) {
            w.used = ++mUses;
            return w.bytes.constData() + (position - w.start);
        }
    }
    return nullptr;
}

const char* BinaryReader::window(qint64 position, qint64 length)
{
    if (const char* p = cached(position, length)) {
        return p;
    }
    Window* w = &mWindows[0];
    for (Window& candidate : mWindows) {
        if (candidate.used < w->used) {
            w = &candidate;
        }
    }
    const qint64 start = position & ~(WindowSize - 1);
    const qint64 want = std::min(std::max(WindowSize, position - start + length), mSize - start);
    w->bytes.resize(want);
    w->start = start;
    w->used = ++mUses;
    const qint64 got = load(start, want, w->bytes.data());
    if (got < position - start + length) {
        return nullptr; // cutAt() has shrunk the window to what could be read
    }
    return w->bytes.constData() + (position - start);
}

qint64 BinaryReader::load(qint64 position, qint64 length, char* out)
{
    qint64 got = 0;
    if (mHandle >= 0) {
        if (mFlushWrites) {
            static_cast<QFileDevice*>(mDevice)->flush();
        }
        while (got < length) {
            const ssize_t n = ::pread(mHandle, out + got, size_t(length - got), off_t(position + got));
            if (n > 0) {
                got += n;
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    } else {
        got = mDevice->seek(position) ? mDevice->read(out, length) : -1;
        got = std::max<qint64>(got, 0);
    }
    if (got < length) {
        // A failing or shrinking device: what could not be read does not exist.
        cutAt(position + got);
    }
    return got;
}

void BinaryReader::cutAt(qint64 end)
{
    mReadFailed = true;
    mSize = std::min(mSize, end);
    for (Window& w : mWindows) {
        if (w.start >= mSize) {
            w.bytes.clear();
            w.start = 0;
        } else if (w.start + w.bytes.size() > mSize) {
            w.bytes.resize(mSize - w.start);
        }
    }
}

quint8 BinaryReader::u8At(qint64 position)
{
    if (!contains(position, 1)) {
        return 0;
    }
    const char* p = window(position, 1);
    return p ? quint8(p[0]) : 0;
}

quint16 BinaryReader::u16At(qint64 position)
{
    if (!contains(position, 2)) {
        return 0;
    }
    const auto* p = reinterpret_cast<const uchar*>(window(position, 2));
    return p ? quint16(p[0] | (p[1] << 8)) : 0;
}

quint32 BinaryReader::u24At(qint64 position)
{
    if (!contains(position, 3)) {
        return 0;
    }
    const auto* p = reinterpret_cast<const uchar*>(window(position, 3));
    return p ? quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) : 0;
}

quint32 BinaryReader::u32At(qint64 position)
{
    if (!contains(position, 4)) {
        return 0;
    }
    const auto* p = reinterpret_cast<const uchar*>(window(position, 4));
    return p ? quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24) : 0;
}

QByteArray BinaryReader::bytesAt(qint64 position, qint64 length)
{
    if (position < 0 || position >= mSize || length <= 0) {
        return QByteArray();
    }
    length = std::min(length, mSize - position);
    if (const char* p = cached(position, length)) {
        return QByteArray(p, length);
    }
    if (length <= SmallRead) {
        if (const char* p = window(position, length)) {
            return QByteArray(p, length);
        }
        // The data ended early, inside this read: what is left of it is in the window.
        if (position >= mSize) {
            return QByteArray();
        }
        const char* p = cached(position, mSize - position);
        return p ? QByteArray(p, mSize - position) : QByteArray();
    }
    QByteArray out(length, Qt::Uninitialized);
    out.resize(load(position, length, out.data()));
    return out;
}

QByteArray BinaryReader::cStringAt(qint64 position, qint64 maxLength)
{
    QByteArray out;
    qint64 left = maxLength < 0 ? mSize : maxLength;
    while (position >= 0 && position < mSize && left > 0) {
        // Up to the end of the window's block, so that each chunk is one window.
        const qint64 chunk = std::min({WindowSize - (position & (WindowSize - 1)), mSize - position, left});
        const char* p = window(position, chunk);
        if (!p) {
            continue; // the data ended early, inside this chunk: take what there is
        }
        const void* nul = std::memchr(p, 0, size_t(chunk));
        if (nul) {
            out.append(p, static_cast<const char*>(nul) - p);
            break;
        }
        out.append(p, chunk);
        position += chunk;
        left -= chunk;
    }
    return out;
}

qint64 BinaryReader::copyTo(qint64 position, qint64 length, QIODevice* out)
{
    qint64 written = 0;
    QByteArray buffer;
    while (length > 0 && position >= 0 && position < mSize && out) {
        qint64 chunk = std::min({length, WindowSize, mSize - position});
        const char* p = cached(position, chunk);
        if (!p) {
            buffer.resize(chunk);
            chunk = load(position, chunk, buffer.data());
            p = buffer.constData();
            if (chunk == 0) {
                break;
            }
        }
        if (auto* file = qobject_cast<MessageFile*>(out)) {
            file->noteSourceSpan(position, chunk);
        }
        if (out->write(p, chunk) != chunk) {
            break;
        }
        written += chunk;
        position += chunk;
        length -= chunk;
    }
    return written;
}

void BinaryReader::seek(qint64 position)
{
    mPos = std::clamp<qint64>(position, 0, mSize);
}

void BinaryReader::advance(qint64 width)
{
    mPos = std::min(mSize, mPos + width);
}

quint8 BinaryReader::readU8()
{
    const quint8 value = u8At(mPos);
    advance(1);
    return value;
}

quint16 BinaryReader::readU16()
{
    const quint16 value = u16At(mPos);
    advance(2);
    return value;
}

quint32 BinaryReader::readU32()
{
    const quint32 value = u32At(mPos);
    advance(4);
    return value;
}

} // namespace Ferry
