// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses untrusted input: mark files and folder lists of MH mail folders. Every word
// is read through the bounds-checked reader, and nothing read can make the table
// grow beyond the messages that the folder holds.

#include "sylpheedmarks_p.h"

#include "binaryreader.h"
#include "messageflags.h"
#include "messagestatus.h"

#include <QIODevice>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>

namespace Ferry {

namespace {

// Versions are small numbers; a word with its upper half set was written in the
// other byte order, or is no mark file at all.
constexpr quint32 VersionLimit = 0x10000;
constexpr qint64 RecordSize = 8;
constexpr qint64 StopEvery = 4096;

struct FlagRow {
    quint32 bit;
    void (*set)(MessageStatus& status);
};

// Bits 0x01 (new) and 0x02 (unread) keep a message unread; see statusFromMarkFlags.
// 0x04 is the mark the user puts on a message, the store's "\Flagged".
constexpr FlagRow FlagTable[] = {
    {0x04, [](MessageStatus& status) { status.addKeyword(Cellar::MessageFlags::Flagged); }},
    {0x08, [](MessageStatus& status) { status.setDeleted(true); }},
    {0x10, [](MessageStatus& status) { status.setReplied(true); }},
    {0x20, [](MessageStatus& status) { status.setForwarded(true); }},
};
constexpr quint32 UnseenBits = 0x01 | 0x02;

} // namespace

MarkFileReport readMarkFile(BinaryReader& reader, QHash<quint32, quint32>* flags,
                            const std::function<bool(quint32)>& wanted, const std::function<bool()>& shouldStop)
{
    MarkFileReport report;
    if (reader.size() < 4) {
        report.kind = MarkFileReport::Kind::TooShort;
        return report;
    }
    const quint32 version = reader.u32At(0);
    if (version >= VersionLimit) {
        if (qbswap(version) >= VersionLimit) {
            report.kind = MarkFileReport::Kind::Unknown;
            return report;
        }
        report.byteSwapped = true;
    }
    const qint64 end = reader.size();
    qint64 position = 4;
    for (; position + RecordSize <= end; position += RecordSize) {
        if (shouldStop && report.records % StopEvery == 0 && shouldStop()) {
            report.stopped = true;
            return report;
        }
        quint32 number = reader.u32At(position);
        quint32 value = reader.u32At(position + 4);
        if (report.byteSwapped) {
            number = qbswap(number);
            value = qbswap(value);
        }
        ++report.records;
        if (!wanted || wanted(number)) {
            flags->insert(number, value);
        }
    }
    report.truncated = position < end;
    return report;
}

MessageStatus statusFromMarkFlags(quint32 flags)
{
    MessageStatus status;
    status.setRead((flags & UnseenBits) == 0);
    for (const FlagRow& row : FlagTable) {
        if (flags & row.bit) {
            row.set(status);
        }
    }
    return status;
}

qint64 mhMessageNumber(const QString& name)
{
    if (name.isEmpty() || name.size() > 10 || (name.size() > 1 && name.at(0) == QLatin1Char('0'))) {
        return -1;
    }
    qint64 number = 0;
    for (const QChar c : name) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
        number = number * 10 + (c.unicode() - '0');
    }
    return number <= 0xffffffffLL ? number : -1;
}

bool isMhMessageName(const QString& name)
{
    return !name.isEmpty()
        && std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

bool readFolderListMhPath(QIODevice* device, QString* path, QString* error)
{
    QXmlStreamReader xml(device);
    bool found = false;
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Only the root's own children name mailboxes; deeper "folder" elements
            // are folders inside a mailbox.
            if (depth == 2 && !found && xml.name() == QLatin1String("folder")
                && xml.attributes().value(QLatin1String("type")) == QLatin1String("mh")) {
                found = true;
                *path = xml.attributes().value(QLatin1String("path")).toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (xml.hasError()) {
        if (error) {
            *error = QStringLiteral("line %1, col %2: %3")
                         .arg(xml.lineNumber())
                         .arg(xml.columnNumber())
                         .arg(xml.errorString());
        }
        path->clear();
        return false;
    }
    return found;
}

} // namespace Ferry
