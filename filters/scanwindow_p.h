// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "binaryreader.h"

#include <QByteArray>

namespace Ferry {

// A forward window over a reader for scans that search a file front to back, one
// message at a time: each block is read once, however many searches begin inside it.
class ScanWindow
{
public:
    static constexpr qint64 BlockSize = 256 * 1024;

    explicit ScanWindow(BinaryReader& reader)
        : mReader(reader)
    {
    }

    // The bytes from `position` on, at least `minimum` of them unless the data ends
    // first; `*available` tells how many. Null at or past the end of the data.
    const char* at(qint64 position, qint64 minimum, qint64* available)
    {
        if (position < mStart || position + minimum > mStart + mBlock.size()) {
            mBlock = mReader.bytesAt(position, BlockSize);
            mStart = position;
        }
        *available = mStart + mBlock.size() - position;
        return *available > 0 ? mBlock.constData() + (position - mStart) : nullptr;
    }

private:
    BinaryReader& mReader;
    QByteArray mBlock;
    qint64 mStart = 0;
};

} // namespace Ferry
