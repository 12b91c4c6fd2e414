// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "tarnmime_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

namespace TarnMime {

// One header field of a parsed message, as a small value: the field name as it was
// written and its raw value (everything after the colon, folding and line end included).
class TARNMIME_EXPORT Header
{
public:
    Header() = default;
    Header(const QByteArray& type, const QByteArray& rawValue);

    // The field name as written in the message ("Message-ID", "message-id", ...).
    QByteArray type() const { return mType; }
    // The value exactly as it stands in the message, after the colon.
    QByteArray rawValue() const { return mRawValue; }

    // The text form: unfolded, RFC 2047 encoded words decoded, surrounding white space
    // removed. For identifier fields (Message-ID, Content-ID) it is the bare identifier
    // without angle brackets, so "<a@b>", "a@b" and a folded "<a@b>" give the same text.
    QString asUnicodeString() const;
    // True when the text form is empty (a field that is present but blank).
    bool isEmpty() const;
    // The date the field gives (parseDate): for a "Received" field the date after its
    // last ";", for any other field its whole value. Nothing when it reads as no date.
    std::optional<QDateTime> date() const;

private:
    QByteArray mType;
    QByteArray mRawValue;
};

// A date as mail writes it, read by GMime: the form of RFC 5322 and the older and
// broken ones that mail programs write (asctime's, as in mbox separator lines, a zone
// after the year or none, two-digit years, comments). The moment it names, in UTC;
// nothing when the text holds no date. A text that names no zone reads as UTC, and
// `zoneGiven` (may be null) says false then, so that a caller can take the writer's
// local time instead.
TARNMIME_EXPORT std::optional<QDateTime> parseDate(QByteArrayView text, bool* zoneGiven = nullptr);

} // namespace TarnMime
