// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

// Files for the archive layer's tests: whole files read and written, and gzip files
// written member by member with zlib.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <zlib.h>

inline QByteArray readFile(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Writes each part as one gzip member; gzopen in append mode starts a new member.
// `level` "0" writes stored blocks, in which a byte changed still decodes and only
// the member's trailer tells.
inline bool writeGzip(const QString& fileName, const QList<QByteArray>& members, const char* level = "")
{
    bool first = true;
    for (const QByteArray& member : members) {
        const QByteArray mode = QByteArray(first ? "wb" : "ab") + level;
        gzFile gz = gzopen(QFile::encodeName(fileName).constData(), mode.constData());
        if (!gz) {
            return false;
        }
        first = false;
        if (!member.isEmpty() && gzwrite(gz, member.constData(), unsigned(member.size())) != member.size()) {
            gzclose(gz);
            return false;
        }
        if (gzclose(gz) != Z_OK) {
            return false;
        }
    }
    return true;
}
