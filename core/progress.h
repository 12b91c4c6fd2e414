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

} // namespace Progress
} // namespace Ferry
