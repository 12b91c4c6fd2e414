// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: an Outlook item file (.msg) read through libgsf and made a MIME
// message, attachments, attached items and compressed RTF included, over arbitrary
// bytes.
#include "compressedrtf_p.h"
#include "msgreader_p.h"
#include "outlookfuzz.h"

#include <cstdint>

// libgsf leaves parts of a damaged directory behind while it opens a file; that is no
// fault of the reader's. Its frames are only seen with the slow unwinder (GLib is
// built without frame pointers).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:gsf_infile_msole_new\n";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // The RTF decompressor on its own as well: its input is a property's bytes.
    if (const std::optional<QByteArray> rtf = Ferry::CompressedRtf::decompress(bytes)) {
        if (rtf->size() > 256 * 1024 * 1024) {
            std::abort();
        }
    }
    Ferry::MsgFile file;
    QString error;
    if (file.openBuffer(bytes, &error)) {
        fuzzOutlookItem(file.item());
    }
    return 0;
}
