// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "progress.h"

#include <algorithm>

namespace Ferry {
namespace Progress {

namespace {
int clampPercent(double value)
{
    if (!(value > 0.0)) { // also catches NaN
        return 0;
    }
    // The range is checked before the conversion, since int() of a double too large for int is
    // undefined.
    return value >= 100.0 ? 100 : int(value);
}
} // namespace

int filePercent(qint64 position, qint64 size)
{
    // An empty file counts as fully read, which also keeps the division away from zero.
    if (size <= 0) {
        return 100;
    }
    const float percent = float(position) / float(size) * 100.0f;
    return clampPercent(percent);
}

int overallPercent(int index, int count, int current)
{
    if (count <= 0) {
        return 0;
    }
    if (index <= 1) {
        const float value = (1.0f / float(count)) * float(current);
        return clampPercent(value);
    }
    const double n = double(float(count));
    // Finished files count in full, the current one by its share: file 3 of 4 at 50 gives 2 * 25 +
    // 12.5 = 62.5, truncated to 62.
    const double value = double(index - 1) * (100.0 / n) + (1.0 / n) * double(current);
    return clampPercent(value);
}

int runPercent(qint64 done, qint64 total)
{
    if (total <= 0) {
        return 0;
    }
    return std::min(99, clampPercent(double(done) / double(total) * 100.0));
}

} // namespace Progress
} // namespace Ferry
