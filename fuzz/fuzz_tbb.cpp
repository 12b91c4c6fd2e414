// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the ".tbb" container reader over arbitrary bytes. Every message it
// gives must lie inside the input, after the leading block and after the message
// before it, and the reader must end.
#include "binaryreader.h"
#include "thebatreader_p.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    Ferry::BinaryReader reader(&buffer);
    Ferry::TbbReader container(reader);
    qint64 begin = 0;
    qint64 end = 0;
    qint64 last = Ferry::TbbReader::LeadingBlock;
    while (container.next(&begin, &end)) {
        if (begin < last || end <= begin || end > qint64(size)) {
            std::abort();
        }
        last = end;
    }
    return 0;
}
