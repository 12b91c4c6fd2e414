// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What goes with a message besides its bytes: the state its headers record, the date
// it was received, and how the delivery path puts the two together for every filter.

#include "filter.h"
#include "filterinfo.h"
#include "filterrun.h"
#include "mailboxsplitter.h"
#include "messagedelivery.h"
#include "messageflags.h"
#include "messagestatus.h"
#include "receiveddate.h"

#include <tarnmimemessage.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Ferry;

namespace {

namespace Flags = Cellar::MessageFlags;

// A filter with nothing to import: the delivery tests call MessageDelivery themselves and need a
// Filter object only to construct it with.
class NullFilter : public Filter
{
public:
    NullFilter()
        : Filter(QStringLiteral("null"), QString(), QString())
    {
    }
    void import() override { }
};

// The headers passed in must end in a line break. The "\n" added here then makes the blank line
// that closes the header block; without that break the last header would run straight into the
// body.
std::unique_ptr<TarnMime::Message> parsed(const QByteArray& headers)
{
    auto m = std::make_unique<TarnMime::Message>();
    m->setContent(headers + "\nbody\n");
    m->parse();
    return m;
}

// Sets access and modification time alike, to whole seconds, so that a time read back from the
// file equals the QDateTime given. Call it after the file is written, as writing moves the
// modification time again.
void setTime(const QString& path, const QDateTime& time)
{
    const struct timespec times[2] = {{time_t(time.toSecsSinceEpoch()), 0}, {time_t(time.toSecsSinceEpoch()), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// "RDPF" for the four states (read, deleted, replied, forwarded), "-" where unset,
// then the keywords in order.
QString describe(const MessageStatus& s)
{
    // The letters stand in the order R, D, A, P, so a message that is read and replied to gives
    // "R-A-".
    QString out = QString::fromLatin1(s.isRead() ? "R" : "-") + QLatin1String(s.isDeleted() ? "D" : "-")
        + QLatin1String(s.isReplied() ? "A" : "-") + QLatin1String(s.isForwarded() ? "P" : "-");
    QList<QByteArray> keywords(s.keywords().begin(), s.keywords().end());
    // Sorted by bytes, so that the expected strings do not depend on the order in which keywords()
    // yields them.
    std::sort(keywords.begin(), keywords.end());
    for (const QByteArray& k : std::as_const(keywords)) {
        out += QLatin1Char(' ') + QString::fromLatin1(k);
    }
    return out;
}

// The text has to carry its zone, here a final Z: Qt reads an ISO date without one as local time,
// and the result would then vary with the machine.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// A fixed clock handed to decide(), so that the rows about future dates give the same result on
// whatever day the test runs.
const QDateTime Now = utc("2024-06-01T12:00:00Z");

} // namespace

// Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row of that
// table. The last two slots have no table and run once, on files they write themselves.
class TestMessageMetadata : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headerStates_data();
    void headerStates();
    void decide_data();
    void decide();
    void separatorDates_data();
    void separatorDates();
    void mailboxThroughDelivery();
    void recordedStateWinsOverHeaders();
};

void TestMessageMetadata::headerStates_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("status");
    // One row per row of each table.
    QTest::newRow("Status R") << QByteArray("Status: R\n") << "R---";
    QTest::newRow("Status O is no state") << QByteArray("Status: O\n") << "----";
    QTest::newRow("Status RO") << QByteArray("Status: RO\n") << "R---";
    QTest::newRow("X-Status R") << QByteArray("X-Status: R\n") << "R---";
    QTest::newRow("X-Status A") << QByteArray("X-Status: A\n") << "--A-";
    QTest::newRow("X-Status P") << QByteArray("X-Status: P\n") << "---P";
    QTest::newRow("X-Status D") << QByteArray("X-Status: D\n") << "-D--";
    // Flagged is none of the four states, so it shows up as a keyword behind four dashes.
    QTest::newRow("X-Status F") << QByteArray("X-Status: F\n") << "---- \\Flagged";
    QTest::newRow("X-Status T draft") << QByteArray("X-Status: T\n") << "---- \\Draft";
    // The two headers add up: R comes from Status, A and D from X-Status. F and T become keywords,
    // listed in describe()'s order and not in that of the header.
    QTest::newRow("Dovecot's pair") << QByteArray("Status: RO\nX-Status: ADFT\n") << "RDA- \\Draft \\Flagged";
    QTest::newRow("Mozilla 0001 read") << QByteArray("X-Mozilla-Status: 0001\n") << "R---";
    QTest::newRow("Mozilla 0002 replied") << QByteArray("X-Mozilla-Status: 0002\n") << "--A-";
    QTest::newRow("Mozilla 0004 flagged") << QByteArray("X-Mozilla-Status: 0004\n") << "---- \\Flagged";
    QTest::newRow("Mozilla 0008 expunged") << QByteArray("X-Mozilla-Status: 0008\n") << "-D--";
    QTest::newRow("Mozilla 1000 forwarded") << QByteArray("X-Mozilla-Status: 1000\n") << "---P";
    // 8060 in hex is 8000 + 0040 + 0020, none of the five bits in the rows above, so no state may
    // come of it.
    QTest::newRow("Mozilla, other bits") << QByteArray("X-Mozilla-Status: 8060\nX-Mozilla-Status2: 00000001\n")
                                         << "----";
    // A value that is not hex throughout counts for nothing; its trailing 01 must not be taken for
    // the read bit.
    QTest::newRow("Mozilla, not hex") << QByteArray("X-Mozilla-Status: zz01\n") << "----";
    // The run of spaces at the end must not produce empty keywords.
    QTest::newRow("Mozilla keys, padded")
        << QByteArray("X-Mozilla-Keys: $label1 work                                     \n") << "---- $label1 work";
    // Both the space and the comma separate keywords. $Forwarded sets the state P and is then left
    // out of the list, so it is not recorded twice.
    QTest::newRow("X-Keywords, $Forwarded a state")
        << QByteArray("X-Keywords: $Forwarded $Junk, later\n") << "---P $Junk later";
    QTest::newRow("none") << QByteArray("Subject: x\n") << "----";
}

void TestMessageMetadata::headerStates()
{
    QFETCH(QByteArray, headers);
    QFETCH(QString, status);
    QCOMPARE(describe(MessageStatus::fromHeaders(*parsed(headers))), status);
}

// The rows fix an order of preference: the source's record, the topmost Received with a readable
// date, Date, then the source file's time. A candidate outside the plausible range is passed over
// for the next one, not adjusted.
void TestMessageMetadata::decide_data()
{
    QTest::addColumn<QDateTime>("record");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QDateTime>("sourceFile");
    QTest::addColumn<QDateTime>("expected");
    // Differs from the other candidates in the table, so the result shows which of them was
    // chosen.
    const QDateTime file = utc("2010-05-05T05:05:05Z");
    // The top header is the newest: 10:00 +0100 is 09:00 UTC. Had the lower one been taken, the
    // result would be 08:59.
    const QByteArray received = "Received: from a by b; Tue, 2 Mar 2004 10:00:00 +0100\n"
                                "Received: from c by a; Tue, 2 Mar 2004 09:59:00 +0100\n";
    const QByteArray date = "Date: Mon, 1 Mar 2004 08:00:00 +0000\n";
    QTest::newRow("the source's record") << utc("2005-01-01T00:00:00Z") << received + date << file
                                         << utc("2005-01-01T00:00:00Z");
    QTest::newRow("newest Received") << QDateTime() << received + date << file << utc("2004-03-02T09:00:00Z");
    QTest::newRow("record before 1980") << utc("1970-01-01T00:00:00Z") << received << file
                                        << utc("2004-03-02T09:00:00Z");
    QTest::newRow("record in the future") << Now.addDays(2) << received << file << utc("2004-03-02T09:00:00Z");
    // Now plus 23 hours is still accepted, while the two days of the row above are not: clocks
    // that run somewhat ahead are tolerated.
    QTest::newRow("a day ahead is fine") << Now.addSecs(23 * 3600) << received << file << Now.addSecs(23 * 3600);
    // An unreadable date in one Received header does not end the search through the others. The
    // second also lacks the weekday, which must not matter.
    QTest::newRow("garbage Received, the next")
        << QDateTime() << QByteArray("Received: from a; not a date\nReceived: by b; 3 Mar 2004 00:00:00 -0000\n")
        << file << utc("2004-03-03T00:00:00Z");
    QTest::newRow("Received without a date") << QDateTime() << QByteArray("Received: from a by b\n") + date << file
                                             << utc("2004-03-01T08:00:00Z");
    QTest::newRow("Date only") << QDateTime() << date << file << utc("2004-03-01T08:00:00Z");
    QTest::newRow("Date before 1980") << QDateTime() << QByteArray("Date: 1 Jan 1975 00:00:00 +0000\n") << file
                                      << file;
    QTest::newRow("garbage, the file") << QDateTime() << QByteArray("Date: yesterday\n") << file << file;
    // The file's time has to pass the same lower limit: one second before 1980 is refused, and
    // with no candidate left the result is an invalid QDateTime.
    QTest::newRow("nothing plausible") << QDateTime() << QByteArray("Subject: x\n") << utc("1979-12-31T23:59:59Z")
                                       << QDateTime();
}

void TestMessageMetadata::decide()
{
    QFETCH(QDateTime, record);
    QFETCH(QByteArray, headers);
    QFETCH(QDateTime, sourceFile);
    QFETCH(QDateTime, expected);
    // The temporary message lives until the end of the full expression, so the raw pointer stays
    // valid for the whole call.
    QCOMPARE(ReceivedDate::decide(record, parsed(headers).get(), sourceFile, Now), expected);
}

void TestMessageMetadata::separatorDates_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QDateTime>("expected");
    // Built in local time because a separator line without a zone is read that way; the rows using
    // it hold in whatever zone the test runs.
    const QDateTime local(QDate(2002, 1, 1), QTime(10, 0, 5), Qt::LocalTime);
    QTest::newRow("asctime, local time") << QByteArray("From joe@example.org Tue Jan  1 10:00:05 2002\n") << local;
    QTest::newRow("CR LF") << QByteArray("From joe@example.org Tue Jan  1 10:00:05 2002\r\n") << local;
    QTest::newRow("MAILER-DAEMON") << QByteArray("From MAILER-DAEMON Tue Jan  1 10:00:05 2002\n") << local;
    // The sender contains spaces, so the date cannot be found by counting words from the start of
    // the line.
    QTest::newRow("list archive sender") << QByteArray("From joe at example.org  Tue Jan  1 10:00:05 2002\n")
                                         << local;
    QTest::newRow("without seconds") << QByteArray("From joe Tue Jan  1 10:00 2002\n")
                                     << QDateTime(QDate(2002, 1, 1), QTime(10, 0), Qt::LocalTime);
    // A zone in the line replaces local time: 10:00:05 +0200 is 08:00:05 UTC, and in the next row
    // 10:00:05 -0500 is 15:00:05 UTC.
    QTest::newRow("zone after the year") << QByteArray("From joe Tue Jan  1 10:00:05 2002 +0200\n")
                                         << utc("2002-01-01T08:00:05Z");
    QTest::newRow("zone before the year") << QByteArray("From joe Tue Jan  1 10:00:05 -0500 2002\n")
                                          << utc("2002-01-01T15:00:05Z");
    QTest::newRow("no date") << QByteArray("From here on the body talks\n") << QDateTime();
    // A readable date is not enough: the line must also begin as a separator does.
    QTest::newRow("no separator") << QByteArray("Subject: Tue Jan  1 10:00:05 2002\n") << QDateTime();
}

void TestMessageMetadata::separatorDates()
{
    QFETCH(QByteArray, line);
    QFETCH(QDateTime, expected);
    const QDateTime got = ReceivedDate::ofSeparatorLine(line);
    // Validity is compared first, since for the rows without a date there are no seconds to
    // compare.
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(got.toSecsSinceEpoch(), expected.toSecsSinceEpoch());
    }
}

// An mbox through the delivery path: each message is dated by its separator line,
// else by its headers, else by the mailbox file's time; its state comes from its
// headers; the folder placeholder of an IMAP server is no message.
void TestMessageMetadata::mailboxThroughDelivery()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("box"));
    writeFixture(path,
                 "From MAILER-DAEMON Wed Jan  2 00:00:00 2002 +0000\n"
                 "Subject: DON'T DELETE THIS MESSAGE -- FOLDER INTERNAL DATA\n"
                 "X-IMAP: 1234567890 0000000002\n\nThis text is part of the internal format of your mail folder.\n"
                 "From a@example.org Thu Jan  3 00:00:00 2002 +0000\nStatus: RO\nX-Status: A\nSubject: 1\n\none\n"
                 "From a@example.org Thu Jan  1 00:00:00 1970\nDate: Fri, 4 Jan 2002 00:00:00 +0000\nSubject: 2\n\ntwo\n"
                 "From a@example.org Thu Jan  1 00:00:00 1970\nSubject: 3\n\nthree\n");
    const QDateTime fileTime = utc("2003-03-03T03:03:03Z");
    // Has to come after the fixture is written and before delivery, which falls back on this time
    // for the last message.
    setTime(path, fileTime);

    FilterRun<NullFilter> run;
    MessageDelivery delivery(&run.filter);
    QFile source(path);
    QVERIFY(source.open(QIODevice::ReadOnly));
    MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
    QCOMPARE(delivery.deliverMailbox(splitter, source, QStringLiteral("Box"), path), MessageDelivery::MailboxEnd::Finished);

    // Four separators but three messages: the placeholder is not passed on, so index 0 is the
    // second entry of the mailbox.
    QCOMPARE(run.importer.messages.size(), 3);
    QCOMPARE(run.importer.messages.at(0).received, utc("2002-01-03T00:00:00Z"));
    QCOMPARE(describe(run.importer.messages.at(0).status), QStringLiteral("R-A-"));
    // The 1970 separator is too early to be believed, so the Date header decides. The next message
    // has no Date either and gets the time of the mailbox file.
    QCOMPARE(run.importer.messages.at(1).received, utc("2002-01-04T00:00:00Z"));
    QCOMPARE(run.importer.messages.at(2).received, fileTime);
    QCOMPARE(run.info.tally().imported, 3);
    // The placeholder is still accounted for, in the tally as empty and in the log under its
    // position in the mailbox, 1.
    QCOMPARE(run.info.tally().empty, 1);
    QCOMPARE(run.log.infoLines.filter(QStringLiteral("Skipped message 1 of")).size(), 1);
}

// A source that records the state (a maildir file name, a mark file) is believed over
// an old "Status" field, and a file of the source that holds one message is dated by
// its own time before its headers.
void TestMessageMetadata::recordedStateWinsOverHeaders()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("1"));
    writeFixture(path, "Status: RO\nX-Keywords: old\nDate: Fri, 4 Jan 2002 00:00:00 +0000\nSubject: 1\n\none\n");
    const QDateTime fileTime = utc("2003-03-03T03:03:03Z");
    setTime(path, fileTime);

    FilterRun<NullFilter> run;
    MessageDelivery delivery(&run.filter);
    MessageMetadata unread;
    // The status itself stays empty. The flag tells "known to be unread, without keywords" apart
    // from "nothing known", and only the latter lets the headers speak.
    unread.statusRecorded = true;
    delivery.deliverNativeFile(QStringLiteral("Box"), QFile::encodeName(path), path, unread);
    // The same file with an empty status and no such flag: here the headers supply the read state
    // and the keyword "old".
    delivery.deliverFile(QStringLiteral("Box"), path, MessageStatus());
    QCOMPARE(run.importer.messages.size(), 2);
    QCOMPARE(describe(run.importer.messages.at(0).status), QStringLiteral("----"));
    QCOMPARE(describe(run.importer.messages.at(1).status), QStringLiteral("R--- old"));
    // Both deliveries take the file's time in 2003 over the Date of 2002, the reverse of a
    // mailbox, whose one file time cannot tell its messages apart.
    QCOMPARE(run.importer.messages.at(0).received, fileTime);
    QCOMPARE(run.importer.messages.at(1).received, fileTime);
}

QTEST_GUILESS_MAIN(TestMessageMetadata)
#include "tst_messagemetadata.moc"
