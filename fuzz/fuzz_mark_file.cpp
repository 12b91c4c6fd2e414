// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the mark-file reader over arbitrary bytes. It must end, keep no more
// records than it was asked for, and never read outside the input.
#include <Ferry/Core/messagestatus.h>

#include "binaryreader.h"
#include "sylpheedmarks_p.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    Ferry::BinaryReader reader(bytes);
    QHash<quint32, quint32> flags;
    int polls = 0;
    const Ferry::MarkFileReport report = Ferry::readMarkFile(
        reader, &flags, [](quint32 n) { return n < 64; }, [&polls] { return ++polls > 1000000; });
    if (flags.size() > 64 || report.records > qint64(size) / 8) {
        std::abort();
    }
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
        const Ferry::MessageStatus status = Ferry::statusFromMarkFlags(it.value());
        if (status.isRead() == bool(it.value() & 0x03)) {
            std::abort();
        }
    }
    return 0;
}
