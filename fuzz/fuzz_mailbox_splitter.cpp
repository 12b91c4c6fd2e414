// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Fuzz target: the mailbox splitter, the one cutting engine of every mbox-like source,
// with the policy of each mail program that uses it, over arbitrary bytes read in
// reads of arbitrary sizes, perhaps failing half way. The first input byte picks the
// policy and how the source reads; the rest is the mailbox.
//
// Checked whatever the input: the cut ends, cuts every byte it read once, hands out no
// more bytes than it read, and keeps what its policy promises. With separator lines,
// every message is a run of the source, and what lies between two messages is what
// the format puts there: an empty line at most, and a line beginning "From " (and
// after the last message an empty line at most). Form-feed
// exports come back when the messages are joined by form feeds (with their line ends
// made line feeds where the policy says so).
#include "mailboxsplitter.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using Ferry::MailboxSplitter;

namespace {

// A source that gives at most `step` bytes per read and, with `failAt` >= 0, fails
// once that many bytes were read: a slow pipe, a disk that breaks.
class TrickleDevice : public QIODevice
{
public:
    TrickleDevice(const QByteArray& data, qint64 step, qint64 failAt)
        : mData(data)
        , mStep(step)
        , mFailAt(failAt)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return mData.size(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        if (mFailAt >= 0 && mAt >= mFailAt) {
            return -1;
        }
        qint64 n = std::min({max, mStep, qint64(mData.size()) - mAt});
        if (mFailAt >= 0) {
            n = std::min(n, mFailAt - mAt);
        }
        std::memcpy(out, mData.constData() + mAt, size_t(n));
        mAt += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray mData;
    const qint64 mStep;
    const qint64 mFailAt;
    qint64 mAt = 0;
};

enum PolicyKind {
    Mbox,     // mbox files, the Mozilla family, Evolution, OS X Mail, Pegasus Mail's .mbx
    Opera,    // Opera: its own header lines left out, the line after the separator kept
    Mailman,  // list archives: the first line rewritten
    Notes,    // Lotus Notes exports: form feeds, CR LF made LF
    FormFeed, // form feeds alone
    Kinds
};

MailboxSplitter::Policy policyOf(int kind)
{
    MailboxSplitter::Policy policy;
    switch (kind) {
    case Opera:
        policy.dropLine = [](const char* data, qint64 length) {
            return length >= 8 && std::memcmp(data, "X-Opera-", 8) == 0;
        };
        policy.keepFirstLineRead = true;
        break;
    case Mailman:
        policy.rewriteFirstLine = [](QByteArray& line) {
            line.replace(" at ", "@");
            if (line.startsWith("X")) {
                line.clear();
            }
        };
        break;
    case Notes:
        policy.separator = MailboxSplitter::Separator::FormFeed;
        policy.lineFeedsOnly = true;
        break;
    case FormFeed:
        policy.separator = MailboxSplitter::Separator::FormFeed;
        break;
    default:
        break;
    }
    return policy;
}

QByteArray lineFeedsOnly(QByteArray text)
{
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// The length of what the mbox format puts between two messages, at `at` in `text`
// (up to `end`): an empty line at most, then one line beginning "From " (after a
// byte-order mark at the very start of the source). 0 when there is none.
qsizetype gapAt(const QByteArray& text, qsizetype at, qsizetype end)
{
    qsizetype i = at;
    if (text.mid(i, 2) == "\r\n") {
        i += 2;
    } else if (i < end && text.at(i) == '\n') {
        i += 1;
    }
    if (i == 0 && text.startsWith("\xEF\xBB\xBF")) {
        i += 3;
    }
    if (i + 5 > end || std::memcmp(text.constData() + i, "From ", 5) != 0) {
        return 0;
    }
    const qsizetype newline = text.indexOf('\n', i);
    return (newline < 0 || newline >= end ? end : newline + 1) - at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const int kind = data[0] % Kinds;
    // Reads of 1 to 63 bytes, or large ones; and now and then a failing read.
    const int steps = (data[0] & 0x7f) / Kinds;
    const qint64 step = steps % 8 == 0 ? (1 << 20) : 1 + steps % 63;
    const bool fails = (data[0] & 0x80) != 0;
    const QByteArray mailbox(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    const qint64 failAt = fails ? mailbox.size() / 2 : -1;
    const QByteArray readable = fails ? mailbox.left(failAt) : mailbox;

    TrickleDevice source(mailbox, step, failAt);
    MailboxSplitter splitter(&source, policyOf(kind));
    QList<QByteArray> messages;
    // Where each message's turn began and ended in the source.
    QList<qint64> starts;
    QList<qint64> ends;
    qint64 written = 0;
    while (!splitter.atEnd()) {
        starts << splitter.position();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        const qint64 n = splitter.writeNextMessage(&out);
        ends << splitter.position();
        if (n != out.data().size() || messages.size() > mailbox.size() + 1 || ends.last() < starts.last()) {
            std::abort();
        }
        written += n;
        messages << out.data();
    }
    if (splitter.readFailed() != fails || splitter.position() != readable.size() || written > readable.size()) {
        std::abort();
    }
    switch (kind) {
    case Mbox:
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const QByteArray& m = messages.at(i);
            const qsizetype s = starts.at(i);
            const qsizetype e = ends.at(i);
            // The message, after a separator where its turn begins with one, then
            // nothing but the separator that ended it (or, at the end of the source,
            // the empty line mbox writers put after the last message).
            auto fits = [&](qsizetype at) {
                const qsizetype after = at + m.size();
                const QByteArray tail = readable.mid(after, e - after);
                return after <= e && readable.mid(at, m.size()) == m
                    && (tail.isEmpty() || gapAt(readable, after, e) == e - after
                        || (e == readable.size() && (tail == "\n" || tail == "\r\n")));
            };
            const qsizetype gap = gapAt(readable, s, e);
            if (!fits(s) && !(gap > 0 && fits(s + gap))) {
                std::abort();
            }
        }
        break;
    case FormFeed:
    case Notes: {
        QList<QByteArray> parts = readable.split('\f');
        if (readable.isEmpty()) {
            parts.clear();
        }
        if (kind == Notes) {
            for (QByteArray& p : parts) {
                p = lineFeedsOnly(p);
            }
        }
        // A form feed at the very end leaves no message after it.
        if (!parts.isEmpty() && readable.endsWith('\f')) {
            parts.removeLast();
        }
        if (messages != parts) {
            std::abort();
        }
        break;
    }
    default:
        break;
    }
    return 0;
}
