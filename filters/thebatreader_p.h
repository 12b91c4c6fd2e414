// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Parses untrusted input: message container files of another mail program, which may
// be cut short, padded, or hold anything at all.

#include "scanwindow_p.h"

#include <QtGlobal>

namespace Ferry {

// Cuts a ".tbb" container into messages. The container starts with a block of
// LeadingBlock bytes; the first message follows it, and every later message follows a
// separator record of RecordSize bytes that begins with the five bytes "!", x, "p",
// y, "0" (x and y any byte but a line feed or a zero byte).
//
// A pattern that lies inside the leading block or inside a separator record is part
// of it, not a separator of its own, so no message loses bytes to it. The container
// is read front to back in large blocks, to its last byte; nothing is kept but the
// positions of the message in hand.
class TbbReader
{
public:
    static constexpr qint64 LeadingBlock = 3128;
    static constexpr qint64 RecordSize = 48;

    explicit TbbReader(BinaryReader& reader);

    // The next message, at [*begin, *end) of the container, never empty. False when
    // none is left.
    bool next(qint64* begin, qint64* end);

    // The position of the first separator pattern at or after `from`; -1 when none.
    static qint64 findSeparator(BinaryReader& reader, qint64 from);

private:
    static qint64 findSeparator(ScanWindow& window, qint64 from);

    BinaryReader& mReader;
    ScanWindow mWindow;
    qint64 mStart = LeadingBlock;
    qint64 mSearchFrom = 0;
    bool mDone = false;
};

} // namespace Ferry
