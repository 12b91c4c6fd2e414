// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "imapnames.h"

#include <cerrno>
#include <iconv.h>

#include <memory>

namespace Cellar::ImapNames {

namespace {

// Converts folder names between text and the encoded form used on the server, and joins and splits
// full server names. Both directions go through one iconv helper that gives the whole result or
// nothing, so a caller gets no half-converted name. childName() encodes one level and puts it
// behind its parent; lastLevel() goes the other way and keeps the raw bytes when they cannot be
// decoded.
struct IconvCloser {
    void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};

// The whole of `in` through a converter from `from` to `to`; nothing when the converter
// is missing or the input is not valid in `from`.
std::optional<QByteArray> convert(const char* to, const char* from, const QByteArray& in)
{
    iconv_t raw = ::iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Closes the converter on each return below. The failed value was turned away above and so
    // does not reach iconv_close().
    std::unique_ptr<void, IconvCloser> cd(raw);
    QByteArray out;
    out.resize(in.size() * 4 + 16);
    char* inPtr = const_cast<char*>(in.constData());
    size_t inLeft = size_t(in.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (::iconv(raw, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) {
            if (errno != E2BIG) {
                return std::nullopt;
            }
            // Resizing may move the buffer, so the write position is kept as an offset. The input
            // pointers already stand behind what was converted, and the loop goes on from there.
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = size_t(out.size() - used);
        }
    }
    // Ends an open shift sequence ("&...-"), and tells an input cut off inside one.
    if (::iconv(raw, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1)) {
        return std::nullopt;
    }
    out.truncate(outPtr - out.data());
    return out;
}

} // namespace

std::optional<QByteArray> encode(const QString& name)
{
    return convert("UTF-7-IMAP", "UTF-8", name.toUtf8());
}

std::optional<QString> decode(const QByteArray& encoded)
{
    const std::optional<QByteArray> utf8 = convert("UTF-8", "UTF-7-IMAP", encoded);
    if (!utf8) {
        return std::nullopt;
    }
    return QString::fromUtf8(*utf8);
}

QString levelName(const QString& name, char separator)
{
    QString level = name;
    for (QChar& c : level) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (separator != 0 && c == QLatin1Char(separator))) {
            c = QLatin1Char('_');
        }
    }
    // Tested after the replacements: with "." as the separator, ".." is already "__" here and
    // passes through.
    if (level.trimmed().isEmpty() || level == QLatin1String(".")) {
        return QStringLiteral("_");
    }
    if (level == QLatin1String("..")) {
        return QStringLiteral("__");
    }
    return level;
}

std::optional<QByteArray> childName(const QByteArray& parent, const QString& level, char separator)
{
    std::optional<QByteArray> encoded = encode(level);
    if (!encoded) {
        return std::nullopt;
    }
    if (parent.isEmpty()) {
        return encoded;
    }
    if (separator == 0) {
        return std::nullopt; // a flat server has no folders inside folders
    }
    return parent + separator + *encoded;
}

QString lastLevel(const QByteArray& fullName, char separator)
{
    // With "." as the separator, "INBOX.Work" is cut at index 5 and gives "Work"; with no cut the
    // whole name is the level.
    const qsizetype cut = separator != 0 ? fullName.lastIndexOf(separator) : -1;
    const QByteArray last = cut >= 0 ? fullName.mid(cut + 1) : fullName;
    if (const std::optional<QString> text = decode(last)) {
        return *text;
    }
    return QString::fromLatin1(last);
}

} // namespace Cellar::ImapNames
