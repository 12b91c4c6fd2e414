// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "mailboxsplitter.h"

#include <QBuffer>
#include <QTest>

using namespace Ferry;

namespace {

// Bytes read forward only, as from a pipe, or as from a file.
class PipeDevice : public QIODevice
{
public:
    // The bytes are borrowed, not copied: they have to outlive the device. The flag changes what
    // the device claims to be; both kinds deliver their bytes through the same readData().
    PipeDevice(const QByteArray* bytes, bool sequential)
        : mBytes(bytes)
        , mSequential(sequential)
    {
    }
    bool isSequential() const override { return mSequential; }

protected:
    // Delivers from its own offset, so the bytes come out once and in order. At the end n is 0,
    // and that is how a reader learns of it, since size() and atEnd() are not overridden for
    // either kind.
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Short reads, as a pipe gives them.
        const qint64 n = std::min<qint64>({maxSize, mBytes->size() - mOffset, 1000});
        memcpy(data, mBytes->constData() + mOffset, size_t(n));
        mOffset += n;
        return n;
    }
    // The device is read-only: a write reports failure.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray* mBytes;
    bool mSequential;
    qint64 mOffset = 0;
};

// Every message the splitter cuts, each checked against the count it returns; the
// separator line before each goes to `separators` when given.
QList<QByteArray> splitAll(MailboxSplitter& splitter, QList<QByteArray>* separators = nullptr)
{
    QList<QByteArray> got;
    // The limit of 100 keeps a splitter that never reaches its end from hanging the test; the list
    // then differs from the expected one.
    while (!splitter.atEnd() && got.size() < 100) {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        // A wrong count is reported through the result: this one text matches none of the expected
        // lists, so the caller's comparison fails and shows it.
        if (splitter.writeNextMessage(&out) != bytes.size()) {
            return {"count differs from bytes written"};
        }
        got << bytes;
        if (separators) {
            *separators << splitter.separatorLine();
        }
    }
    return got;
}

// The same messages from a pipe as from a file: the source is only read forward.
void compareSplit(const QByteArray& input, const QList<QByteArray>& messages,
                  const MailboxSplitter::Policy& policy = MailboxSplitter::Policy{})
{
    for (const bool sequential : {false, true}) {
        // A new device for each round, because the first splitter has used up the bytes of the
        // previous one.
        PipeDevice source(&input, sequential);
        QVERIFY(source.open(QIODevice::ReadOnly));
        MailboxSplitter splitter(&source, policy);
        QCOMPARE(splitAll(splitter), messages);
        // The whole input has to be consumed, including bytes that are in no message, such as
        // separator lines and the empty lines before them.
        QCOMPARE(splitter.position(), qint64(input.size()));
        QVERIFY(!splitter.readFailed());
    }
}

// Begins with the space after the sender and ends with the line end, so it can be appended to any
// sender: 26 bytes in all.
const QByteArray Date = " Mon Jan  1 00:00:00 2001\n";

// Builds a complete separator line. For "a@b" that is 5 + 3 + 26 = 34 bytes, a size the tests on
// cut-off sources count with.
QByteArray separator(const QByteArray& sender)
{
    return "From " + sender + Date;
}

} // namespace

class MailboxSplitterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lines that separate messages, as mbox writers write them, and body lines that only
    // look like them. `next` is the line after the one tested.
    void separatorLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<bool>("separator");
        // Many rows pass this as the next line where the tested line has no date, because such a
        // line is judged by whether a header follows it.
        const QByteArray header = "From: a@b\n";
        // Real ones, from the sample mailboxes of tests/data/corpora.
        QTest::newRow("mbox1: two blanks before the date") << QByteArray("From foobar@nonexistent.net  Fri Dec 28 22:18:09 2001\n") << header << true;
        // A line with a valid date separates by itself; most dated rows further down show this by
        // leaving the next line empty.
        QTest::newRow("teaparty") << QByteArray("From hare@wonder.land Mon Jul 29 22:00:08 2002\n") << header << true;
        QTest::newRow("Netscape: sender -") << QByteArray("From - Mon Jun  3 12:50:27 1996\n") << header << true;
        // Without a date, the line after it decides: a short sender followed by a header line
        // separates.
        QTest::newRow("no date, then a header") << QByteArray("From - \n") << QByteArray("Return-Path: <>\n") << true;
        QTest::newRow("no date, no blank") << QByteArray("From -\n") << QByteArray("From: Jeffrey Stedfast <jeff@xamarin.com>\n") << true;
        QTest::newRow("no date, user at host") << QByteArray("From 1844347792267117879 at xxx\n") << QByteArray("MIME-Version: 1.0\n") << true;
        QTest::newRow("export id, no date") << QByteArray("From 1844347792267117879@xxx\n") << QByteArray("MIME-Version: 1.0\n") << true;
        QTest::newRow("unmunged body line") << QByteArray("From Russia with love\n") << QByteArray("\n") << false;
        // A header-like next line is not enough when several words follow "From ": they do not
        // form a sender.
        QTest::newRow("unmunged body line before a header-like line") << QByteArray("From Russia with love\n") << QByteArray("Year: 1963\n") << false;
        // What writers put there.
        QTest::newRow("web mail export: zone before the year") << QByteArray("From 1844347792267117879@xxx Fri Sep 26 17:18:40 +0000 2025\n") << QByteArray() << true;
        QTest::newRow("zone name before the year") << QByteArray("From a@b Mon Jan  1 00:00:00 PST 2001\n") << QByteArray() << true;
        // A zone may take two words between the time and the year, so the year cannot be looked
        // for at a fixed place.
        QTest::newRow("two zone words") << QByteArray("From a@b Mon Jan  1 00:00:00 MET DST 2001\n") << QByteArray() << true;
        QTest::newRow("zone after the year") << QByteArray("From a@b Mon Jan  1 00:00:00 2001 +0100\n") << QByteArray() << true;
        QTest::newRow("no seconds") << QByteArray("From a@b Mon Jan  1 00:00 2001\n") << QByteArray() << true;
        QTest::newRow("day with a zero, one space") << QByteArray("From ???@??? Mon Jan 01 00:00:00 2001\n") << QByteArray() << true;
        QTest::newRow("list archive: user at host") << QByteArray("From bob at example.com  Mon Jan  1 00:00:00 2001\n") << QByteArray() << true;
        QTest::newRow("daemon") << QByteArray("From MAILER-DAEMON Fri Jul  8 12:08:34 2011\n") << QByteArray() << true;
        // The sender may be missing altogether, in which case the date follows the two spaces
        // directly. Compare the bare "From " below, which has no date either and is refused.
        QTest::newRow("no sender") << QByteArray("From  Mon Jan  1 00:00:00 2001\n") << QByteArray() << true;
        // A quoted local part may contain a space, which must not be taken for the end of the
        // sender.
        QTest::newRow("quoted local part") << QByteArray("From \"john doe\"@example.com Mon Jan  1 00:00:00 2001\n") << QByteArray() << true;
        // "remote from" and a host name is the one kind of trailing text accepted in these rows;
        // other words after the date make the line body text.
        QTest::newRow("uucp") << QByteArray("From alice Mon Jan  1 00:00:00 2001 remote from wonderland\n") << QByteArray() << true;
        QTest::newRow("CR LF, no line end") << QByteArray("From a@b Mon Jan  1 00:00:00 2001\r\n") << QByteArray() << true;
        QTest::newRow("without a line end") << QByteArray("From a@b Mon Jan  1 00:00:00 2001") << QByteArray() << true;
        // Body text that begins "From ".
        QTest::newRow("prose") << QByteArray("From here on the body talks about From lines\n") << header << false;
        // The date is valid, but four words before it are not a sender, so a date alone does not
        // make a separator.
        QTest::newRow("prose with a date in it") << QByteArray("From the desk of Bob Mon Jan  1 00:00:00 2001\n") << QByteArray() << false;
        // This row and the next two differ only in what follows "From Bob": text and the end of
        // the source leave it a body line, a header makes it a separator.
        QTest::newRow("a name alone, then text") << QByteArray("From Bob\n") << QByteArray("thanks\n") << false;
        QTest::newRow("a name alone at the end") << QByteArray("From Bob\n") << QByteArray() << false;
        QTest::newRow("a name alone, then a header") << QByteArray("From Bob\n") << QByteArray("Subject: x\n") << true;
        QTest::newRow("no year") << QByteArray("From a@b Mon Jan  1 00:00:00\n") << QByteArray() << false;
        // The date is checked by value, not just by shape: 32 has two digits but is no day of a
        // month.
        QTest::newRow("day 32") << QByteArray("From a@b Mon Jan 32 00:00:00 2001\n") << QByteArray() << false;
        QTest::newRow("no month") << QByteArray("From a@b Mon Foo  1 00:00:00 2001\n") << QByteArray() << false;
        QTest::newRow("no time") << QByteArray("From a@b Mon Jan  1 noon 2001\n") << QByteArray() << false;
        QTest::newRow("words after the date") << QByteArray("From a@b Mon Jan  1 00:00:00 2001 and more\n") << QByteArray() << false;
        // "From:" is a header field. The separator needs a space right after the word, so neither
        // the colon here nor the tab below will do.
        QTest::newRow("header") << QByteArray("From: a@b Mon Jan  1 00:00:00 2001\n") << QByteArray() << false;
        QTest::newRow("quoted") << QByteArray(">From a@b Mon Jan  1 00:00:00 2001\n") << QByteArray() << false;
        QTest::newRow("lower case") << QByteArray("from a@b Mon Jan  1 00:00:00 2001\n") << QByteArray() << false;
        QTest::newRow("tab") << QByteArray("From\ta@b Mon Jan  1 00:00:00 2001\n") << QByteArray() << false;
        QTest::newRow("bare") << QByteArray("From \n") << header << false;
        QTest::newRow("short") << QByteArray("From\n") << header << false;
        // The length is given because the constructor would otherwise stop at the zero byte. The
        // comparison must not stop there either, or treat the byte as the letter it replaces.
        QTest::newRow("nul inside") << QByteArray("Fr\0m a@b Mon Jan  1 00:00:00 2001\n", 34) << QByteArray() << false;
        // 5 bytes, the zero byte and the 26 bytes of the date part make 32. A zero byte as the
        // sender is refused though the date is valid.
        QTest::newRow("nul in the sender") << QByteArray("From \0 Mon Jan  1 00:00:00 2001\n", 32) << QByteArray() << false;
    }

    void separatorLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, next);
        QFETCH(bool, separator);
        QCOMPARE(MailboxSplitter::isSeparator(line, next), separator);
        // A file that begins with it reads as a mailbox, also after a byte-order mark.
        QCOMPARE(MailboxSplitter::startsMailbox(line + next), separator);
        QCOMPARE(MailboxSplitter::startsMailbox("\xEF\xBB\xBF" + line + next), separator);
        // Only the very first line counts: with a text line before it, even a real separator does
        // not make the data a mailbox.
        QVERIFY(!MailboxSplitter::startsMailbox("x\n" + line + next));
    }

    void splitter_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<QByteArray>>("messages");
        const QByteArray a = separator("a@b");
        const QByteArray c = separator("c@d");
        // The empty line before a separator is removed, and so is one at the very end of the
        // source: both bodies lose their last line end.
        QTest::newRow("two, the empty line between them the format's")
            << QByteArray(a + "A: 1\n\nbody\n\n" + c + "B: 2\n\nbody\n\n")
            << QList<QByteArray>{"A: 1\n\nbody\n", "B: 2\n\nbody\n"};
        QTest::newRow("no empty line before a separator") << QByteArray(a + "A: 1\n\nx\n" + c + "B: 2\n")
                                                          << QList<QByteArray>{"A: 1\n\nx\n", "B: 2\n"};
        // Three empty lines follow the text. One is taken as the format's, so two stay in the
        // message.
        QTest::newRow("one empty line is the format's, the rest the message's")
            << QByteArray(a + "A: 1\n\nx\n\n\n\n" + c + "B: 2\n") << QList<QByteArray>{"A: 1\n\nx\n\n\n", "B: 2\n"};
        // None of these lines ends the message: they have no date and no header follows them, and
        // the last has a ">" in front. The empty line after "From me Mon" stays too, since no
        // separator follows it.
        QTest::newRow("body lines that only look like separators")
            << QByteArray(a + "A: 1\n\ntext\nFrom here on\nFrom me Mon\n\nFrom Bob\nthanks\n>From a@b" + Date + "\n")
            << QList<QByteArray>{"A: 1\n\ntext\nFrom here on\nFrom me Mon\n\nFrom Bob\nthanks\n>From a@b" + Date};
        QTest::newRow("separators without a date before a header")
            << QByteArray("From -\nA: 1\n\nx\nFrom -\nB: 2\n") << QList<QByteArray>{"A: 1\n\nx\n", "B: 2\n"};
        QTest::newRow("byte-order mark before the first separator") << QByteArray("\xEF\xBB\xBF" + a + "A: 1\n")
                                                                    << QList<QByteArray>{"A: 1\n"};
        // Text before the first separator is not lost; it becomes a message of its own.
        QTest::newRow("text before the first") << QByteArray("junk\n" + a + "x\n") << QList<QByteArray>{"junk\n", "x\n"};
        // A message skips one separator at its start and ends at the next. Here the first line is
        // skipped and the second ends an empty message.
        QTest::newRow("two at the start") << QByteArray(a + c + "x\n") << QList<QByteArray>{"", "x\n"};
        // The first of the two ends the message before it. The second is skipped at the start of
        // the next message, so no empty message appears.
        QTest::newRow("two later") << QByteArray(a + "x\n" + a + c + "y\n") << QList<QByteArray>{"x\n", "y\n"};
        // The same rule with one more line: the first ends x, the second is skipped, and the third
        // ends an empty message.
        QTest::newRow("three later") << QByteArray(a + "x\n" + a + c + a + "y\n")
                                     << QList<QByteArray>{"x\n", "", "y\n"};
        // A separator with nothing after it ends the message before it but does not start an empty
        // one.
        QTest::newRow("a separator last") << QByteArray(a + "x\n\n" + c) << QList<QByteArray>{"x\n"};
        // The empty line before the separator is removed as CR LF, both bytes of it. The last
        // message has no line end and none is added.
        QTest::newRow("CR LF, no final line end")
            << QByteArray("From a@b Mon Jan  1 00:00:00 2001\r\nx\r\n\r\nFrom c@d Mon Jan  1 00:00:00 2001\r\ny")
            << QList<QByteArray>{"x\r\n", "y"};
        // The explicit length of 4 keeps the zero byte and what follows it in the test data.
        QTest::newRow("nul bytes kept") << QByteArray(a + QByteArray("x\0y\n", 4))
                                        << QList<QByteArray>{QByteArray("x\0y\n", 4)};
        const QByteArray longLine = QByteArray(5000, 'x') + '\n';
        QTest::newRow("long line kept whole") << QByteArray(a + longLine) << QList<QByteArray>{longLine};
        // A long line whose later piece reads as a separator is one line of the message,
        // never a separator: nobody can forge a message by writing such a line.
        const QByteArray cut = QByteArray(4095, 'y') + separator("x@y") + "z\n";
        QTest::newRow("long line never split") << QByteArray(a + cut) << QList<QByteArray>{cut};
        // The date is valid, but the line is over 5000 bytes long. A separator is recognized only
        // up to some length, and a longer line is body text in full.
        const QByteArray longFrom = "From " + QByteArray(5000, 'b') + Date;
        QTest::newRow("a long From line is text") << QByteArray(a + "x\n" + longFrom + "y\n")
                                                  << QList<QByteArray>{"x\n" + longFrom + "y\n"};
    }

    void splitter()
    {
        QFETCH(QByteArray, input);
        QFETCH(QList<QByteArray>, messages);
        compareSplit(input, messages);
    }

    // Two messages in 439 bytes, a body line "From here on ..." right after a text
    // line: two messages, that line in the first.
    void bodyLineStaysInItsMessage()
    {
        const QByteArray first = "From: Alice <alice@example.org>\n"
                                 "To: Bob <bob@example.org>\n"
                                 "Subject: About mbox files\n"
                                 "Date: Mon, 1 Jan 2024 10:00:00 +0000\n"
                                 "\n"
                                 "Some text comes first.\n"
                                 "From here on the body talks about From lines\n"
                                 "and this line follows.\n";
        const QByteArray second = "From: Bob <bob@example.org>\n"
                                  "To: Alice <alice@example.org>\n"
                                  "Subject: Re: About mbox files\n"
                                  "Date: Mon, 1 Jan 2024 11:00:00 +0000\n"
                                  "\n"
                                  "Yes.\n";
        // The line end added after the first message is the empty line of the format, so it is not
        // part of the expected text.
        const QByteArray mbox = "From alice@example.org Mon Jan  1 10:00:00 2024\n" + first + "\n"
                              + "From bob@example.org Mon Jan  1 11:00:00 2024\n" + second;
        // Pins the size of the sample, so that an edit of the texts above does not go unnoticed.
        QCOMPARE(mbox.size(), 439);
        compareSplit(mbox, {first, second});
    }

    // The separator line before each message, for the date it carries.
    void separatorLineOfEachMessage()
    {
        // Covers what has to be taken off a separator line before it is returned: the byte-order
        // mark before the first one, LF or CR LF at the end.
        QByteArray input = "\xEF\xBB\xBF" + separator("a@b") + "x\n" + "From c@d Tue Jan  2 00:00:00 2001\r\n"
                         + separator("e@f") + "y\n" + "From -\nZ: 1\n";
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
        // splitAll() asks for the line after each message is written, so the answer has to belong
        // to the message just finished, not to the separator that ended it.
        QList<QByteArray> separators;
        // The second of two in a row is the one before the message.
        QCOMPARE(splitAll(splitter, &separators), (QList<QByteArray>{"x\n", "y\n", "Z: 1\n"}));
        QCOMPARE(separators, (QList<QByteArray>{"From a@b Mon Jan  1 00:00:00 2001",
                                                "From e@f Mon Jan  1 00:00:00 2001", "From -"}));

        // Starts with text instead of a separator: the first message then has an empty separator
        // line, and the second has its own.
        QByteArray text = "text\n" + separator("a@b") + "x\n";
        QBuffer textSource(&text);
        QVERIFY(textSource.open(QIODevice::ReadOnly));
        MailboxSplitter textSplitter(&textSource, MailboxSplitter::Policy{});
        // splitAll() appends to the list, so the lines of the first splitter have to go.
        separators.clear();
        QCOMPARE(splitAll(textSplitter, &separators), (QList<QByteArray>{"text\n", "x\n"}));
        QCOMPARE(separators, (QList<QByteArray>{"", "From a@b Mon Jan  1 00:00:00 2001"}));
    }

    // A message's Content-Length decides where it ends when a separator follows it;
    // where it points anywhere else, the separators decide.
    void contentLength_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<QByteArray>>("messages");
        const QByteArray a = separator("a@b");
        const QByteArray c = separator("c@d");
        // The body holds a complete separator line: 5 + 34 + 5 = 44 bytes. If the length is
        // honoured it stays whole; if not, it falls apart into "line" and "more". The two outcomes
        // show which rule was used.
        const QByteArray body = "line\n" + separator("x@y") + "more\n";
        // The line is followed by an empty one, so it always closes the header: the body that the
        // number counts starts right after it.
        const auto length = [&](qsizetype n) { return "Content-Length: " + QByteArray::number(n) + "\n\n"; };
        const QByteArray head = "A: 1\n" + length(body.size());
        QTest::newRow("a separator after the length") << QByteArray(a + head + body + "\n" + c + "B: 2\n")
                                                      << QList<QByteArray>{head + body, "B: 2\n"};
        QTest::newRow("a separator right at the length") << QByteArray(a + head + body + c + "B: 2\n")
                                                         << QList<QByteArray>{head + body, "B: 2\n"};
        // The end of the source serves as well as a separator to confirm the length.
        QTest::newRow("the end of the source at the length") << QByteArray(a + head + body)
                                                             << QList<QByteArray>{head + body};
        QTest::newRow("an empty line and the end") << QByteArray(a + head + body + "\n")
                                                   << QList<QByteArray>{head + body};
        // The 3 bytes are x and two line ends. The length claims the empty line for the message,
        // so it is kept, unlike the one before a separator that no length covers.
        QTest::newRow("the length counts an empty line at the end")
            << QByteArray(a + length(3) + "x\n\n" + c + "B: 2\n") << QList<QByteArray>{length(3) + "x\n\n", "B: 2\n"};
        // Lower case, extra spaces before the number and one after it must not keep the field from
        // being read.
        const QByteArray anyCase = "content-length:   " + QByteArray::number(body.size()) + " \n\n";
        QTest::newRow("any letter case") << QByteArray(a + anyCase + body + c) << QList<QByteArray>{anyCase + body};
        // 43 bytes end just before the last line end, in the middle of a line. The length is
        // ignored and the separator in the body cuts the message.
        QTest::newRow("too short: ends inside a line") << QByteArray(a + length(body.size() - 1) + body + c)
                                                       << QList<QByteArray>{length(body.size() - 1) + "line\n", "more\n"};
        // 39 bytes end exactly where the line "more" begins. That is the start of a line, but not
        // of a separator, so the length is ignored here too.
        QTest::newRow("too short: a line that is no separator")
            << QByteArray(a + length(body.size() - 5) + body + c)
            << QList<QByteArray>{length(body.size() - 5) + "line\n", "more\n"};
        // 440 bytes are more than the source has. The splitter must find that out without losing
        // what it read ahead, since both parts still come out.
        QTest::newRow("too long: past the source") << QByteArray(a + length(body.size() * 10) + body)
                                                   << QList<QByteArray>{length(body.size() * 10) + "line\n", "more\n"};
        // 56 bytes end 12 bytes into the following separator. That separator must still be found
        // afterwards, so B becomes a message of its own.
        QTest::newRow("too long: into the next separator")
            << QByteArray(a + length(body.size() + 12) + body + c + "B: 2\n")
            << QList<QByteArray>{length(body.size() + 12) + "line\n", "more\n", "B: 2\n"};
        // A number with anything else behind it does not count; it must not be read as 4.
        QTest::newRow("not a number") << QByteArray(a + "Content-Length: 4a\n\n" + body)
                                      << QList<QByteArray>{"Content-Length: 4a\n\nline\n", "more\n"};
        // The empty line after "A: 1" has ended the header, so the field is now body text and its
        // number is not used.
        QTest::newRow("in the body it is text") << QByteArray(a + "A: 1\n\n" + length(body.size()) + body)
                                                << QList<QByteArray>{"A: 1\n\n" + length(body.size()) + "line\n", "more\n"};
        // The length is read ahead of well past one block of the source.
        const QByteArray big = body + QByteArray(200000, 'z') + "\n";
        QTest::newRow("a long message") << QByteArray(a + length(big.size()) + big + "\n" + c + "B: 2\n")
                                        << QList<QByteArray>{length(big.size()) + big, "B: 2\n"};
    }

    void contentLength()
    {
        QFETCH(QByteArray, input);
        QFETCH(QList<QByteArray>, messages);
        compareSplit(input, messages);
    }

    void policyHooks()
    {
        QByteArray input(separator("a") + "Sender: a\nX-Drop: 1\nkeep\n" + separator("b") + "Sender: b\nX-Drop: 2\n");
        MailboxSplitter::Policy policy;
        // Cuts the 8 bytes of "Sender: " and trims the line end, so "Sender: b" turns into
        // "Return-Path: <b>". The hook has to put the line end back itself.
        policy.rewriteFirstLine = [](QByteArray& line) { line = "Return-Path: <" + line.mid(8).trimmed() + ">\n"; };
        // The data comes as a pointer and a length, so the length is checked before 7 bytes are
        // compared.
        policy.dropLine = [](const char* data, qint64 length) {
            return length >= 7 && qstrncmp(data, "X-Drop:", 7) == 0;
        };
        // The source's first line is the separator: the first message has no first line
        // to rewrite.
        compareSplit(input, {"Sender: a\nkeep\n", "Return-Path: <b>\n"}, policy);
    }

    // First-line rewrites and dropped header lines, by policy: an address written
    // "user at host" on a message's first line, private headers of the source program.
    void firstLineAndDropPolicies_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("rewriteAt");
        QTest::addColumn<bool>("dropPrivate");
        QTest::addColumn<bool>("keepFirstRead");
        QTest::addColumn<QList<QByteArray>>("messages");
        // " at " stands in the separators, the first header lines, a later header and the body, so
        // a rewrite in the wrong place shows up in the result.
        const QByteArray at = "From a at b" + Date + "From: a at b\nX: a at b\n\nFrom c at d" + Date
                            + "From: c at d (C)\n\nbody a at b\n";
        // In the first message the line read first is the separator, so "From: a at b" stays as it
        // is. The second message's separator was used up when the first one ended, so its first
        // line is the header, which is rewritten.
        QTest::newRow("rewrite: not the file's separator, each later first line")
            << at << true << false << false << QList<QByteArray>{"From: a at b\nX: a at b\n", "From: c@d (C)\n\nbody a at b\n"};
        // Without a separator at the start, the text line itself is the first line read. Both " at
        // " in it are replaced, and the second line is left alone.
        QTest::newRow("rewrite: text before the first separator")
            << QByteArray("a at b at c\nx at y\n") << true << false << false << QList<QByteArray>{"a@b@c\nx at y\n"};
        // 18 bytes become 12, as each of the two replacements takes 3 bytes off. The part after
        // the zero byte has to be rewritten as well.
        QTest::newRow("rewrite: a zero byte does not cut the line")
            << QByteArray(separator("a") + "x\n" + separator("b") + QByteArray("u at v\0w at z\nend\n", 18)) << true
            << false << false << QList<QByteArray>{"x\n", QByteArray("u@v\0w@z\nend\n", 12)};
        // A private line comes first and last in each message, to tell dropping by position from
        // dropping by content.
        const QByteArray priv = separator("a") + "X-Priv: 1\nS: 1\nX-Priv: 2\n" + separator("b")
                              + "X-Priv: 3\nS: 2\nX-Priv: 4\n";
        QTest::newRow("drop: every private line") << priv << false << true << false
                                                  << QList<QByteArray>{"S: 1\n", "S: 2\n"};
        // The first line read for the first message is its separator, so "X-Priv: 1" is dropped.
        // For the second it is "X-Priv: 3", which therefore stays, while "X-Priv: 4" goes.
        QTest::newRow("drop: the first line read is kept") << priv << false << true << true
                                                           << QList<QByteArray>{"S: 1\n", "X-Priv: 3\nS: 2\n"};
        QTest::newRow("drop: a file's first line is read for the first message")
            << QByteArray("X-Priv: 0\nX-Priv: 1\n" + separator("b") + "X-Priv: 2\n") << false << true << true
            << QList<QByteArray>{"X-Priv: 0\n", "X-Priv: 2\n"};
        // The line is 5009 bytes long and only its start shows that it is private. The decision
        // made there has to hold until the line ends, or a rest of p's would stay in the message.
        const QByteArray longPriv = "X-Priv: " + QByteArray(5000, 'p') + "\n";
        QTest::newRow("drop: a long private line, all of it")
            << QByteArray(separator("a") + "S: 1\n" + longPriv + "S: 2\n") << false << true << false
            << QList<QByteArray>{"S: 1\nS: 2\n"};
    }

    void firstLineAndDropPolicies()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, rewriteAt);
        QFETCH(bool, dropPrivate);
        QFETCH(bool, keepFirstRead);
        QFETCH(QList<QByteArray>, messages);
        MailboxSplitter::Policy policy;
        // A hook that a row does not ask for stays unset, so these rows also cover the splitter
        // running without it.
        if (rewriteAt) {
            policy.rewriteFirstLine = [](QByteArray& line) { line.replace(" at ", "@"); };
        }
        if (dropPrivate) {
            policy.dropLine = [](const char* data, qint64 length) { return length >= 7 && qstrncmp(data, "X-Priv:", 7) == 0; };
        }
        policy.keepFirstLineRead = keepFirstRead;
        compareSplit(input, messages, policy);
    }

    // Messages and lines that straddle the blocks the splitter reads; between messages
    // the splitter has cut up to just after the separator that ended the last one.
    void acrossReadBlocks()
    {
        QByteArray input;
        QList<QByteArray> bodies;
        QList<qint64> positions;
        for (int i = 0; i < 300; ++i) {
            input += separator("sender" + QByteArray::number(i));
            // Taken right after the separator of message i, which is where the splitter stands
            // once message i - 1 has been written.
            positions << input.size();
            QByteArray body = "Subject: " + QByteArray::number(i) + "\n\n";
            // Between 0 and 6 lines. Every seventh message has none and consists of its subject
            // and the empty line.
            for (int line = 0; line < i % 7; ++line) {
                // Lengths spread over 0 to 8999 bytes, so that lines and separators meet the edges
                // of the read blocks at many different offsets.
                body += QByteArray((i * 37 + line * 1013) % 9000, 'x') + '\n';
            }
            input += body;
            bodies << body;
        }
        // The place after the first separator belongs to no finished message, and the last message
        // ends with the source. Dropping one and adding the other lines the positions up with the
        // messages.
        positions.removeFirst();
        positions << input.size();
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
        QList<QByteArray> got;
        QList<qint64> seen;
        while (!splitter.atEnd() && got.size() < 1000) {
            QByteArray bytes;
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            splitter.writeNextMessage(&out);
            got << bytes;
            // Read after each message and before the next, as it is the position between messages
            // that is compared.
            seen << splitter.position();
        }
        // A body of one empty line loses it: that is the empty line before a separator.
        for (QByteArray& body : bodies) {
            // Message 7, for example, is "Subject: 7" and an empty line, and just its subject line
            // comes out.
            if (body.endsWith("\n\n")) {
                body.chop(1);
            }
        }
        QCOMPARE(got, bodies);
        QCOMPARE(seen, positions);
    }

    // How each message ended, when the source's reads fail after `readable` bytes: a
    // message the failure cut short is told apart from a whole one, also when the
    // failure cut the separator line after it.
    void tellsHowMessagesEnded_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("separator");
        QTest::addColumn<int>("readable");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QList<int>>("ends");
        using End = MailboxSplitter::MessageEnd;
        using Sep = MailboxSplitter::Separator;
        const int atSeparator = int(End::Separator);
        const int sourceEnd = int(End::SourceEnd);
        const int failed = int(End::ReadFailed);
        // The separators take 34 bytes each and the messages 11. The second separator therefore
        // starts at byte 45, the second message at 79, and the whole is 90 bytes long.
        const QByteArray two = separator("a@b") + "A: 1\n\nbody\n" + separator("c@d") + "B: 2\n\nbody\n";
        // 1000 is more than the input has, so no read fails and the last message ends with the
        // source.
        QTest::newRow("drop: whole source") << two << int(Sep::Drop) << 1000
                                            << QList<QByteArray>{"A: 1\n\nbody\n", "B: 2\n\nbody\n"}
                                            << QList<int>{atSeparator, sourceEnd};
        // 79 + 7: the failure comes after the first letter of the second body. The first message
        // was already closed by its separator and counts as whole.
        QTest::newRow("drop: inside the second") << two << int(Sep::Drop) << 86
                                                 << QList<QByteArray>{"A: 1\n\nbody\n", "B: 2\n\nb"}
                                                 << QList<int>{atSeparator, failed};
        // 34 + 7: the same place in the first message. What was read is still written out, and the
        // end tells that it is incomplete.
        QTest::newRow("drop: inside the first") << two << int(Sep::Drop) << 41 << QList<QByteArray>{"A: 1\n\nb"}
                                                << QList<int>{failed};
        // A separator the failure cut short is no separator: the message before it is
        // not known to be whole.
        QTest::newRow("drop: inside the separator after the first")
            << two << int(Sep::Drop) << 64 << QList<QByteArray>{"A: 1\n\nbody\nFrom c@d Mon Jan  1"}
            << QList<int>{failed};
        // The form feed itself is removed. CR LF becomes a single LF, and so does the lone CR at
        // the end of the source.
        QTest::newRow("form feed: whole source") << QByteArray("A\r\n\fB\r") << int(Sep::FormFeed) << 1000
                                                 << QList<QByteArray>{"A\n", "B\n"} << QList<int>{atSeparator, sourceEnd};
        // 7 of 8 bytes can be read, up to and including the line end after B. The text looks
        // complete, so the reported end is the only sign of the failure.
        QTest::newRow("form feed: inside the second") << QByteArray("A\r\n\fB\r\nC") << int(Sep::FormFeed) << 7
                                                      << QList<QByteArray>{"A\n", "B\n"} << QList<int>{atSeparator, failed};
    }

    void tellsHowMessagesEnded()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, separator);
        QFETCH(int, readable);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QList<int>, ends);
        // The first `readable` bytes, then a failing read.
        class FailingAfter : public QIODevice
        {
        public:
            // Limiting the number to the input's size turns the rows with 1000 into a source that
            // ends normally.
            FailingAfter(const QByteArray& bytes, qint64 readable)
                : mBytes(bytes)
                , mReadable(std::min<qint64>(readable, bytes.size()))
            {
            }
            bool isSequential() const override { return true; }

        protected:
            qint64 readData(char* data, qint64 maxSize) override
            {
                // The failure shows up after all readable bytes were delivered: -1 if some are
                // held back, 0 if there are none left.
                if (mOffset >= mReadable) {
                    return mReadable < mBytes.size() ? -1 : 0;
                }
                const qint64 n = std::min(maxSize, mReadable - mOffset);
                memcpy(data, mBytes.constData() + mOffset, size_t(n));
                mOffset += n;
                return n;
            }
            qint64 writeData(const char*, qint64) override { return -1; }

        private:
            QByteArray mBytes;
            qint64 mReadable;
            qint64 mOffset = 0;
        } source(input, readable);
        QVERIFY(source.open(QIODevice::ReadOnly));
        MailboxSplitter::Policy policy;
        policy.separator = MailboxSplitter::Separator(separator);
        // The form feed rows expect plain LF line ends, so conversion is switched on together with
        // that separator; the other rows keep their bytes.
        policy.lineFeedsOnly = policy.separator == MailboxSplitter::Separator::FormFeed;
        MailboxSplitter splitter(&source, policy);
        QList<QByteArray> got;
        QList<int> seen;
        // The limit keeps the test from hanging should the splitter never report its end after a
        // failed read.
        while (!splitter.atEnd() && got.size() < 10) {
            QByteArray bytes;
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            splitter.writeNextMessage(&out);
            got << bytes;
            // Asked before the next message is written, because it describes the last one.
            seen << int(splitter.lastMessageEnd());
        }
        QCOMPARE(got, messages);
        QCOMPARE(seen, ends);
        // A read failure has to be reported exactly in the rows that hold bytes back, not for a
        // source that simply ended.
        QCOMPARE(splitter.readFailed(), readable < input.size());
    }

    // A device that claims more data but fails every read must not keep a caller looping.
    void endsOnFailingDevice()
    {
        class Broken : public QIODevice
        {
        public:
            bool isSequential() const override { return false; }
            // Together with the size below this claims that there is more to read, so the
            // splitter's own atEnd() has to take the failed read into account.
            bool atEnd() const override { return false; }
            qint64 size() const override { return 1000; }

        protected:
            // Fails from the first call on, so no byte is ever delivered.
            qint64 readData(char*, qint64) override { return -1; }
            qint64 writeData(const char*, qint64) override { return -1; }
        } broken;
        QVERIFY(broken.open(QIODevice::ReadOnly));
        MailboxSplitter splitter(&broken, MailboxSplitter::Policy{});
        int rounds = 0;
        // Ten rounds are enough to tell a loop that would not end, without hanging the test.
        while (!splitter.atEnd() && rounds < 10) {
            splitter.writeNextMessage(nullptr);
            ++rounds;
        }
        // No round if the failure is noticed before the first message, one if it takes the first
        // call to notice it; a second would mean that the failure was forgotten.
        QVERIFY(rounds <= 1);
        QVERIFY(splitter.readFailed());
    }
};

// A QCoreApplication is enough, as the splitter is driven by direct calls on devices in memory.
QTEST_GUILESS_MAIN(MailboxSplitterTest)
#include "tst_mailboxsplitter.moc"
