// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterthebat.h>

#include "binaryreader.h"
#include "filterrun.h"
#include "recordingdialogs.h"
#include "thebatfixture.h"
#include "thebatreader_p.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ferry;
using namespace TheBatFixture;

namespace {

QByteArray message(const QByteArray& name, int bodySize = 20)
{
    QByteArray out = "Subject: " + name + "\r\n\r\n";
    while (out.size() < bodySize) {
        out += "line " + QByteArray::number(out.size()) + "\r\n";
    }
    return out;
}

// The messages a container gives, as the reader cuts them.
QList<QByteArray> cut(const QByteArray& bytes)
{
    BinaryReader reader(bytes);
    TbbReader container(reader);
    QList<QByteArray> out;
    qint64 begin = 0;
    qint64 end = 0;
    // next() gives one message per call as a range from begin up to but not including end, and
    // returns false when there are no more.
    while (container.next(&begin, &end)) {
        out << reader.bytesAt(begin, end - begin);
    }
    return out;
}

} // namespace

// Checks the import of container files that hold many messages, divided by separator records after
// a leading block. The cutting tests feed bytes straight to TbbReader and compare the pieces; the
// others write folder trees, run FilterTheBat through FilterRun and compare the messages, log
// lines and progress it recorded. The containers come from the fixture's container(),
// leadingBlock() and separatorRecord(), so an expected result is simply the list of messages put
// in.
class FilterTheBatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cutting_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("messages");
        const QByteArray a = message("a", 200);
        const QByteArray b = message("b", 70000);
        const QByteArray c = message("c", 30);
        QTest::newRow("record in the leading block") << container({a, b, c}) << QList<QByteArray>{a, b, c};
        // Without a record in the leading block the first message still has to start right after
        // that block, and the result must equal that of the row above.
        QTest::newRow("no record before the first") << container({a, b, c}, false) << QList<QByteArray>{a, b, c};
        // The end of the file closes the last message, so a container needs no separator at all.
        QTest::newRow("no separator: one message") << leadingBlock(false, 0) + a << QList<QByteArray>{a};
        // A record with nothing behind it must give no message, not an empty one.
        QTest::newRow("leading block only") << leadingBlock(true, 0) << QList<QByteArray>{};
        QTest::newRow("shorter than the leading block") << QByteArray(3000, 'x') << QList<QByteArray>{};
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
        // A separator in the file's last 50 bytes still ends a message.
        QTest::newRow("separator near the end") << container({a, "X"}) << QList<QByteArray>{a, "X"};
        // Ten bytes of a record are enough to end message a, and they must appear neither at its
        // end nor as a message of their own.
        QTest::newRow("separator record cut off at the end")
            << container({a}) + separatorRecord(0).left(10) << QList<QByteArray>{a};
        // A message of one byte between two records: the pattern at 48 bytes is a separator.
        QTest::newRow("one-byte message") << container({a, "Y", c}) << QList<QByteArray>{a, "Y", c};
        // A pattern inside a separator record is part of that record.
        QByteArray inRecord = container({a, c});
        // The first record after the leading block starts at LeadingBlock + a.size(), so this
        // writes the pattern 20 bytes into it. Five bytes replace five, which leaves all later
        // offsets as they were. Searching on from just behind the start of a record would find
        // this false separator.
        inRecord.replace(LeadingBlock + a.size() + 20, 5, "!xpy0");
        QTest::newRow("pattern inside a record") << inRecord << QList<QByteArray>{a, c};
        // A zero byte before a separator hides nothing.
        const QByteArray withNul = QByteArray("Subject: nul\r\n\r\n\0\0data", 22);
        // The message holds two zero bytes in its middle; both must come through, and the
        // separator after them must still be found.
        QTest::newRow("zero bytes in a message") << container({withNul, c}) << QList<QByteArray>{withNul, c};
        // The second byte of the pattern may vary, as the x in "!xpy0" above shows, but a line
        // feed there makes it ordinary text. The message must not be cut at that place.
        QTest::newRow("line feed is no wild byte") << container({"x!\npy0", c}) << QList<QByteArray>{"x!\npy0", c};
    }

    void cutting()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, messages);
        QCOMPARE(cut(bytes), messages);
    }

    // A separator at every offset around the reader's block boundary is found.
    void separatorAcrossBlocks()
    {
        // Nine positions, from six bytes before the boundary to two bytes after it, so that the
        // five-byte pattern is tried whole on either side and split between two blocks.
        for (int shift = -6; shift <= 2; ++shift) {
            // The scan's first block begins at the start of the file.
            QByteArray first = "Subject: first\r\n\r\n";
            // The filler makes LeadingBlock + first.size() equal to BlockSize + shift, which is
            // the file offset where the separator after the first message begins.
            first += QByteArray(ScanWindow::BlockSize - LeadingBlock - first.size() + shift, 'x');
            const QList<QByteArray> wanted{first, message("second")};
            QCOMPARE(cut(container(wanted)), wanted);
        }
    }

    // A tree of folders with containers: folder paths, log lines, progress.
    void importsTree()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("Mail"));
        writeFixture(root + QStringLiteral("/Inbox/messages.tbb"), container({message("1"), message("2")}));
        // The upper-case name is still the folder's own container, so its message goes to
        // Inbox/Sub. The notes.tbb beside it has a name of its own and becomes a subfolder,
        // Inbox/Sub/notes.
        writeFixture(root + QStringLiteral("/Inbox/Sub/MESSAGES.TBB"), container({message("3")}));
        writeFixture(root + QStringLiteral("/Inbox/Sub/notes.tbb"), container({message("4")}));
        writeFixture(root + QStringLiteral("/Inbox/messages.tbn"), "index");
        writeFixture(root + QStringLiteral("/Sent/messages.tbb"), leadingBlock(true, 0));
        // A container directly in the chosen directory belongs to no folder and is left out, like
        // the one in the hidden directory.
        writeFixture(root + QStringLiteral("/messages.tbb"), container({message("top")}));
        writeFixture(root + QStringLiteral("/.hidden/messages.tbb"), container({message("hidden")}));

        FilterRun<FilterTheBat> run;
        run.filter.importMails(root);
        QStringList got;
        for (const auto& m : run.importer.messages) {
            got << m.folderPath + QLatin1Char(' ') + QString::fromLatin1(m.bytes.left(m.bytes.indexOf('\r')));
            // These messages are all handed over as unread.
            QVERIFY(!m.status.isRead());
        }
        QCOMPARE(got, (QStringList{"TheBat-Import/Inbox Subject: 1", "TheBat-Import/Inbox Subject: 2",
                                   "TheBat-Import/Inbox/Sub Subject: 3", "TheBat-Import/Inbox/Sub/notes Subject: 4"}));
        QCOMPARE(run.bytes().first(), message("1"));
        const RecordingSink::Log& log = run.log;
        // A container with just its leading block is worth an information line but is no error.
        // The .tbn file is not mentioned at all.
        QCOMPARE(log.infoLines, (QStringList{"Import folder /Inbox...", "Import folder /Inbox/Sub...",
                                             "Import folder /Inbox/Sub/notes...", "Import folder /Sent...",
                                             QStringLiteral("%1/Sent/messages.tbb holds no messages.").arg(root),
                                             "Finished importing emails from " + root}));
        QVERIFY(log.errorLines.isEmpty());
        QCOMPARE(log.from.first(), QStringLiteral("..//Inbox/messages.tbb"));
        QCOMPARE(log.to.first(), QStringLiteral("TheBat-Import//Inbox"));
        // Three folders counted: Inbox/Sub is done before Inbox.
        QCOMPARE(log.overall, (QList<int>{0, 0, 33, 66, 100}));
        QCOMPARE(run.info.tally().imported, qint64(4));
    }

    // Damaged and odd sources: each named, the sound messages imported.
    void badSources()
    {
        QTemporaryDir tmp;
        // 100 bytes are less than the leading block, so this source counts as failed, unlike the
        // complete but empty container in importsTree().
        writeFixture(tmp.filePath(QStringLiteral("Short/messages.tbb")), QByteArray(100, '\0'));
        writeFixture(tmp.filePath(QStringLiteral("Good/messages.tbb")), container({message("good")}));
        QVERIFY(QFile::link(tmp.path(), tmp.filePath(QStringLiteral("Good/Loop"))));
        // The .tbb ending makes the FIFO a candidate for import. Opening it for reading would
        // normally wait for a writer, so its type must be checked first.
        QCOMPARE(::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("Good/fifo.tbb"))).constData(), 0600), 0);
        // A folder whose name is not valid text (Latin-1 on a UTF-8 system).
        const QByteArray latin1 = QFile::encodeName(tmp.path()) + "/caf\xe9";
        QCOMPARE(::mkdir(latin1.constData(), 0700), 0);
        const QByteArray bytes = container({message("latin1")});
        FILE* out = ::fopen((latin1 + "/messages.tbb").constData(), "wb");
        QVERIFY(out);
        ::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
        ::fclose(out);
        FilterRun<FilterTheBat> run;
        run.filter.importMails(tmp.path());
        ::unlink((latin1 + "/messages.tbb").constData()); // QTemporaryDir cannot remove these
        ::rmdir(latin1.constData());
        // The Latin-1 directory is removed before the comparisons start, because a failed QCOMPARE
        // leaves the function at once and would leave the directory behind.
        QCOMPARE(run.importer.folderPaths(), (QStringList{"TheBat-Import/Good", "TheBat-Import/caf\u00e9"}));
        QCOMPARE(run.bytes().last(), message("latin1"));
        QCOMPARE(run.log.errorLines,
                 (QStringList{QStringLiteral("%1 is not a regular file and was not imported.").arg(tmp.filePath(QStringLiteral("Good/fifo.tbb"))),
                              QStringLiteral("%1 is too short to be a message container (100 bytes) and holds no messages.")
                                  .arg(tmp.filePath(QStringLiteral("Short/messages.tbb")))}));
        QVERIFY(run.log.infoLines.contains(
            QStringLiteral("Skipping %1: already imported through another path.").arg(tmp.filePath(QStringLiteral("Good/Loop")))));
        // The FIFO and the short file count as failed sources; the link loop was merely skipped
        // and does not.
        QCOMPARE(run.info.tally().failedSources, qint64(2));

        RecordingDialogs dialogs;
        FilterRun<FilterTheBat> cancelled;
        cancelled.filter.import();
        QCOMPARE(dialogs.requests.size(), 1);
        // The dialog opens in the home directory. Cancelling it raises no alert, while the empty
        // path passed to importMails() below does.
        QCOMPARE(dialogs.requests.first().dir, QDir::homePath());
        QVERIFY(cancelled.log.alerts.isEmpty());
        cancelled.filter.importMails(QString());
        QCOMPARE(cancelled.log.alerts, QStringList{"No directory selected."});
    }

    // A stop request ends the container in hand and starts no further one.
    void stops()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath(QStringLiteral("A/messages.tbb")), container({message("1"), message("2")}));
        writeFixture(tmp.filePath(QStringLiteral("B/messages.tbb")), container({message("3")}));
        FilterRun<FilterTheBat> run;
        // The request comes during the first message. Container A has a second one and B a third,
        // so a count of 1 shows that both the container and the folder loop obey it.
        run.importer.onMessage = [&](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter.importMails(tmp.path());
        QCOMPARE(run.importer.messages.size(), 1);
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("Finished import, canceled by user."));
        // Without this the stop would still be in force for whatever import runs next in the same
        // process.
        Ferry::FilterInfo reset; // a new relay clears the process-wide stop flag
    }
};

QTEST_GUILESS_MAIN(FilterTheBatTest)
#include "tst_filterthebat.moc"
