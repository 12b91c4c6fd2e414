// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "emlx_p.h"

#include <QXmlStreamReader>

namespace Ferry::Emlx {

namespace {

// A property list of a message's state is small; one far larger is no such list.
constexpr qint64 MaxPropertyListSize = 1024 * 1024;

// One flag bit, by its position, and the change it makes to a status. Each row touches only its
// own part of the status, so rows can be applied one after another.
struct FlagRow {
    int bit;
    void (*apply)(MessageStatus& status);
};

// Flagged and draft are kept as keywords and are added to those already there, so flags of 80
// (bits 4 and 6) give both. Bits without a row are ignored.
const FlagRow FlagTable[] = {
    {0, [](MessageStatus& s) { s.setRead(true); }},
    {1, [](MessageStatus& s) { s.setDeleted(true); }},
    {2, [](MessageStatus& s) { s.setReplied(true); }},
    {4, [](MessageStatus& s) { s.setKeywords(s.keywords() + QSet<QByteArray>{QByteArrayLiteral("\\Flagged")}); }},
    {6, [](MessageStatus& s) { s.setKeywords(s.keywords() + QSet<QByteArray>{QByteArrayLiteral("\\Draft")}); }},
    {8, [](MessageStatus& s) { s.setForwarded(true); }},
};

// The top dictionary's "flags" and "date-received"; others are skipped, nested ones
// too.
void readPropertyList(const QByteArray& xml, Layout* layout)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    QString key;
    // Broken XML ends the loop without an error to the caller; values read before the break stay
    // in the layout.
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("dict") || name == QLatin1String("array")) {
                ++depth;
                // The container is itself the value of the pending key, so that key must not pass
                // to the next value.
                key.clear();
                continue;
            }
            // Depth 1 is the top dictionary; the wrapper around it and the contents of nested
            // containers are passed over.
            if (depth != 1) {
                continue;
            }
            if (name == QLatin1String("key")) {
                // Reads past the closing tag too, so the end elements seen below are never those
                // of a key or a value read here.
                key = reader.readElementText();
                continue;
            }
            const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
            if (key == QLatin1String("flags") && name == QLatin1String("integer")) {
                bool ok = false;
                const qulonglong flags = text.trimmed().toULongLong(&ok);
                if (ok) {
                    layout->flags = flags;
                }
            } else if (key == QLatin1String("date-received")
                       && (name == QLatin1String("integer") || name == QLatin1String("real"))) {
                bool ok = false;
                const double seconds = text.trimmed().toDouble(&ok);
                // The range is checked before the conversion to an integer, which also keeps out
                // infinities and NaN; a value outside it leaves `received` as it was.
                if (ok && seconds > 0 && seconds < 253402300800.0) {
                    layout->received = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
                }
            }
            key.clear();
        } else if (reader.isEndElement()) {
            const QStringView name = reader.name();
            if (name == QLatin1String("dict") || name == QLatin1String("array")) {
                --depth;
            }
        }
    }
}

} // namespace

// For a file starting "5\nhello", the newline is at 1, the message begins at 2 with a size of 5,
// and the property list is looked for from 7 on.
bool readLayout(const QByteArray& head, qint64 size, const std::function<QByteArray(qint64, qint64)>& readAt,
                Layout* layout)
{
    *layout = Layout();
    const qsizetype newline = head.indexOf('\n');
    if (newline < 0 || newline > 64) {
        return false;
    }
    bool ok = false;
    const qint64 count = head.left(newline).trimmed().toLongLong(&ok);
    layout->messageOffset = newline + 1;
    // Compared by subtraction, so a huge count cannot overflow a sum of offset and count.
    if (!ok || count < 0 || count > size - layout->messageOffset) {
        return false;
    }
    layout->messageSize = count;
    const qint64 at = layout->messageOffset + count;
    const qint64 rest = size - at;
    // With no list, or one too large, the flags stay 0 and the date invalid, and the call still
    // succeeds.
    if (rest > 0 && rest <= MaxPropertyListSize) {
        readPropertyList(at + rest <= head.size() ? head.mid(at, rest) : readAt(at, rest), layout);
    }
    return true;
}

// Flags of 5 have bits 0 and 2 set and give read and replied.
MessageStatus statusOf(quint64 flags)
{
    MessageStatus status;
    for (const FlagRow& row : FlagTable) {
        if (flags & (quint64(1) << row.bit)) {
            row.apply(status);
        }
    }
    return status;
}

MessageMetadata metadataOf(const Layout& layout)
{
    MessageMetadata m;
    m.status = statusOf(layout.flags);
    // Set even when the flags are 0, so that an unread message counts as having a recorded state.
    m.statusRecorded = true;
    m.received = layout.received;
    return m;
}

} // namespace Ferry::Emlx
