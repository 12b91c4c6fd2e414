// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses untrusted input: ".tbb" message containers. All reads go through the
// bounds-checked reader; positions only ever move forward, so any input ends.

#include "thebatreader_p.h"

#include "binaryreader.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace Ferry {

namespace {

constexpr qint64 PatternSize = 5;

bool isWild(char c)
{
    return c != '\n' && c != '\0';
}

bool isSeparatorAt(const char* p)
{
    return p[0] == '!' && isWild(p[1]) && p[2] == 'p' && isWild(p[3]) && p[4] == '0';
}

} // namespace

TbbReader::TbbReader(BinaryReader& reader)
    : mReader(reader)
    , mWindow(reader)
{
}

qint64 TbbReader::findSeparator(ScanWindow& window, qint64 from)
{
    from = std::max<qint64>(from, 0);
    for (;;) {
        qint64 n = 0;
        const char* data = window.at(from, PatternSize, &n);
        if (!data || n < PatternSize) {
            return -1;
        }
        const qint64 last = n - PatternSize; // the last index a pattern can start at
        for (qint64 i = 0; i <= last; ++i) {
            const void* bang = std::memchr(data + i, '!', size_t(last - i + 1));
            if (!bang) {
                break;
            }
            i = static_cast<const char*>(bang) - data;
            if (isSeparatorAt(data + i)) {
                return from + i;
            }
        }
        // The next window overlaps this one by the pattern's length less one, so a
        // separator that straddles two blocks is found in the second.
        from += last + 1;
    }
}

qint64 TbbReader::findSeparator(BinaryReader& reader, qint64 from)
{
    ScanWindow window(reader);
    return findSeparator(window, from);
}

bool TbbReader::next(qint64* begin, qint64* end)
{
    while (!mDone) {
        const qint64 separator = findSeparator(mWindow, mSearchFrom);
        if (separator < 0) {
            mDone = true;
            if (mReader.size() > mStart) {
                *begin = mStart;
                *end = mReader.size();
                return true;
            }
            return false;
        }
        mSearchFrom = separator + RecordSize;
        const qint64 start = mStart;
        mStart = std::max(mStart, separator + RecordSize);
        if (separator > start) {
            *begin = start;
            *end = separator;
            return true;
        }
    }
    return false;
}

} // namespace Ferry
