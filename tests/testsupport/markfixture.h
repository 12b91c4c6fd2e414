// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Writes the mark file an MH-style mail program keeps in each folder: a version word,
// then one record of two words per message, its number and its flags, all in the
// writing machine's byte order (little-endian unless asked otherwise).

#include <QByteArray>
#include <QList>
#include <QtEndian>

namespace MarkFixture {

// Flag bits of a record.
enum : quint32 {
    New = 0x01,
    Unread = 0x02,
    Deleted = 0x08,
    Replied = 0x10,
    Forwarded = 0x20,
};

struct Record {
    quint32 number;
    quint32 flags;
};

inline void appendWord(QByteArray& out, quint32 word, bool bigEndian)
{
    char bytes[4];
    if (bigEndian) {
        qToBigEndian(word, bytes);
    } else {
        qToLittleEndian(word, bytes);
    }
    out.append(bytes, 4);
}

inline QByteArray markFile(const QList<Record>& records, quint32 version = 2, bool bigEndian = false)
{
    QByteArray out;
    appendWord(out, version, bigEndian);
    for (const Record& r : records) {
        appendWord(out, r.number, bigEndian);
        appendWord(out, r.flags, bigEndian);
    }
    return out;
}

} // namespace MarkFixture
