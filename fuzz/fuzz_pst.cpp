// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: a personal folders file read through libpff, its folder tree walked and
// every item made a MIME message, over arbitrary bytes. The walk must end.
#include "outlookfuzz.h"
#include "pstreader_p.h"

#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Enough to reach every kind of item of a small file, few enough to stay fast.
constexpr int MaxItems = 64;
constexpr int MaxDepth = 8;

void walk(const Ferry::PstFolder& folder, int depth, int& items)
{
    QString error;
    (void)folder.name();
    const int count = folder.itemCount(&error);
    for (int i = 0; i < count && items < MaxItems; ++i, ++items) {
        if (const std::unique_ptr<Ferry::Outlook::Item> item = folder.item(i, &error)) {
            fuzzOutlookItem(*item);
        }
    }
    const int subfolders = folder.subfolderCount(&error);
    for (int i = 0; i < subfolders && depth < MaxDepth && items < MaxItems; ++i) {
        if (const std::unique_ptr<Ferry::PstFolder> sub = folder.subfolder(i, &error)) {
            walk(*sub, depth + 1, items);
        }
    }
}

} // namespace

// libpff itself leaves a column definition behind on some damaged tables; that is no
// fault of the reader's, and not one a fuzz run can stop at.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpff_column_definition_initialize\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Read from a file, as the filter reads one: libpff's reading of files is what
    // is used, not its reading of memory.
    const int fd = memfd_create("fuzz.pst", 0);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size)) {
        std::abort();
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    Ferry::PstFile file;
    QString error;
    if (!file.open(QByteArray(path), &error)) {
        ::close(fd);
        return 0;
    }
    if (const std::unique_ptr<Ferry::PstFolder> root = file.mailFolders(&error)) {
        int items = 0;
        walk(*root, 0, items);
    }
    ::close(fd);
    return 0;
}
