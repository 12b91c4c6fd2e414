// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "compressedrtf_p.h"


#include <algorithm>
#include <array>

namespace Ferry::CompressedRtf {

namespace {

constexpr quint32 Compressed = 0x75465A4C;   // "LZFu"
constexpr quint32 Uncompressed = 0x414C454D; // "MELA"
constexpr int WindowSize = 4096;
// More than any RTF body of a mail holds; a head claiming more is damage.
constexpr quint32 MaxRawSize = 256 * 1024 * 1024;

// The window's start: RTF words every body begins with, so even the first bytes of a
// body compress.
constexpr char Preset[] = "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern "
                          "\\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0"
                          "\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr int PresetSize = sizeof Preset - 1;
static_assert(PresetSize == 207, "the preset window text is 207 bytes");

quint32 le32(const uchar* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

} // namespace

std::optional<QByteArray> decompress(const QByteArray& data)
{
    if (data.size() < 16) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint32 compressedSize = le32(bytes);
    const quint32 rawSize = le32(bytes + 4);
    const quint32 kind = le32(bytes + 8);
    // The compressed size counts what follows its own field.
    const qsizetype end = qMin<qsizetype>(data.size(), qsizetype(qMin<quint64>(quint64(compressedSize) + 4,
                                                                               quint64(data.size()))));
    if (rawSize > MaxRawSize) {
        return std::nullopt;
    }
    if (kind == Uncompressed) {
        return data.mid(16, qMax<qsizetype>(0, qMin<qsizetype>(qsizetype(rawSize), end - 16)));
    }
    if (kind != Compressed) {
        return std::nullopt;
    }
    std::array<uchar, WindowSize> window{};
    std::copy(Preset, Preset + PresetSize, window.begin());
    int write = PresetSize;
    QByteArray out;
    out.reserve(qsizetype(rawSize));
    qsizetype at = 16;
    bool ended = false;
    while (!ended && at < end && out.size() < qsizetype(rawSize)) {
        const uchar control = bytes[at++];
        for (int bit = 0; bit < 8 && at < end && !ended; ++bit) {
            if (!(control & (1 << bit))) {
                const uchar c = bytes[at++];
                out += char(c);
                window[size_t(write)] = c;
                write = (write + 1) % WindowSize;
                continue;
            }
            if (at + 1 >= end) {
                ended = true;
                break;
            }
            const int reference = int(bytes[at]) << 8 | int(bytes[at + 1]);
            at += 2;
            int offset = reference >> 4;
            const int length = (reference & 0xF) + 2;
            // A reference to where the next byte goes ends the text.
            if (offset == write) {
                ended = true;
                break;
            }
            for (int i = 0; i < length; ++i) {
                const uchar c = window[size_t(offset)];
                out += char(c);
                window[size_t(write)] = c;
                offset = (offset + 1) % WindowSize;
                write = (write + 1) % WindowSize;
            }
        }
    }
    // However the text ends (its end marker, the end of the data, or damage), never
    // more than the head says it holds.
    out.truncate(qMin<qsizetype>(out.size(), qsizetype(rawSize)));
    return out;
}

} // namespace Ferry::CompressedRtf
