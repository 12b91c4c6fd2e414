// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the .emlx layout reader (the byte count line, then the message, then the
// property list of its state) over arbitrary bytes, with the first bytes in hand and
// the rest read on request, as the Apple Mail filter reads a file. The message it
// finds must lie inside the file, after the count line, and what lies past it is asked
// for only inside the file.
#include "emlx_p.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // The filter reads the first block of a file and the rest only when asked; the
    // first byte of the input chooses how much of it is in hand.
    const qsizetype inHand = size ? qsizetype(data[0]) * 16 : 0;
    const QByteArray head = bytes.left(inHand);
    const auto readAt = [&](qint64 offset, qint64 length) {
        if (offset < 0 || length < 0 || offset + length > qint64(size)) {
            std::abort();
        }
        return bytes.mid(qsizetype(offset), qsizetype(length));
    };
    Ferry::Emlx::Layout layout;
    if (!Ferry::Emlx::readLayout(head, qint64(size), readAt, &layout)) {
        return 0;
    }
    if (layout.messageOffset <= 0 || layout.messageSize < 0
        || layout.messageOffset + layout.messageSize > qint64(size)) {
        std::abort();
    }
    const Ferry::MessageMetadata metadata = Ferry::Emlx::metadataOf(layout);
    if (!metadata.statusRecorded || (layout.received.isValid() && metadata.received != layout.received)) {
        std::abort();
    }
    return 0;
}
