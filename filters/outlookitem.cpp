// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "outlookitem_p.h"

#include <tarnmimebuilder.h>

#include <QtEndian>

namespace Ferry::Outlook {

std::optional<QString> PropertySet::text(quint16 id, quint32 codepage) const
{
    if (const std::optional<QByteArray> wide = value(id, TypeUnicode)) {
        QByteArray bytes = *wide;
        bytes.truncate(bytes.size() & ~qsizetype(1));
        QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        // Some writers keep the end mark; it is no part of the text.
        while (s.endsWith(QChar(0))) {
            s.chop(1);
        }
        return s;
    }
    if (const std::optional<QByteArray> narrow = value(id, TypeString8)) {
        QByteArray bytes = *narrow;
        while (bytes.endsWith('\0')) {
            bytes.chop(1);
        }
        return TarnMime::decodeText(bytes, charsetOfCodepage(codepage));
    }
    return std::nullopt;
}

std::optional<qint32> PropertySet::int32(quint16 id) const
{
    const std::optional<QByteArray> v = value(id, TypeInt32);
    if (!v || v->size() < 4) {
        return std::nullopt;
    }
    return qFromLittleEndian<qint32>(v->constData());
}

std::optional<bool> PropertySet::boolean(quint16 id) const
{
    const std::optional<QByteArray> v = value(id, TypeBoolean);
    if (!v || v->isEmpty()) {
        return std::nullopt;
    }
    return v->at(0) != 0;
}

std::optional<QDateTime> PropertySet::time(quint16 id) const
{
    const std::optional<QByteArray> v = value(id, TypeTime);
    if (!v || v->size() < 8) {
        return std::nullopt;
    }
    const quint64 ticks = qFromLittleEndian<quint64>(v->constData());
    // 1601-01-01 to 1970-01-01 in 100-nanosecond ticks.
    constexpr quint64 UnixEpoch = 116444736000000000ULL;
    if (ticks <= UnixEpoch / 2 || ticks == ~quint64(0)) {
        return std::nullopt;
    }
    const qint64 msecs = qint64(ticks / 10000) - qint64(UnixEpoch / 10000);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    if (!t.isValid() || t.date().year() > 9999) {
        return std::nullopt;
    }
    return t;
}

quint32 Item::codepage() const
{
    for (const quint16 id : {MessageCodepage, InternetCodepage}) {
        if (const std::optional<qint32> cp = int32(id); cp && *cp > 0) {
            return quint32(*cp);
        }
    }
    return 1252;
}

QByteArray charsetOfCodepage(quint32 codepage)
{
    switch (codepage) {
    case 65001:
        return "utf-8";
    case 20127:
        return "us-ascii";
    case 1200:
        return "utf-16le";
    case 1201:
        return "utf-16be";
    case 20866:
        return "koi8-r";
    case 21866:
        return "koi8-u";
    case 50220:
    case 50221:
    case 50222:
        return "iso-2022-jp";
    case 51932:
        return "euc-jp";
    case 51949:
        return "euc-kr";
    case 52936:
        return "hz-gb-2312";
    case 54936:
        return "gb18030";
    default:
        break;
    }
    if (codepage >= 28591 && codepage <= 28605) {
        return "iso-8859-" + QByteArray::number(codepage - 28590);
    }
    if (codepage >= 1250 && codepage <= 1258) {
        return "windows-" + QByteArray::number(codepage);
    }
    // iconv knows the others by their number: CP932, CP936, CP949, CP950, ...
    return "CP" + QByteArray::number(codepage);
}

} // namespace Ferry::Outlook
