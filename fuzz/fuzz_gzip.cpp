// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the gzip reader a mailing-list archive (.txt.gz) is read through, over
// arbitrary bytes, read once as it comes and once checking each member to its end
// before giving any of its bytes. Checked, it gives a beginning of what the plain
// reading gives, never other bytes; where the plain reading ends without an error,
// both give the same. Both end, and a bomb is read only so far.
#include "fuzzinput.h"

#include <tarncompressiondevice.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 Budget = 64 << 20;

struct Reading {
    QByteArray bytes;
    bool failed = false;
};

Reading readAll(const QString& path, bool checking)
{
    Reading r;
    TarnCompressionDevice device(path, TarnCompressionDevice::GZip);
    device.setCheckingMembers(checking);
    if (!device.open(QIODevice::ReadOnly)) {
        r.failed = true;
        return r;
    }
    char block[16 * 1024];
    while (r.bytes.size() < Budget) {
        const qint64 n = device.read(block, sizeof block);
        if (n < 0) {
            r.failed = true;
            break;
        }
        if (n == 0) {
            if (!device.atEnd()) {
                continue;
            }
            break;
        }
        r.bytes.append(block, qsizetype(n));
        if (device.pos() != r.bytes.size()) {
            std::abort();
        }
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzInput("gzip", ".gz", data, size);
    if (path.isEmpty()) {
        return 0;
    }
    const Reading plain = readAll(path, false);
    const Reading checked = readAll(path, true);
    QFile::remove(path);
    if (plain.bytes.size() >= Budget || checked.bytes.size() >= Budget) {
        return 0;
    }
    if (!plain.bytes.startsWith(checked.bytes)) {
        std::abort();
    }
    if (!plain.failed && (checked.failed || checked.bytes != plain.bytes)) {
        std::abort();
    }
    return 0;
}
