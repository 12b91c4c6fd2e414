// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the ".pmm" and ".pmg" header readers and the ".pmm" message cutter over
// arbitrary bytes. Every message must lie inside the input, after the header and
// after the message before it, and the cutter must end.
#include "binaryreader.h"
#include "pmailreader_p.h"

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
    const Ferry::PmailFolderHeader pmm = Ferry::readPmmHeader(reader);
    const Ferry::PmailFolderHeader pmg = Ferry::readPmgHeader(reader);
    if (pmm.name.size() > 86 || pmm.id.size() > 42 || pmg.name.size() > 58 || pmg.id.size() > 31) {
        std::abort();
    }
    Ferry::PmmReader folder(reader);
    qint64 begin = 0;
    qint64 end = 0;
    qint64 last = Ferry::PmmHeaderSize;
    while (folder.next(&begin, &end)) {
        if (begin < last || end <= begin || end > qint64(size)) {
            std::abort();
        }
        last = end;
    }
    return 0;
}
