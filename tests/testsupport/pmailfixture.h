// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Writes the files of a Pegasus Mail directory: ".pmm" folders (a 128-byte header with
// the display name in 86 bytes and the folder id in 42, then the messages, each ended
// by a 0x1A byte at the start of a line), ".pmg" companions of ".mbx" folders (the
// name in 58 bytes, the id in 31) and the folder-structure file "hierarch.pm".

#include <QByteArray>
#include <QList>

namespace PmailFixture {

inline QByteArray field(const QByteArray& text, int width)
{
    QByteArray out = text.left(width);
    out.append(width - out.size(), '\0');
    return out;
}

// Every message is followed by 0x1A; a message ending without a line end makes the
// next 0x1A part of it, as in the program's own files.
inline QByteArray pmmFolder(const QByteArray& name, const QByteArray& id, const QList<QByteArray>& messages)
{
    QByteArray out = field(name, 86) + field(id, 42);
    for (const QByteArray& m : messages) {
        out += m + '\x1a';
    }
    return out;
}

inline QByteArray pmgCompanion(const QByteArray& name, const QByteArray& id)
{
    // The program's companions are longer; only the first 89 bytes mean anything here.
    return field(name, 58) + field(id, 31) + QByteArray(40, '\0');
}

struct Row {
    QByteArray kind;
    QByteArray subKind;
    QByteArray id;
    QByteArray parentId;
    QByteArray name;
};

// One line per row, CR LF ended; the id, parent and name columns quoted.
inline QByteArray hierarchy(const QList<Row>& rows)
{
    QByteArray out;
    for (const Row& r : rows) {
        out += r.kind + ',' + r.subKind + ",\"" + r.id + "\",\"" + r.parentId + "\",\"" + r.name + "\"\r\n";
    }
    return out;
}

} // namespace PmailFixture
