// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArrayView>
#include <QDateTime>

namespace TarnMime {
class Message;
}

namespace Ferry {

// When a message was received: what its file in the store is dated by, so that mail
// readers sort and show it where it belongs (a maildir reader takes a message file's
// modification time as its arrival, an IMAP server as its internal date).
//
// The dates are tried in this order, and the first that is plausible is taken:
//   1. the source's own record of the arrival: an mbox separator line's date, an
//      index record's received time, an archive entry's time, or the time of the
//      file that holds the message alone (a maildir, MH or plain message file);
//   2. the date of the newest "Received" field (the topmost that gives one);
//   3. the "Date" field;
//   4. the time of the source file that held the message among others (an mbox).
// A date is plausible when it lies neither before 1980 nor more than a day after
// `now`: an unset clock, a zero field or a typing error in a header falls through to
// the next.
namespace ReceivedDate {

bool isPlausible(const QDateTime& date, const QDateTime& now);

// The date by the order above; `headers` (may be null: no header block to ask) is the
// parsed header block. Invalid when none of them is plausible: the store then dates
// the message by the import.
QDateTime decide(const QDateTime& record, const TarnMime::Message* headers, const QDateTime& sourceFile,
                 const QDateTime& now = QDateTime::currentDateTimeUtc());

// The date of an mbox separator line ("From sender Tue Jan  1 10:00:00 2002", its
// LF or CR LF included or not). A writer puts its local time there, usually without
// a zone, and it is read as this machine's local time then. Invalid when the line
// holds no date.
QDateTime ofSeparatorLine(QByteArrayView line);

// The modification time of the open file `fd`; invalid when it cannot be had.
QDateTime ofFile(int fd);

} // namespace ReceivedDate
} // namespace Ferry
