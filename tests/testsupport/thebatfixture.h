// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Writes ".tbb" message containers: a leading block of 3128 bytes, then the messages,
// each one after the first preceded by a separator record of 48 bytes that begins
// with "!", a byte, "p", a byte, "0". With `recordBeforeFirst` the leading block ends
// with a record too, which then lies at 3080 and is part of the block.

#include <QByteArray>
#include <QList>
#include <QtEndian>

namespace TheBatFixture {

constexpr int LeadingBlock = 3128;
constexpr int RecordSize = 48;

// A separator record for a message of `length` bytes; its other bytes carry no
// separator pattern.
inline QByteArray separatorRecord(quint32 length)
{
    QByteArray record("!\x01p\x02" "0", 5);
    char word[4];
    qToLittleEndian(length, word);
    record.append(word, 4);
    record.append(RecordSize - record.size(), '\0');
    return record;
}

inline QByteArray leadingBlock(bool recordBeforeFirst, quint32 firstLength)
{
    QByteArray block(LeadingBlock - (recordBeforeFirst ? RecordSize : 0), '\0');
    block.replace(0, 4, "TBB\x01");
    if (recordBeforeFirst) {
        block += separatorRecord(firstLength);
    }
    return block;
}

inline QByteArray container(const QList<QByteArray>& messages, bool recordBeforeFirst = true)
{
    QByteArray out = leadingBlock(recordBeforeFirst, messages.isEmpty() ? 0 : quint32(messages.first().size()));
    for (int i = 0; i < messages.size(); ++i) {
        if (i > 0) {
            out += separatorRecord(quint32(messages.at(i).size()));
        }
        out += messages.at(i);
    }
    return out;
}

} // namespace TheBatFixture
