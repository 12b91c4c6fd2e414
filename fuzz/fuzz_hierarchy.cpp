// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the folder-structure parser and the walk up its tree over arbitrary
// bytes. The walk must end for every id, whatever loops the parent ids form.
#include "pmailreader_p.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<Ferry::PmailFolderRow> rows;
    Ferry::parsePmailHierarchy(bytes, &rows);
    if (rows.size() > qsizetype(size)) {
        std::abort();
    }
    for (qsizetype i = 0; i < rows.size() && i < 64; ++i) {
        bool traced = false;
        const QString path = Ferry::pmailFolderPath(rows, rows.at(i).id, &traced);
        if (path.size() > qsizetype(size) * 2 + 1) {
            std::abort();
        }
    }
    return 0;
}
