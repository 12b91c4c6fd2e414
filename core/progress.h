// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once


#include <QtGlobal>

namespace Ferry {
namespace Progress {

// Percentage of `position` within `size`, in single precision and truncated, as the
// mailbox filters show it for the file in hand. Kept within 0..100 even when a file
// grew after its size was taken or has no size at all.
int filePercent(qint64 position, qint64 size);

// Overall progress of file `index` (counting from 1) of `count` files whose own
// progress is `current`: the first file in single precision, every later one in
// double precision, truncated and kept within 0..100.
int overallPercent(int index, int count, int current);

// Overall progress of a run that has read `done` of the `total` bytes of its sources:
// truncated, and never 100 (the run says so itself when it has ended), since a run
// can read its last byte and still have work left. 0 when the total is not known.
int runPercent(qint64 done, qint64 total);

} // namespace Progress
} // namespace Ferry
