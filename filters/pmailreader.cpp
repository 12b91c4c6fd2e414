// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses untrusted input: Pegasus-style ".pmm" and ".pmg" headers, ".pmm" message
// separators and the folder-structure file. Fixed fields are read through the
// bounds-checked reader; positions only move forward, and a walk up the folder tree
// visits each row at most once.

#include "pmailreader_p.h"

#include "binaryreader.h"
#include "oereader_p.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <cstring>

namespace Ferry {

namespace {

constexpr char Separator = 0x1A;

QString latin1Field(BinaryReader& reader, qint64 position, qint64 width)
{
    return QString::fromLatin1(reader.cStringAt(position, width));
}

// The columns of one line. A quotation mark opens or closes a quoted part and is
// dropped; a comma outside quotes ends a column.
QStringList columns(const QString& line)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    out << current;
    return out;
}

} // namespace

PmailFolderHeader readPmmHeader(BinaryReader& reader)
{
    return {latin1Field(reader, 0, 86), latin1Field(reader, 86, 42)};
}

PmailFolderHeader readPmgHeader(BinaryReader& reader)
{
    return {latin1Field(reader, 0, 58), latin1Field(reader, 58, 31)};
}

PmmReader::PmmReader(BinaryReader& reader)
    : mReader(reader)
    , mWindow(reader)
{
}

bool PmmReader::next(qint64* begin, qint64* end)
{
    while (mStart < mReader.size()) {
        const qint64 start = mStart;
        qint64 position = start;
        qint64 found = -1;
        char before = '\n'; // a message begins a line
        while (found < 0) {
            qint64 n = 0;
            const char* data = mWindow.at(position, 1, &n);
            if (!data) {
                break; // the end, or the file shrank or cannot be read further
            }
            for (qint64 i = 0; i < n; ++i) {
                const void* hit = std::memchr(data + i, Separator, size_t(n - i));
                if (!hit) {
                    break;
                }
                i = static_cast<const char*>(hit) - data;
                if ((i > 0 ? data[i - 1] : before) == '\n') {
                    found = position + i;
                    break;
                }
            }
            before = data[n - 1];
            position += n;
        }
        if (found < 0) {
            mStart = mReader.size();
            *end = std::min(position, mReader.size());
        } else {
            mStart = found + 1;
            *end = found;
        }
        *begin = start;
        if (*end > start) {
            return true;
        }
    }
    return false;
}

bool parsePmailHierarchy(const QByteArray& data, QList<PmailFolderRow>* rows, int* badLine)
{
    int lineNumber = 0;
    qsizetype at = 0;
    while (at < data.size()) {
        qsizetype lf = data.indexOf('\n', at);
        if (lf < 0) {
            lf = data.size();
        }
        QByteArray line = data.mid(at, lf - at);
        at = lf + 1;
        ++lineNumber;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QStringList parts = columns(QString::fromLatin1(line));
        if (parts.size() > 5) {
            if (badLine) {
                *badLine = lineNumber;
            }
            return false;
        }
        PmailFolderRow row;
        QString* fields[] = {&row.kind, &row.subKind, &row.id, &row.parentId, &row.name};
        for (qsizetype i = 0; i < parts.size(); ++i) {
            *fields[i] = parts.at(i);
        }
        rows->append(row);
    }
    return true;
}

QString pmailFolderPath(const QList<PmailFolderRow>& rows, const QString& id, bool* traced)
{
    QHash<QString, qsizetype> byId;
    for (qsizetype i = rows.size() - 1; i >= 0; --i) { // so that the first row of an id wins
        byId.insert(rows.at(i).id, i);
    }
    QString path;
    QSet<qsizetype> seen;
    QString key = id;
    bool complete = false;
    for (;;) {
        const auto found = byId.constFind(key);
        if (found == byId.constEnd() || seen.contains(found.value())) {
            break; // missing, or a loop
        }
        seen.insert(found.value());
        const PmailFolderRow& row = rows.at(found.value());
        if (row.isTop()) {
            complete = true;
            break;
        }
        path.prepend(oeSafeFolderName(row.name) + QLatin1Char('/'));
        key = row.parentId;
    }
    if (traced) {
        *traced = complete;
    }
    return path;
}

} // namespace Ferry
