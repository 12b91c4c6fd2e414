// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "recordtext_p.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace Ferry {

namespace {

// Builds the JSON lines of message records by hand, and writes such lines to a file in whole
// batches. The RecordText constructor renders a record once into the bytes before the folder's
// value and the bytes after it, so appendLine() only has to put an escaped folder between them,
// and one RecordText can serve several folders. The helpers append to a caller's buffer and lead
// each key with a comma, which the constructor turns into the opening brace for the first key.
// LineBuffer is separate: callers append whole lines to pending(), and flush() writes them at an
// offset it tracks itself, so attach() has to come first.
const char* outcomeName(MessageRecord::Outcome outcome)
{
    switch (outcome) {
    case MessageRecord::Outcome::Imported:
        return "imported";
    case MessageRecord::Outcome::Duplicate:
        return "duplicate";
    case MessageRecord::Outcome::Empty:
        return "empty";
    case MessageRecord::Outcome::NotAttempted:
        return "not_attempted";
    case MessageRecord::Outcome::Failed:
        // Failed shares the return after the switch, which also serves a value that matches none
        // of the cases.
        break;
    }
    return "failed";
}

// Each field is written as `,"name":value`; the first one's comma is dropped at the end.
void key(QByteArray& out, const char* name)
{
    out += ",\"";
    out += name;
    out += "\":";
}

// An empty string and a null one both become null, so a reader cannot tell them apart.
void textOrNull(QByteArray& out, const QString& text)
{
    if (text.isEmpty()) {
        out += "null";
    } else {
        RecordText::appendString(out, text);
    }
}

// `none` is the value that stands for "not known". It is -1 for places and sizes, where 0 is a
// real value, and the constructor passes 0 for duplicate_of.
void numberOrNull(QByteArray& out, qint64 n, qint64 none = -1)
{
    if (n == none) {
        out += "null";
    } else {
        out += QByteArray::number(n);
    }
}

void boolean(QByteArray& out, bool value)
{
    out += value ? "true" : "false";
}

// As Qt::ISODate writes a time in UTC, quoted.
void date(QByteArray& out, const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    // The fixed format below fits years of exactly four digits; other years are left to Qt's own
    // formatting.
    if (day.year() < 1000 || day.year() > 9999) {
        RecordText::appendString(out, utc.toString(Qt::ISODate));
        return;
    }
    // The text takes 22 characters, quotes included, and a terminating NUL.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02dZ\"", day.year(), day.month(),
                                day.day(), time.hour(), time.minute(), time.second());
    out.append(text, n);
}

} // namespace

// Works on the UTF-8 bytes and copies each stretch that needs no escape in one append. For a"b it
// appends a, then the escaped quote, and the b goes out with the append after the loop.
void RecordText::appendString(QByteArray& out, const QString& text)
{
    static const char Hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    for (const char* c = run; c != end; ++c) {
        const uchar u = uchar(*c);
        // Bytes from 0x80 up pass here too, so characters beyond ASCII stay as plain UTF-8.
        if (u >= 0x20 && u != '"' && u != '\\') {
            continue;
        }
        out.append(run, c - run);
        run = c + 1;
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            const char escaped[] = {'\\', 'u', '0', '0', Hex[u >> 4], Hex[u & 0xF]};
            out.append(escaped, sizeof escaped);
            break;
        }
        }
    }
    out.append(run, end - run);
    out += '"';
}

// The keys must stay in order of name by hand, since nothing here sorts them. A new field goes to
// its sorted place, in mHead when it sorts before "folder" and in mTail when after.
RecordText::RecordText(const MessageRecord& r)
{
    QByteArray& h = mHead;
    h.reserve(256);
    key(h, "date");
    if (r.date.isValid()) {
        date(h, r.date);
    } else {
        h += "null";
    }
    key(h, "duplicate_of");
    numberOrNull(h, r.duplicateOf, 0);
    key(h, "duplicate_of_stored");
    textOrNull(h, r.duplicateOfStored);
    key(h, "entry");
    textOrNull(h, r.place.entry);
    key(h, "flags");
    h += '[';
    if (!r.flags.isEmpty()) {
        // Sorted by bytes, so that the line does not depend on the order in which the record
        // yields its flags.
        QList<QByteArray> flags(r.flags.cbegin(), r.flags.cend());
        std::sort(flags.begin(), flags.end());
        for (qsizetype i = 0; i < flags.size(); ++i) {
            if (i > 0) {
                h += ',';
            }
            appendString(h, QString::fromUtf8(flags.at(i)));
        }
    }
    h += ']';
    key(h, "folder");
    // Overwrites the comma that key() put before "date", the first key.
    h[0] = '{';

    QByteArray& t = mTail;
    t.reserve(384);
    key(t, "length");
    numberOrNull(t, r.place.length);
    key(t, "message_id");
    textOrNull(t, r.messageId);
    key(t, "n");
    t += QByteArray::number(r.number);
    key(t, "offset");
    numberOrNull(t, r.place.offset);
    key(t, "outcome");
    t += '"';
    t += outcomeName(r.outcome);
    t += '"';
    key(t, "reason");
    textOrNull(t, r.reason);
    // RunJournal::find() counts records by searching for these exact bytes, so the spacing matters
    // here.
    t += ",\"record\":\"message\"";
    key(t, "resumed");
    boolean(t, r.resumed);
    key(t, "sha256");
    if (r.sha256.isEmpty()) {
        t += "null";
    } else {
        t += '"';
        t += r.sha256.toHex();
        t += '"';
    }
    key(t, "size");
    numberOrNull(t, r.size);
    key(t, "source");
    appendString(t, r.place.source);
    key(t, "store_failure");
    boolean(t, r.storeFailure);
    key(t, "stored_as");
    textOrNull(t, r.storedAs);
    t += "}\n";
}

void RecordText::appendLine(QByteArray& out, const QString& folder) const
{
    out += mHead;
    appendString(out, folder);
    out += mTail;
}

QByteArray RecordText::line(const QString& folder) const
{
    QByteArray out;
    appendLine(out, folder);
    return out;
}

// Names the place by offset when there is one (0 counts) and by entry otherwise, the same choice
// RunJournal::earlier() makes when it compares places.
void RecordText::appendStoringLine(QByteArray& out, const MessageRecord& r)
{
    // By name, as QJsonObject orders them.
    out += '{';
    if (r.place.offset < 0) {
        out += "\"entry\":";
        appendString(out, r.place.entry);
        out += ',';
    }
    out += "\"folder\":";
    appendString(out, r.folder);
    if (r.place.offset >= 0) {
        out += ",\"offset\":";
        out += QByteArray::number(r.place.offset);
    }
    out += ",\"size\":";
    out += QByteArray::number(r.size);
    out += ",\"source\":";
    appendString(out, r.place.source);
    out += ",\"storing\":";
    out += QByteArray::number(r.number);
    out += "}\n";
}

// `offset` must be the end of the last whole line, since writing starts there whatever the file
// position of `fd` is. Lines still pending are dropped, not carried over to the new file.
void LineBuffer::attach(int fd, qint64 offset)
{
    mFd = fd;
    mOffset = offset;
    mPending.clear();
}

// Drops what is pending, so flush() has to come first if those lines matter.
void LineBuffer::detach()
{
    mFd = -1;
    mPending.clear();
}

bool LineBuffer::flush(int* err)
{
    if (mPending.isEmpty() || mFd < 0) {
        return true;
    }
    qsizetype done = 0;
    // A write may take only a part. With 300 bytes pending at offset 1000 and 200 taken, the next
    // call writes the last 100 at 1200.
    while (done < mPending.size()) {
        const ssize_t n = ::pwrite(mFd, mPending.constData() + done, size_t(mPending.size() - done), off_t(mOffset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno, so it is reported as a full disk. The error is saved
        // before ftruncate() can change errno.
        if (n <= 0) {
            *err = n < 0 ? errno : ENOSPC;
            // Nothing of a line left half written: the file ends where it did.
            if (done > 0 && ::ftruncate(mFd, off_t(mOffset)) != 0) {
                mOffset += done;
            }
            mPending.truncate(0);
            return false;
        }
        done += n;
    }
    mOffset += done;
    mPending.truncate(0); // the memory is kept for the next lines
    return true;
}

} // namespace Ferry
