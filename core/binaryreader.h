// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once


#include <QByteArray>
#include <QtGlobal>

class QIODevice;

namespace Ferry {

// Bounds-checked little-endian reading of another program's binary files. Every
// binary reader of the filters goes through this class, so that no offset or count
// found in a file can make a read leave the data.
//
// The data is either a random-access device (a file, or a QBuffer) or a byte array.
// Its size is taken once, at construction; positions are 64-bit, so a 32-bit offset
// read from a file plus any displacement never wraps around into earlier data.
//
// A field that does not lie wholly inside the data reads as 0. Block reads return
// the bytes that exist, which may be fewer than asked for. A read error of the
// device is treated as the end of the data: size() shrinks to what could be read,
// and readFailed() tells that the data ended early.
//
// Field reads go through a few windows of the file kept in memory (aligned blocks of
// 64 KB, the one used longest ago replaced first), so that the many little reads of a
// pointer walk hopping between an index, its records and their messages cost no
// system call each. A file's windows are read with pread on its descriptor; other
// devices are read with a seek and a read. Block reads that no window holds are
// read straight into their result. The device's own position is left undefined; a
// device open for writing must not be written while the reader reads it.
class BinaryReader
{
public:
    // `device` must be open for reading, random-access and outlive the reader.
    explicit BinaryReader(QIODevice* device);
    explicit BinaryReader(const QByteArray& data);
    ~BinaryReader();

    qint64 size() const { return mSize; }
    // True once a read of the device failed, or gave less than the size it had: what
    // lies at the end of the data (now size()) is then not the end of the file.
    bool readFailed() const { return mReadFailed; }
    // True when the `length` bytes at `position` all lie inside the data.
    bool contains(qint64 position, qint64 length) const;

    // Fields at absolute positions.
    quint8 u8At(qint64 position);
    quint16 u16At(qint64 position);
    quint32 u24At(qint64 position);
    quint32 u32At(qint64 position);
    // At most `length` bytes from `position`; fewer at the end of the data.
    QByteArray bytesAt(qint64 position, qint64 length);
    // The bytes from `position` up to, not including, the first zero byte or the end
    // of the data, and no more than `maxLength` of them when that is not negative.
    // Empty for a position outside the data.
    QByteArray cStringAt(qint64 position, qint64 maxLength = -1);
    // Copies the `length` bytes at `position` to `out` in bounded chunks. Returns the
    // number of bytes written, short at the end of the data or when `out` fails.
    qint64 copyTo(qint64 position, qint64 length, QIODevice* out);

    // A cursor for formats that are read front to back. A field read at the cursor
    // advances it by the field's width, and by no more than to the end of the data.
    qint64 pos() const { return mPos; }
    void seek(qint64 position);
    void skip(qint64 length) { seek(mPos + length); }
    bool atEnd() const { return mPos >= mSize; }
    quint8 readU8();
    quint16 readU16();
    quint32 readU32();

private:
    Q_DISABLE_COPY(BinaryReader)

    struct Window {
        QByteArray bytes; // a copy of [start, start + bytes.size())
        qint64 start = 0;
        quint64 used = 0; // when it last served a read
    };
    static constexpr int WindowCount = 4;

    // Returns the first byte of [position, position + length), which must lie inside
    // the data and be no longer than a window, from a window that holds it, loading
    // one if none does; null after a device error that cut the data before its end.
    const char* window(qint64 position, qint64 length);
    // The window holding all of [position, position + length), or null.
    const char* cached(qint64 position, qint64 length);
    // Reads up to `length` bytes at `position` of the device into `out`; a read that
    // fails or comes short ends the data where it stopped. Returns the bytes read.
    qint64 load(qint64 position, qint64 length, char* out);
    void cutAt(qint64 end);
    void advance(qint64 width);

    QIODevice* mDevice = nullptr;
    int mHandle = -1;     // the device's descriptor, when it is a file that has one
    bool mFlushWrites = false;
    QByteArray mData;     // the whole data, when the reader was made over a byte array
    Window mWindows[WindowCount];
    quint64 mUses = 0;
    qint64 mSize = 0;
    qint64 mPos = 0;
    bool mReadFailed = false;
};

} // namespace Ferry
