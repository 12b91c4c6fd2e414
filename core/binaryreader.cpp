// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses untrusted input: every position and length comes from another program's file.

#include "binaryreader.h"

#include "messagefile.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace Ferry {

namespace {
constexpr qint64 WindowSize = 64 * 1024;
constexpr qint64 FieldPage = 4096;
}

BinaryReader::BinaryReader(QIODevice* device)
    : mDevice(device)
    , mSize(device && device->isOpen() && !device->isSequential() ? device->size() : 0)
{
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

const char* BinaryReader::window(qint64 position, qint64 length)
{
    if (!mDevice) {
        return mData.constData() + position;
    }
    if (position >= mWindowStart && position + length <= mWindowStart + mWindow.size()) {
        return mWindow.constData() + (position - mWindowStart);
    }
    // Field reads load one aligned page, so that a walk hopping between an index and
    // its records rereads little; block reads load what they ask for.
    const qint64 start = length <= FieldPage ? position & ~(FieldPage - 1) : position;
    const qint64 want = std::min(std::max(FieldPage, position - start + length), mSize - start);
    mWindow.resize(want);
    mWindowStart = start;
    qint64 got = -1;
    if (mDevice->seek(start)) {
        got = mDevice->read(mWindow.data(), want);
    }
    if (got < want) {
        // A failing or shrinking device: what could not be read does not exist.
        mReadFailed = true;
        got = std::max<qint64>(got, 0);
        mSize = start + got;
        mWindow.resize(got);
        if (got < position - start + length) {
            return nullptr;
        }
    }
    return mWindow.constData() + (position - start);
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
    QByteArray out;
    if (position < 0 || position >= mSize || length <= 0) {
        return out;
    }
    length = std::min(length, mSize - position);
    out.reserve(length);
    while (length > 0 && position < mSize) {
        const qint64 chunk = std::min({length, WindowSize, mSize - position});
        const char* p = window(position, chunk);
        if (!p) {
            if (position < mSize) {
                continue; // the data ended early, inside this chunk: take what there is
            }
            break;
        }
        out.append(p, chunk);
        position += chunk;
        length -= chunk;
    }
    return out;
}

QByteArray BinaryReader::cStringAt(qint64 position, qint64 maxLength)
{
    QByteArray out;
    qint64 left = maxLength < 0 ? mSize : maxLength;
    while (position >= 0 && position < mSize && left > 0) {
        const qint64 chunk = std::min({WindowSize, mSize - position, left});
        const char* p = window(position, chunk);
        if (!p) {
            if (position < mSize) {
                continue;
            }
            break;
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
    while (length > 0 && position >= 0 && position < mSize) {
        const qint64 chunk = std::min({length, WindowSize, mSize - position});
        const char* p = window(position, chunk);
        if (!p && position < mSize) {
            continue;
        }
        if (!p || !out) {
            break;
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
