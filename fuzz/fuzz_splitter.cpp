// Fuzz target: the one cutting engine of every mbox-like source, with the policy of
// each mail program that uses it, over arbitrary bytes read in reads of arbitrary
// sizes, perhaps failing part way. The first input byte picks the policy and how the
// source reads; the rest is the mailbox.
//
// Checked whatever the input: the cut ends, hands out no more bytes than it read, and
// keeps what its policy promises. A mailbox whose separators open the messages comes
// back whole when the messages are put together again; with the separators dropped,
// every message is a run of the source, in order; form-feed exports come back when
// the messages are joined by form feeds (with their line ends made line feeds).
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
    Mbox,     // mbox files, Pegasus Mail's .mbx: separators dropped
    Mozilla,  // Thunderbird, Evolution, OS X Mail: separators open the messages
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
    case Mbox:
        break;
    case Mozilla:
        policy.separator = MailboxSplitter::Separator::OpensNextMessage;
        break;
    case Opera:
        policy.separator = MailboxSplitter::Separator::OpensNextMessage;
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
    }
    return policy;
}

QByteArray lineFeedsOnly(QByteArray text)
{
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const int kind = data[0] % Kinds;
    // Reads of 1 to 64 bytes, or large ones; and now and then a failing read.
    const qint64 step = (data[0] / Kinds) % 8 == 0 ? (1 << 20) : 1 + (data[0] / Kinds) % 64;
    const bool fails = (data[0] & 0x80) != 0;
    const QByteArray mailbox(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    const qint64 failAt = fails ? mailbox.size() / 2 : -1;
    const QByteArray readable = fails ? mailbox.left(failAt) : mailbox;

    TrickleDevice source(mailbox, step, failAt);
    MailboxSplitter splitter(&source, policyOf(kind));
    QList<QByteArray> messages;
    qint64 written = 0;
    while (!splitter.atEnd()) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        const qint64 n = splitter.writeNextMessage(&out);
        if (n != out.data().size() || messages.size() > mailbox.size() + 1) {
            std::abort();
        }
        written += n;
        messages << out.data();
    }
    if (splitter.readFailed() != fails || splitter.position() != readable.size() || written > readable.size()) {
        std::abort();
    }
    // What the policy promises of the messages, whole or as far as the source was read.
    switch (kind) {
    case Mozilla:
        if (messages.join() != readable) {
            std::abort();
        }
        break;
    case Mbox: {
        qsizetype at = 0;
        for (const QByteArray& m : std::as_const(messages)) {
            const qsizetype found = readable.indexOf(m, at);
            if (found < 0) {
                std::abort();
            }
            at = found + m.size();
        }
        break;
    }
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
