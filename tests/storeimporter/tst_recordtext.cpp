// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The text of a message record that the report and the journal share, against the
// object ImportReport::toJson() makes of the same record, and the writes that hand
// such lines to their file whole.
#include "faultinjection.h"
#include "importreport.h"
#include "recordtext_p.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Ferry;

// Checks the hand-built text of a record against the JSON object of the same record, byte for
// byte, over records chosen for their awkward fields. A second test reads back the shorter line
// that names a message being stored. The last one makes a write fail halfway and checks that
// LineBuffer takes the file back to its last complete flush. The metatype lets a data column carry
// a whole record.
Q_DECLARE_METATYPE(MessageRecord)

class TestRecordText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesTheObjectOfTheRecord_data()
    {
        QTest::addColumn<MessageRecord>("record");
        QTest::addColumn<QString>("prefix");

        // The ordinary case, with most fields filled; the two date rows below copy it and change
        // only the date.
        MessageRecord cut;
        cut.number = 7;
        cut.place.source = QStringLiteral("/home/me/inbox.mbox");
        cut.place.offset = 1234;
        cut.place.length = 567;
        cut.folder = QStringLiteral("MBOX-inbox");
        cut.outcome = MessageRecord::Outcome::Imported;
        cut.messageId = QStringLiteral("a.b@example.org");
        cut.sha256 = QByteArray(32, '\x5a');
        cut.size = 500;
        cut.flags = {QByteArrayLiteral("\\Seen"), QByteArrayLiteral("$Forwarded"), QByteArrayLiteral("\\Answered")};
        cut.date = QDateTime(QDate(2002, 1, 1), QTime(10, 0), Qt::UTC);
        cut.storedAs = QStringLiteral("1700000000.M1P2Q3.host:2,RS");
        QTest::newRow("a message cut from a mailbox") << cut << QString();
        QTest::newRow("into a folder below the root") << cut << QStringLiteral("Archive/2024");

        MessageRecord odd;
        odd.number = 1;
        // Quotes, a backslash, a tab and text beyond ASCII: the escaping must agree with that of
        // QJsonDocument, since the lines are compared as bytes.
        odd.place.source = QString::fromUtf8("/m\xc3\xa9l/\"quoted\" \\ back\tslash");
        odd.place.entry = QStringLiteral("cur/1:2,S");
        // Empty parts in the folder path, which the text must render just as toJson() does.
        odd.folder = QStringLiteral("a//b/");
        odd.outcome = MessageRecord::Outcome::Failed;
        odd.reason = QString::fromUtf8("line\nbreak, \x01 control, \x7f and \xe2\x82\xac");
        odd.storeFailure = true;
        odd.resumed = true;
        QTest::newRow("texts to escape, nulls, a failure") << odd << QString();

        MessageRecord duplicate;
        duplicate.number = 9;
        duplicate.place.source = QStringLiteral("/src");
        duplicate.place.entry = QStringLiteral("3");
        duplicate.outcome = MessageRecord::Outcome::Duplicate;
        duplicate.duplicateOf = 4;
        duplicate.duplicateOfStored = QStringLiteral("x:2,");
        duplicate.size = 0;
        QTest::newRow("a duplicate, no flags and no date") << duplicate << QString();

        MessageRecord empty;
        empty.outcome = MessageRecord::Outcome::Empty;
        QTest::newRow("a record with nothing set") << empty << QString();

        MessageRecord ancient = cut;
        // A year below 1000 shows whether the text writes the year as toJson() does.
        ancient.date = QDateTime(QDate(999, 12, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("a date of three digits") << ancient << QString();
        MessageRecord zoned = cut;
        zoned.date = QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 456), Qt::OffsetFromUTC, 5 * 3600);
        QTest::newRow("a date with an offset and milliseconds") << zoned << QString();
    }

    void matchesTheObjectOfTheRecord()
    {
        QFETCH(MessageRecord, record);
        QFETCH(QString, prefix);
        const QJsonObject expected = ImportReport::toJson(record, prefix);
        // line() takes the finished folder text, so it is read from the expected object, where
        // toJson() has already worked in the prefix.
        const QString folder = expected.value(QStringLiteral("folder")).toString();
        const QByteArray line = RecordText(record).line(folder);
        QVERIFY(line.endsWith('\n'));
        // A record must stay on one line: the line break inside the reason of the "odd" record has
        // to come out escaped, or it would split the line in two.
        QCOMPARE(line.count('\n'), 1);
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(line, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // This comparison ignores the order of the keys, so it tells a wrong value from a mere
        // difference in order or spelling, which the last check catches.
        QCOMPARE(parsed.object(), expected);
        // In the same order as well: a line reads as the report has always written it.
        QCOMPARE(line, QJsonDocument(expected).toJson(QJsonDocument::Compact) + '\n');
    }

    void storingLineNamesThePlace()
    {
        MessageRecord record;
        record.number = 12;
        record.place.source = QStringLiteral("/a \"b\"");
        record.place.offset = 99;
        record.folder = QStringLiteral("MBOX-b");
        record.size = 40;
        QByteArray line;
        RecordText::appendStoringLine(line, record);
        const QJsonObject cut = QJsonDocument::fromJson(line).object();
        QCOMPARE(cut, (QJsonObject{{QStringLiteral("storing"), 12}, {QStringLiteral("source"), record.place.source},
                                   {QStringLiteral("folder"), record.folder}, {QStringLiteral("size"), 40},
                                   {QStringLiteral("offset"), 99}}));
        // A negative offset means that the message was not cut from a larger file; the line then
        // names the entry and leaves the offset out.
        record.place.offset = -1;
        record.place.entry = QStringLiteral("cur/x");
        // The call appends, so without this the buffer would hold two objects and would not parse.
        line.clear();
        RecordText::appendStoringLine(line, record);
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        QCOMPARE(entry.value(QStringLiteral("entry")).toString(), record.place.entry);
        QVERIFY(!entry.contains(QStringLiteral("offset")));
    }

    void aWriteCutShortLeavesTheLinesBefore()
    {
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lines"));
        // The descriptor belongs to the test, which closes it itself at the end, before the file
        // is read back.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        LineBuffer lines;
        lines.attach(fd, 0);
        lines.pending() = "one\ntwo\n";
        int err = 0;
        QVERIFY(lines.flush(&err));
        // "one\ntwo\n" is 8 bytes; this is the length a failed flush has to return to.
        QCOMPARE(lines.written(), 8);
        lines.pending() = "three\nfour\n";
        {
            // The disk fills up in the middle of "four".
            FaultInjection full(path, "write", ENOSPC, 14);
            QVERIFY(!lines.flush(&err));
        }
        QCOMPARE(err, ENOSPC);
        // The failed batch does not count, not even the part that reached the file.
        QCOMPARE(lines.written(), 8);
        // The lines of the failed batch are dropped, so the next flush does not write them again.
        QVERIFY(lines.pending().isEmpty());
        lines.pending() = "five\n";
        QVERIFY(lines.flush(&err));
        ::close(fd);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // "three" is gone too, although it came before the cut: a batch is kept whole or not at
        // all, and "five" follows directly on the first 8 bytes.
        QCOMPARE(file.readAll(), QByteArray("one\ntwo\nfive\n"));
    }
};

QTEST_GUILESS_MAIN(TestRecordText)
#include "tst_recordtext.moc"
