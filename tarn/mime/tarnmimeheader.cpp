// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tarnmimeheader.h"

#include "gmimesupport_p.h"

#include <cstring>

namespace TarnMime {

using namespace detail;

Header::Header(const QByteArray& type, const QByteArray& rawValue)
    : mType(type)
    , mRawValue(rawValue)
{
}

static bool isIdentifierField(const QByteArray& type)
{
    return type.compare("Message-ID", Qt::CaseInsensitive) == 0 || type.compare("Content-ID", Qt::CaseInsensitive) == 0;
}

QString Header::asUnicodeString() const
{
    ensureInitialised();
    const QByteArray raw = mRawValue; // keeps the terminating NUL GMime needs
    GCharPtr unfolded(g_mime_utils_header_unfold(raw.constData()));
    if (!unfolded) {
        return QString();
    }
    if (isIdentifierField(mType)) {
        // A message id with a comment or junk around it still yields the id; a value
        // GMime cannot read as an id at all is kept as written.
        GCharPtr id(g_mime_utils_decode_message_id(unfolded.get()));
        if (id && *id.get()) {
            return QString::fromUtf8(id.get()).trimmed();
        }
        return QString::fromUtf8(unfolded.get()).trimmed();
    }
    GCharPtr decoded(g_mime_utils_header_decode_text(nullptr, unfolded.get()));
    return QString::fromUtf8(decoded ? decoded.get() : unfolded.get()).trimmed();
}

bool Header::isEmpty() const
{
    return asUnicodeString().isEmpty();
}

std::optional<QDateTime> Header::date() const
{
    QByteArray text = mRawValue;
    if (mType.compare("Received", Qt::CaseInsensitive) == 0) {
        // received = "Received:" *received-token ";" date-time: the tokens may hold
        // anything but the date comes last.
        const qsizetype semicolon = text.lastIndexOf(';');
        if (semicolon < 0) {
            return std::nullopt;
        }
        text = text.mid(semicolon + 1);
    }
    return parseDate(text);
}

std::optional<QDateTime> parseDate(QByteArrayView text, bool* zoneGiven)
{
    ensureInitialised();
    // GMime wants its NUL; a text of the usual length goes through the stack.
    char buffer[128];
    QByteArray copy;
    const char* terminated = buffer;
    if (text.size() < qsizetype(sizeof buffer)) {
        std::memcpy(buffer, text.data(), size_t(text.size()));
        buffer[text.size()] = '\0';
    } else {
        copy = text.toByteArray();
        terminated = copy.constData();
    }
    // Unfolding drops line ends and the white space at either end; a text that has
    // none of them (a separator line's date) is the same unfolded.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const bool folded = !text.isEmpty()
        && (isSpace(text.front()) || isSpace(text.back()) || std::memchr(text.data(), '\n', size_t(text.size()))
            || std::memchr(text.data(), '\r', size_t(text.size())));
    GCharPtr unfolded;
    if (folded) {
        unfolded.reset(g_mime_utils_header_unfold(terminated));
        if (!unfolded) {
            return std::nullopt;
        }
    }
    GDateTime* parsed = g_mime_utils_header_decode_date(folded ? unfolded.get() : terminated);
    if (!parsed) {
        return std::nullopt;
    }
    const qint64 seconds = g_date_time_to_unix(parsed);
    // GMime gives a date without a zone the UTC zone itself; any zone written, "+0000"
    // and "GMT" too, comes as a fixed offset.
    const bool zone = g_strcmp0(g_time_zone_get_identifier(g_date_time_get_timezone(parsed)), "UTC") != 0;
    g_date_time_unref(parsed);
    if (zoneGiven) {
        *zoneGiven = zone;
    }
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace TarnMime
