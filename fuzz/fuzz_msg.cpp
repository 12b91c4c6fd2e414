// Fuzz target: an Outlook item file (.msg) read through libgsf and made a MIME
// message, attachments, attached items and compressed RTF included, over arbitrary
// bytes.
#include "compressedrtf_p.h"
#include "msgreader_p.h"
#include "outlookfuzz.h"

#include <cstdint>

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
