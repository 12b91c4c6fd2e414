// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Parses untrusted input: the message files of Apple Mail (.emlx).

#include "messagestatus.h"

#include <QByteArray>
#include <QDateTime>

#include <functional>

namespace Ferry::Emlx {

// What an .emlx file holds besides the message. The file is a line with the byte
// count of the message, the message itself (LF line ends), then an XML property
// list of the message's state: "flags", an integer whose bits say read (0), deleted
// (1), answered (2), flagged (4), draft (6) and forwarded (8), and "date-received",
// seconds since 1970.
struct Layout {
    qint64 messageOffset = 0; // where the message begins
    qint64 messageSize = 0;
    quint64 flags = 0;
    QDateTime received; // invalid when the list has none
};

// The layout of an .emlx file of `size` bytes whose first bytes are `head` (all of
// them for a small file); `readAt(offset, length)` reads what lies past `head`. False
// when the first line is no byte count or the count goes past the end of the file;
// a missing or broken property list is no failure: the message is still whole.
bool readLayout(const QByteArray& head, qint64 size, const std::function<QByteArray(qint64, qint64)>& readAt,
                Layout* layout);

// The state the flags give.
MessageStatus statusOf(quint64 flags);
// The state and the date received, as the message's own record.
MessageMetadata metadataOf(const Layout& layout);

} // namespace Ferry::Emlx
