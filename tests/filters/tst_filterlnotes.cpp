// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterlnotes.h>

#include "filterrun.h"
#include "recordingdialogs.h"
#include "sourcefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;

namespace {

using Run = FilterRun<FilterLNotes>;

// Runs the filter over `paths`, answered to its file dialog.
void importFiles(Run& run, const QStringList& paths)
{
    // The answer has to be queued before import() asks for it, and the dialogs object has to live
    // until import() returns.
    RecordingDialogs dialogs;
    dialogs.answers << paths;
    run.filter.import();
}

} // namespace

// Writes text files, has the filter cut them into messages and compares the bytes that reach the
// recording importer. The cutting rules are checked twice, by a table of small inputs and by a
// slow reference reader run over pseudo-random text. The other tests cover progress, a stop
// request, files or messages that fail, and memory use. Files reach the filter as the answer to
// its file dialog, so that answer must be set before import() is called.
class FilterLNotesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Messages are the bytes between form feeds, with CR LF turned into LF; an empty
    // message (nothing but line ends) never reaches the importer.
    void cutting_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::newRow("two") << QByteArray("A: 1\n\na\n\fB: 2\n\nb\n\f") << QList<QByteArray>{"A: 1\n\na\n", "B: 2\n\nb\n"};
        // The end of the file closes the last message just as a form feed does.
        QTest::newRow("no final form feed") << QByteArray("A\fB") << QList<QByteArray>{"A", "B"};
        // The line feed after the last form feed is a piece of its own, made of line ends only,
        // and is dropped.
        QTest::newRow("line feed after the last") << QByteArray("A\fB\f\n") << QList<QByteArray>{"A", "B"};
        // Here the line feed is followed by text, so it stays as the first byte of the second
        // message.
        QTest::newRow("byte after a form feed") << QByteArray("A\f\nB: 2\n") << QList<QByteArray>{"A", "\nB: 2\n"};
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
        QTest::newRow("leading and double form feeds") << QByteArray("\fA\f\f\fB\f") << QList<QByteArray>{"A", "B"};
        QTest::newRow("CR LF") << QByteArray("A: 1\r\n\r\nx\r\n\fB\r\n") << QList<QByteArray>{"A: 1\n\nx\n", "B\n"};
        QTest::newRow("CR only") << QByteArray("A: 1\r\rx\r\fB\r") << QList<QByteArray>{"A: 1\n\nx\n", "B\n"};
        // The first CR stands alone and becomes one LF, the second pairs with the LF and becomes
        // another: two line feeds in all.
        QTest::newRow("CR CR LF") << QByteArray("A\r\r\nB") << QList<QByteArray>{"A\n\nB"};
        // A zero byte is content, not a line end, so the last piece is a message of one byte. A
        // QByteArray made from a plain literal would stop at the first zero.
        QTest::newRow("zero bytes kept") << SourceFixture::bytes("A\0B\r\n\f\0") << QList<QByteArray>{
            SourceFixture::bytes("A\0B\n"), SourceFixture::bytes("\0")};
        // Form feeds, CRs and line feeds on either side of the filter's read blocks.
        QByteArray big;
        QList<QByteArray> bigMessages;
        for (int i = 0; i < 200; ++i) {
            // The lengths move on by 997 and wrap at 70000: 997 for i = 1, 69790 for i = 70, 787
            // for i = 71. The separators thus fall at ever different offsets.
            const QByteArray body = "Subject: " + QByteArray::number(i) + "\r\n\r\n" + QByteArray(i * 997 % 70000, 'x') + "\r\n";
            big += body + '\f';
            bigMessages << QByteArray(body).replace("\r\n", "\n");
        }
        QTest::newRow("across read blocks") << big << bigMessages;
    }

    void cutting()
    {
        QFETCH(QByteArray, input);
        QFETCH(QList<QByteArray>, messages);
        QTemporaryDir dir;
        writeFixture(dir.filePath("mail.nsf.txt"), input);
        Run run;
        importFiles(run, {dir.filePath("mail.nsf.txt")});
        QCOMPARE(run.bytes(), messages);
        // One entry per message, none for the empty file. Only the last suffix is taken off the
        // file name, so mail.nsf.txt gives mail.nsf.
        QCOMPARE(run.importer.folderPaths(), QStringList(messages.size(), QStringLiteral("LNotes-Import/mail.nsf")));
        QVERIFY(run.log.errorLines.isEmpty());
        QVERIFY(run.log.alerts.isEmpty());
    }

    // Random text of line ends, form feeds and zero bytes, across many read blocks:
    // the messages a byte-at-a-time reading gives.
    void sameAsReadingByteByByte()
    {
        QByteArray input;
        // A fixed seed gives the same input on every run, so a failure can be repeated. The
        // unsigned arithmetic below wraps by definition.
        quint32 state = 12345;
        const char alphabet[] = {'a', 'b', '\n', '\r', '\f', '\0', 'c', 'd', '\n', 'e'};
        for (int i = 0; i < 600000; ++i) {
            state = state * 1103515245u + 12345u;
            // Form feeds now and then, so messages span blocks.
            const quint32 pick = (state >> 16) % 1000;
            // Only pick 0 gives a form feed, about one byte in a thousand. Index 4 of the alphabet
            // is a form feed too and is replaced by 'a': pick 14 gives 'a', pick 17 gives 'd'.
            input += pick == 0 ? '\f' : alphabet[pick % 10 == 4 ? 0 : pick % 10];
        }
        QList<QByteArray> expected;
        QByteArray current;
        bool open = false;
        bool afterReturn = false;
        for (const char c : std::as_const(input)) {
            open = true;
            // A CR is held back until the next byte is known. Before an LF it adds nothing, since
            // the LF is appended below; before anything else it becomes an LF itself.
            if (afterReturn) {
                afterReturn = false;
                if (c != '\n') {
                    current += '\n';
                }
            }
            if (c == '\r') {
                afterReturn = true;
            } else if (c == '\f') {
                expected << current;
                current.clear();
                open = false;
            } else {
                current += c;
            }
        }
        // Bytes after the last form feed are a message too, and a CR still held back at the end
        // becomes its last line feed.
        if (open) {
            expected << current + (afterReturn ? "\n" : "");
        }
        // Drops empty messages (0 == 0) as well as those of line feeds only. It comes after the
        // conversion, so CRs already count as line feeds.
        expected.removeIf([](const QByteArray& m) { return m.count('\n') == m.size(); });

        QTemporaryDir dir;
        writeFixture(dir.filePath("random.txt"), input);
        Run run;
        importFiles(run, {dir.filePath("random.txt")});
        // Keeps the comparison from passing on an input that was hardly cut at all.
        QVERIFY(expected.size() > 100);
        QCOMPARE(run.bytes(), expected);
    }

    // "Message 0" while the first message of a file is written; overall 33, 66, 100.
    void progressAndTexts()
    {
        QTemporaryDir dir;
        writeFixture(dir.filePath("a.txt"), "A\fB\f");
        writeFixture(dir.filePath("b.txt"), "C\f");
        writeFixture(dir.filePath("c.txt"), "D");
        Run run;
        importFiles(run, {dir.filePath("a.txt"), dir.filePath("b.txt"), dir.filePath("c.txt")});
        // Whole-number shares of three files: 100 / 3 = 33, 200 / 3 = 66, then 100.
        QCOMPARE(run.log.overall, (QList<int>{0, 33, 66, 100}));
        // The first message of a.txt and its form feed take 2 of 4 bytes, which is the 50.
        QCOMPARE(run.log.current, (QList<int>{50, 100, 100}));
        // The number starts again at 0 with each file; only a.txt has a second message.
        QCOMPARE(run.log.events.filter(QStringLiteral("currentText:")),
                 (QStringList{"currentText:Message 0", "currentText:Message 1", "currentText:Message 0",
                              "currentText:Message 0"}));
        QCOMPARE(run.log.infoLines, (QStringList{QStringLiteral("Importing emails from %1").arg(dir.filePath("a.txt")),
                                                 QStringLiteral("Importing emails from %1").arg(dir.filePath("b.txt")),
                                                 QStringLiteral("Importing emails from %1").arg(dir.filePath("c.txt"))}));
        QCOMPARE(run.log.to, (QStringList{"LNotes-Import/a", "LNotes-Import/b", "LNotes-Import/c"}));
    }

    void stopEndsTheRun()
    {
        QTemporaryDir dir;
        writeFixture(dir.filePath("a.txt"), "A\fB\fC\f");
        writeFixture(dir.filePath("b.txt"), "D\f");
        Run run;
        run.importer.onMessage = [&run](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        importFiles(run, {dir.filePath("a.txt"), dir.filePath("b.txt")});
        QCOMPARE(run.bytes(), QList<QByteArray>{"A"});
        // The start line of a.txt is already one, which leaves no room for one about b.txt.
        QCOMPARE(run.log.infoLines.size(), 1);
    }

    void unopenableAndRefused()
    {
        QTemporaryDir dir;
        writeFixture(dir.filePath("a.txt"), "A\fB");
        const QString missing = dir.filePath("missing.txt");
        // Has to be registered before the run. QTest also fails the test if the warning never
        // comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("open\\(.*missing.txt\\) failed")));
        Run run;
        // The importer now refuses every message; the run must still go on to the second one and
        // finish.
        run.importer.result = false;
        importFiles(run, {missing, dir.filePath("a.txt")});
        QCOMPARE(run.log.alerts, QStringList{QStringLiteral("Unable to open %1, skipping").arg(missing)});
        // These numbers count from 1, unlike the progress text, which counts from 0.
        QCOMPARE(run.log.errorLines, (QStringList{QStringLiteral("Could not import message 1 of %1").arg(dir.filePath("a.txt")),
                                                  QStringLiteral("Could not import message 2 of %1").arg(dir.filePath("a.txt"))}));
        QCOMPARE(run.log.overall.last(), 100);
    }

    // One line of 100 MB: it arrives whole, and memory does not grow with it.
    void enormousLine()
    {
        QTemporaryDir dir;
        const qint64 size = 100 * 1024 * 1024;
        SourceFixture::writeLongLine(dir.filePath("big.txt"), "Subject: big\r\n\r\n", size, "\r\n\fSubject: 2\r\n");
        MeasuredRun<FilterLNotes> run;
        RecordingDialogs dialogs;
        dialogs.answers << QStringList{dir.filePath("big.txt")};
        run.filter.import();
        QCOMPARE(run.importer.messages.size(), 2);
        // The header is 14 bytes once its CR LFs are single LFs (sizeof counts the closing zero,
        // hence - 1). The final + 1 is the line feed before the form feed: 14 + 104857600 + 1 =
        // 104857615.
        QCOMPARE(run.importer.messages.at(0).size, qint64(sizeof("Subject: big\n\n") - 1) + size + 1);
        QCOMPARE(run.importer.messages.at(1).head, QByteArray("Subject: 2\n"));
        // The limit is 32 MiB, less than a third of the line, so holding the line whole in memory
        // would exceed it.
        QVERIFY2(run.growthKiB() < 32 * 1024, qPrintable(QString::number(run.growthKiB())));
    }
};

QTEST_GUILESS_MAIN(FilterLNotesTest)
#include "tst_filterlnotes.moc"
