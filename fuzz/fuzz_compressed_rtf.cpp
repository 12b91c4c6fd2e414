// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the decompressor of an Outlook item's compressed RTF over arbitrary
// bytes (a property's value). It must end, never give more than the head says the
// text holds, and never more than the input can encode: a reference of two bytes
// and a control bit gives at most 17 bytes.
#include "compressedrtf_p.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> rtf = Ferry::CompressedRtf::decompress(bytes);
    if (!rtf) {
        return 0;
    }
    const quint32 rawSize = quint32(data[4]) | quint32(data[5]) << 8 | quint32(data[6]) << 16 | quint32(data[7]) << 24;
    if (quint64(rtf->size()) > rawSize || quint64(rtf->size()) > 9 * quint64(size)) {
        std::abort();
    }
    // Whatever it gives of a stored text is the input's own bytes.
    if (bytes.mid(8, 4) == "MELA" && !bytes.mid(16).startsWith(*rtf)) {
        std::abort();
    }
    return 0;
}
