// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the MIME layer's reading of a message's header block and structure over
// arbitrary bytes, held in memory and lying in a file whose head is all that is given
// (as a message file gives its first megabyte). The content must come back as it went
// in, every field listed must be found by its name, and the fields of a cut head are
// those of the head alone.
#include "tarnmimemessage.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void check(const TarnMime::Message& m)
{
    for (const TarnMime::Header& h : m.headers()) {
        if (!m.headerByType(h.type().constData())) {
            std::abort();
        }
    }
    m.messageID();
    m.structure();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    TarnMime::Message inMemory;
    inMemory.setContent(bytes);
    inMemory.parse();
    if (inMemory.encodedContent() != bytes || inMemory.isHeaderBlockCut()) {
        std::abort();
    }
    check(inMemory);
    inMemory.keepOnlyHeaders({QByteArrayLiteral("Message-ID"), QByteArrayLiteral("Subject")});
    check(inMemory);

    static const int fd = ::memfd_create("fuzz-mime", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size)) {
        return 0;
    }
    // The head a message file gives: the header block when it ends early enough, else
    // the first bytes (a limit of 1 KB here, so that inputs reach it).
    constexpr qsizetype Limit = 1024;
    const qsizetype end = TarnMime::headerBlockLength(bytes.constData(), std::min(bytes.size(), Limit));
    const QByteArray head = bytes.left(end >= 0 ? end : Limit);
    TarnMime::Message inFile;
    inFile.setContentFile(head, fd, qint64(size));
    inFile.parse();
    if (inFile.isHeaderBlockCut() && head.size() >= bytes.size()) {
        std::abort();
    }
    if (inFile.contentSize() != qint64(size) || inFile.encodedContent() != bytes) {
        std::abort();
    }
    check(inFile);
    return 0;
}
