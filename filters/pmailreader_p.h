// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Parses untrusted input: the mail folders, companion files and folder-structure file
// of another mail program's directory, possibly cut short, binary or malformed.

#include "scanwindow_p.h"

#include <QList>
#include <QString>

class QByteArray;

namespace Ferry {

class BinaryReader;

// The name and id in the header of a folder file. Bytes beyond the end of a short file
// read as zero bytes.
struct PmailFolderHeader {
    QString name;
    QString id;
};

// A ".pmm" folder: a header of PmmHeaderSize bytes, the display name in its first 86
// bytes and the folder id in the next 42, each Latin-1 and ended by a zero byte.
constexpr qint64 PmmHeaderSize = 128;
PmailFolderHeader readPmmHeader(BinaryReader& reader);
// The companion of a ".mbx" folder: the display name in its first 58 bytes and the id
// in the next 31.
constexpr qint64 PmgHeaderSize = 89;
PmailFolderHeader readPmgHeader(BinaryReader& reader);

// Cuts the messages of a ".pmm" folder, which follow its header. A message ends at a
// line whose first byte is 0x1A (Ctrl-Z); the bytes after that byte begin the next
// message. Only the start of a line can separate: a 0x1A inside a line, however long
// the line, is a byte of the message.
class PmmReader
{
public:
    explicit PmmReader(BinaryReader& reader);
    // The next message, at [*begin, *end) of the file, never empty. False when none is left.
    bool next(qint64* begin, qint64* end);

private:
    BinaryReader& mReader;
    ScanWindow mWindow;
    qint64 mStart = PmmHeaderSize;
};

// One line of the folder-structure file: five columns.
struct PmailFolderRow {
    QString kind;
    QString subKind;
    QString id;
    QString parentId;
    QString name;
    // The row at the top of a folder tree, whose own name is no part of any path.
    bool isTop() const { return kind + subKind == QLatin1String("21"); }
};

// The folder-structure file is a few lines per folder; anything larger is not one.
constexpr qint64 MaxHierarchySize = 16 * 1024 * 1024;

// Parses the folder-structure file: one row per line (CR LF or LF), five columns
// separated by commas, each perhaps in double quotation marks, which are dropped and
// may hold commas. Blank lines are skipped. Bytes are Latin-1. False when a line has
// more than five columns; `badLine` then names it (counting from 1), and the rows
// before it are in `rows`.
bool parsePmailHierarchy(const QByteArray& data, QList<PmailFolderRow>* rows, int* badLine = nullptr);

// The folder path of folder `id`: the names from the folder up to, not including,
// the top of its tree, each followed by "/" (a name is made a single path part). For
// an id listed twice the first row counts. `traced` is set false when the way up
// breaks off (an id missing from the rows, or parent ids in a loop); the path is then
// what was built up to there, empty when `id` itself is not listed.
QString pmailFolderPath(const QList<PmailFolderRow>& rows, const QString& id, bool* traced = nullptr);

} // namespace Ferry
