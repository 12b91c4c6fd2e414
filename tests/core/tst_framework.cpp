// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filter.h>
#include <Ferry/Core/filterimporterbase.h>
#include <Ferry/Core/filterinfo.h>
#include <Ferry/Core/filterinfogui.h>
#include <Ferry/Core/messagefile.h>
#include <Ferry/Core/messagestatus.h>

#include "progress.h"
#include "recordingimporter.h"
#include "recordingsink.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Ferry;

namespace {

class PlainFilter : public Filter
{
public:
    // The three texts differ from one another so that freshFilter() would notice two of them being
    // swapped on the way to the base class.
    PlainFilter()
        : Filter(QStringLiteral("name"), QStringLiteral("author"), QStringLiteral("<p>info</p>"))
    {
    }
    // Left empty because the tests call the base class methods directly; the override just makes
    // the class concrete.
    void import() override { }
};

// A Qt message handler is a plain function without a user pointer, so what it collects has to live
// at file level.
QStringList s_debugLines;
// Installed by freshFilter() for a short stretch. Messages it does not collect are dropped, not
// passed on to the handler that was there before.
void collectDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The category is compared by content, and qstrcmp() also copes with a null category, which
    // then does not match.
    if (type == QtDebugMsg && qstrcmp(context.category, "org.tarn.pim.ferry") == 0) {
        s_debugLines << message;
    }
}

} // namespace

class FrameworkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relayWithoutSinkDropsEverything()
    {
        // No sink is set here. Each call below has to return quietly, and the two queries have to
        // answer with null and false.
        FilterInfo info;
        info.setStatusMessage(QStringLiteral("x"));
        info.setCurrent(50);
        info.addErrorLogEntry(QStringLiteral("y"));
        info.alert(QStringLiteral("z"));
        info.clear();
        QCOMPARE(info.parentWidget(), nullptr);
        QVERIFY(!info.removeDupMessage());
    }

    void relayForwardsUnaltered()
    {
        RecordingSink::Log log;
        // An address that belongs to no widget. It is handed through and compared, and nothing may
        // dereference it.
        QWidget* parent = reinterpret_cast<QWidget*>(0x1234);
        FilterInfo info;
        // The relay owns the sink from here on. The log is declared before the relay, so it still
        // exists when the relay's destructor deletes the sink that writes to it.
        info.setFilterInfoGui(new RecordingSink(&log, parent));
        info.setStatusMessage(QStringLiteral("s"));
        info.setFrom(QStringLiteral("f"));
        info.setTo(QStringLiteral("t"));
        // setCurrent() has a text and a number overload. The prefixes "currentText:" and
        // "current:" in the log tell which of the two the sink received.
        info.setCurrent(QStringLiteral("c"));
        // Both numbers lie outside 0 to 100 on purpose: the relay must hand on 150 here and -3
        // below without clamping them.
        info.setCurrent(150);
        info.setOverall(-3);
        info.addInfoLogEntry(QStringLiteral("i"));
        info.addErrorLogEntry(QStringLiteral("e"));
        info.clear();
        info.alert(QStringLiteral("a"));
        // One list for all calls checks their order too, for example that "clear" arrives between
        // the error and the alert.
        QCOMPARE(log.events,
                 QStringList({"status:s", "from:f", "to:t", "currentText:c", "current:150", "overall:-3", "info:i",
                              "error:e", "clear", "alert:a"}));
        QCOMPARE(info.parentWidget(), parent);
    }

    void stopFlagIsProcessWide()
    {
        FilterInfo first;
        FilterInfo second;
        // Needs the flag to be down at the start, so a test that raises it has to call
        // resetStopFlag() before it ends.
        QVERIFY(!second.shouldTerminate());
        first.terminateASAP();
        QVERIFY(second.shouldTerminate());
        // Clearing a relay is not the start of a run: the flag has to survive it.
        second.clear();
        QVERIFY(first.shouldTerminate());
        // A relay made after the stop keeps it: the run being set up ends as stopped.
        FilterInfo third;
        QVERIFY(third.shouldTerminate());
        // Only the beginning of a run clears it, for every relay.
        FilterInfo::resetStopFlag();
        QVERIFY(!first.shouldTerminate());
        QVERIFY(!third.shouldTerminate());
    }

    void sinkOwnership()
    {
        RecordingSink::Log a;
        RecordingSink::Log b;
        {
            // The inner scope ends the relay's life before the last counts are checked. The logs
            // are outside it because they have to outlive the sinks.
            FilterInfo info;
            auto* sinkA = new RecordingSink(&a);
            info.setFilterInfoGui(sinkA);
            info.setFilterInfoGui(sinkA); // the same sink again must not delete it
            QCOMPARE(a.destroyed, 0);
            // Replacing a sink deletes the old one at once, so the count for the first log goes
            // from 0 to 1 here.
            info.setFilterInfoGui(new RecordingSink(&b));
            QCOMPARE(a.destroyed, 1);
            // Null is a valid argument: it deletes the current sink and leaves the relay without
            // one, so the log entry below goes nowhere.
            info.setFilterInfoGui(nullptr);
            QCOMPARE(b.destroyed, 1);
            info.addInfoLogEntry(QStringLiteral("dropped"));
            // Left in place for the relay's destructor to delete. That makes the second deletion
            // for this log, after the one caused by null.
            info.setFilterInfoGui(new RecordingSink(&b));
        }
        QCOMPARE(a.destroyed, 1);
        QCOMPARE(b.destroyed, 2);
        QVERIFY(b.infoLines.isEmpty());
    }

    void messageStatusFieldsAreIndependent_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("read") << 0;
        QTest::newRow("deleted") << 1;
        QTest::newRow("replied") << 2;
        QTest::newRow("forwarded") << 3;
    }

    void messageStatusFieldsAreIndependent()
    {
        QFETCH(int, field);
        MessageStatus status;
        QVERIFY(!status.isRead() && !status.isDeleted() && !status.isReplied() && !status.isForwarded());
        switch (field) {
        case 0: status.setRead(true); break;
        case 1: status.setDeleted(true); break;
        case 2: status.setReplied(true); break;
        case 3: status.setForwarded(true); break;
        }
        // The order has to match the field numbers in the switch. For field 2 the list must read
        // false, false, true, false.
        const QList<bool> got{status.isRead(), status.isDeleted(), status.isReplied(), status.isForwarded()};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(got.at(i), i == field);
        }
    }

    void freshFilter()
    {
        s_debugLines.clear();
        // Debug output of the category has to be enabled before the filter is used, or the
        // expected line would never reach the handler.
        QLoggingCategory::setFilterRules(QStringLiteral("org.tarn.pim.ferry.debug=true"));
        const QtMessageHandler old = qInstallMessageHandler(collectDebug);
        PlainFilter filter;
        QCOMPARE(filter.name(), QStringLiteral("name"));
        QCOMPARE(filter.author(), QStringLiteral("author"));
        QCOMPARE(filter.info(), QStringLiteral("<p>info</p>"));
        QVERIFY(filter.mailDir().isEmpty());
        QCOMPARE(filter.filterImporter(), nullptr);
        QCOMPARE(filter.filterInfo(), nullptr);
        // The old handler comes back before the collected lines are compared, so a failure report
        // from that comparison does not go through collectDebug().
        qInstallMessageHandler(old);
        QLoggingCategory::setFilterRules(QString());
        // Exactly one line is expected, leading space included: asking for a missing filter info
        // gives a debug message and null, and none of the other getters may add a line in this
        // category.
        QCOMPARE(s_debugLines, QStringList{QStringLiteral(" filterInfo must never be null. You forgot to create a filterinfo")});
    }

    void setFilterInfoClearsImporterOnce()
    {
        FilterInfo info;
        RecordingImporter importer(&info);
        PlainFilter filter;
        // The importer has to be set before the filter info, because setFilterInfo() clears the
        // importer that is present at that moment.
        filter.setFilterImporter(&importer);
        filter.setMailDir(QStringLiteral("/somewhere"));
        // A count other than zero, so that the 0 expected below shows that the importer really was
        // cleared.
        importer.duplicates = 4;
        filter.setFilterInfo(&info);
        QCOMPARE(importer.clearCalls, 1);
        QVERIFY(filter.mailDir().isEmpty());
        QCOMPARE(filter.countDuplicates(), 0);
        QCOMPARE(filter.filterInfo(), &info);
    }

    void baseImporterTakesNothing()
    {
        FilterInfo info;
        FilterImporterBase importer(&info);
        PlainFilter filter;
        filter.setFilterImporter(&importer);
        filter.setFilterInfo(&info);
        QVERIFY(!filter.importMessage(QStringLiteral("a"), QStringLiteral("/tmp/x"), false, MessageStatus()));
        // The two counters start with different values, so a change to either or a swap of both
        // would show after the refused import.
        int total = 1;
        int imported = 0;
        QVERIFY(!importer.importMessage(nullptr, QStringLiteral("a"), total, imported));
        QCOMPARE(total, 1);
        QCOMPARE(imported, 0);
        // -1 means that no count is available, the same answer a filter without an importer gives.
        // It differs from 0, which is a real count.
        QCOMPARE(filter.countDuplicates(), -1);
        QVERIFY(importer.topLevelFolder().isNull());
    }

    void filterWithoutImporter()
    {
        PlainFilter filter;
        FilterInfo info;
        // Setting the info, clearing and importing all have to cope with the importer being
        // absent; the import is refused instead of crashing.
        filter.setFilterInfo(&info);
        filter.clear();
        filter.clearCountDuplicate();
        QVERIFY(!filter.importMessage(QStringLiteral("a"), QStringLiteral("b"), true, MessageStatus()));
        QCOMPARE(filter.countDuplicates(), -1);
    }

    void countDirectory_data()
    {
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<bool>("includeHidden");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QStringList() << false << 0;
        QTest::newRow("nested") << QStringList{"a", "b", "b/c"} << false << 3;
        // The directory x has no leading dot itself, but it sits below a hidden one that is not
        // entered, so a is the only one counted.
        QTest::newRow("hidden left out") << QStringList{"a", ".h", ".h/x"} << false << 1;
        QTest::newRow("hidden counted") << QStringList{"a", ".h", ".h/x"} << true << 3;
        // The marker "file:" makes the test create a file instead of a directory; "a/file:g"
        // becomes the file a/g.
        QTest::newRow("files do not count") << QStringList{"a", "file:f", "a/file:g"} << false << 1;
    }

    void countDirectory()
    {
        QFETCH(QStringList, dirs);
        QFETCH(bool, includeHidden);
        QFETCH(int, expected);
        QTemporaryDir tmp;
        // Entries are made in list order, so a directory has to come before a file inside it:
        // creating a file does not create its parent.
        for (const QString& d : dirs) {
            if (d.contains(QLatin1String("file:"))) {
                QFile f(tmp.filePath(QString(d).remove(QStringLiteral("file:"))));
                QVERIFY(f.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir(tmp.path()).mkpath(d));
            }
        }
        // The starting directory itself is not counted, which is why the row without entries
        // expects 0.
        QCOMPARE(Filter::countDirectory(QDir(tmp.path()), includeHidden), expected);
    }

    void countDirectoryEndsOnLinkCycles()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("a/b")));
        // This link leads back to the starting directory and the next one to its own parent. A
        // walk that followed them would go a/b/up/a/b/up and so on.
        QVERIFY(QFile::link(tmp.path(), tmp.filePath(QStringLiteral("a/b/up"))));
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("a")), tmp.filePath(QStringLiteral("a/self"))));
        // a, a/b, a/b/up (not entered), a/self (not entered)
        QCOMPARE(Filter::countDirectory(QDir(tmp.path()), false), 4);
    }

    void progressArithmetic_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("overall");
        QTest::newRow("first of three, done") << 1 << 3 << 100 << 33;
        // One file done and half of the second: (100 + 50) / 3 gives 50.
        QTest::newRow("second of three, half") << 2 << 3 << 50 << 50;
        QTest::newRow("last of three, done") << 3 << 3 << 100 << 100;
        QTest::newRow("only file") << 1 << 1 << 100 << 100;
        // Has to reach exactly 100. Adding up seven truncated shares of 14 would stop at 98.
        QTest::newRow("seventh of seven") << 7 << 7 << 100 << 100;
        // The current percent is limited first; unlimited, (200 + 250) / 3 would give 150.
        QTest::newRow("over the top stays 100") << 3 << 3 << 250 << 100;
    }

    void progressArithmetic()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(int, overall);
        QCOMPARE(Progress::overallPercent(index, count, current), overall);
    }

    void filePercent_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("percent");
        QTest::newRow("start") << qint64(0) << qint64(10) << 0;
        QTest::newRow("half") << qint64(5) << qint64(10) << 50;
        QTest::newRow("truncated") << qint64(2) << qint64(3) << 66;
        QTest::newRow("end") << qint64(10) << qint64(10) << 100;
        QTest::newRow("file grew") << qint64(20) << qint64(10) << 100;
        // A size of zero counts as finished and must not lead to a division by zero.
        QTest::newRow("no size") << qint64(7) << qint64(0) << 100;
        // Starting with a qint64 makes the whole product 64-bit: 3 GiB is 3221225472, which no
        // longer fits an int.
        QTest::newRow("over 4 GiB") << qint64(3) * 1024 * 1024 * 1024 << qint64(6) * 1024 * 1024 * 1024 << 50;
    }

    void filePercent()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, size);
        QFETCH(int, percent);
        QCOMPARE(Progress::filePercent(position, size), percent);
    }

    void runPercent_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("start") << qint64(0) << qint64(10) << 0;
        QTest::newRow("truncated") << qint64(2) << qint64(3) << 66;
        // The last byte read is not the end of the run: that says so itself.
        QTest::newRow("every byte read") << qint64(10) << qint64(10) << 99;
        QTest::newRow("more than was counted") << qint64(30) << qint64(10) << 99;
        // A total of -1 stands for not known and gives 0, so the bar stays at the start whatever
        // has been read.
        QTest::newRow("total not known") << qint64(7) << qint64(-1) << 0;
        // Differs from filePercent(), where a size of zero gives 100: here the end is not
        // announced by arithmetic.
        QTest::newRow("nothing to read") << qint64(0) << qint64(0) << 0;
        QTest::newRow("over 4 GiB") << qint64(3) * 1024 * 1024 * 1024 << qint64(6) * 1024 * 1024 * 1024 << 50;
    }

    void runPercent()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(Progress::runPercent(done, total), percent);
    }

    void messageFile()
    {
        QTemporaryDir dir;
        {
            // The scope ends the scratch file's life, so that the directory can be checked for
            // leftovers right after it.
            QString error;
            std::unique_ptr<MessageFile> file = MessageFile::create(dir.path(), &error);
            QVERIFY2(file, qPrintable(error));
            QVERIFY(file->isScratch());
            QVERIFY(file->isBlank());
            // Line ends are mixed on purpose. The header uses CR LF and the body LF, and both have
            // to come back byte for byte.
            const QByteArray message = "Subject: a\r\nX: b\r\n\r\nbody\n";
            QCOMPARE(file->write(message), qint64(message.size()));
            QVERIFY(file->isComplete());
            QVERIFY(!file->isBlank());
            QCOMPARE(file->size(), qint64(message.size()));
            QCOMPARE(file->head(), QByteArray("Subject: a\r\nX: b\r\n\r\n"));
            // The file is read through its path while the writing object is still open, so the
            // bytes must already be visible to a second reader.
            QFile back(file->path());
            QVERIFY(back.open(QIODevice::ReadOnly));
            QCOMPARE(back.readAll(), message);
            // Nothing of a scratch file is ever left in the directory by name.
            const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            // The list may well be empty. If a name does show up while the file is open, its owner
            // alone may read and write it.
            for (const QString& name : left) {
                QVERIFY(QFileInfo(dir.filePath(name)).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
            }
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        // The error pointer is optional: null must be accepted.
        std::unique_ptr<MessageFile> blank = MessageFile::create(dir.path(), nullptr);
        QVERIFY(blank);
        blank->write("\r\n\n\n");
        QVERIFY(blank->isBlank());

        QString error;
        QVERIFY(!MessageFile::create(dir.filePath(QStringLiteral("no-such-dir")), &error));
        QVERIFY(error.contains(QStringLiteral("no-such-dir")));

        QFile source(dir.filePath(QStringLiteral("one.eml")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("A: 1\n\nbody\n");
        source.close();
        std::unique_ptr<MessageFile> opened = MessageFile::openSource(source.fileName(), &error);
        QVERIFY(opened);
        QVERIFY(!opened->isScratch());
        // 5 bytes for "A: 1" and its line end, 1 for the empty line and 5 for the body line make
        // 11.
        QCOMPARE(opened->size(), qint64(11));
        QCOMPARE(opened->head(), QByteArray("A: 1\n\n"));
        QCOMPARE(opened->path(), source.fileName());
        // A source file of line ends alone is no message either.
        QFile blankSource(dir.filePath(QStringLiteral("blank.eml")));
        QVERIFY(blankSource.open(QIODevice::WriteOnly));
        blankSource.write("\n\r\n\n");
        blankSource.close();
        QVERIFY(MessageFile::openSource(blankSource.fileName(), &error)->isBlank());
        QVERIFY(!opened->isBlank());
        // A directory or FIFO is refused without blocking.
        QVERIFY(!MessageFile::openSource(dir.path(), &error));
        // mkfifo() takes the name in the file system's encoding, and openSourceNative() takes the
        // same bytes.
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // Opening a FIFO for reading normally waits for a writer. There is none here, so a
        // blocking open would hang the test.
        QVERIFY(!MessageFile::openSourceNative(fifo, &error));
        QVERIFY(error.contains(QStringLiteral("not a regular file")));
    }
};

// Runs with a QCoreApplication and needs no display, so no test here may create a real widget.
QTEST_GUILESS_MAIN(FrameworkTest)
#include "tst_framework.moc"
