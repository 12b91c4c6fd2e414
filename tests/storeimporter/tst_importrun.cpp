// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The import run every host performs, over a real store in a temporary folder: the
// mbox filter run into a folder below the root, the refusals before anything is
// imported, the rule that tells success from failure, and stops asked for before the
// filter runs (while another import holds the store, and while the run is set up).
#include <Ferry/StoreImporter/importrun.h>

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filtermbox.h>
#include <Ferry/StoreImporter/storesession.h>

#include "faultinjection.h"
#include "recordingdialogs.h"
#include "recordingsink.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using Ferry::ImportRun;

// Apart from statusRule(), which fills a Result by hand, the tests drive an ImportRun with an mbox
// filter whose file dialog is answered in advance. They then compare the Result with what the sink
// logged, what the dialogs were asked and what lies on disk. init() gives every case an unused
// store path and a fresh mailbox. The starting and waiting handlers are the points inside run()
// where a test breaks the store or asks for a stop. The two enums are registered so that data
// columns can carry them.
Q_DECLARE_METATYPE(ImportRun::Failure)
Q_DECLARE_METATYPE(ImportRun::Status)

namespace {

// Three messages, the third a copy of the first.
const QByteArray Box = "From a@example.org Mon Jan  1 00:00:00 2024\nMessage-ID: <1@run>\nSubject: one\n\nbody\n"
                       "From b@example.org Mon Jan  1 00:00:00 2024\nMessage-ID: <2@run>\nSubject: two\n\nbody\n"
                       "From a@example.org Mon Jan  1 00:00:00 2024\nMessage-ID: <1@run>\nSubject: one\n\nbody\n";

// The mbox filter with its file dialog answered, as a host's dialogs would.
struct MboxHost {
    Ferry::FilterMBox filter;
    RecordingDialogs dialogs;
    // sink() hands out a pointer to this log, so the tests declare the host before the run and it
    // is destroyed after it.
    RecordingSink::Log log;

    // One answer with one path is queued up front. Tests of runs that end early check that
    // dialogs.requests is empty, which shows that the filter never got as far as asking.
    explicit MboxHost(const QString& box) { dialogs.answers = {{box}}; }
    // The host keeps no pointer to the sink, only the log it writes to, so results can be read
    // after the run whatever becomes of the sink.
    RecordingSink* sink() { return new RecordingSink(&log); }
};

// Ten messages; the fourth is larger than the others put together.
QByteArray tenMessages()
{
    QByteArray box;
    for (int i = 0; i < 10; ++i) {
        // The ids differ, so no message is a duplicate of another. A small message takes 108 bytes
        // of mailbox, so the first three come to 324, while the body of the fourth alone is 4000:
        // a limit of 2000 bytes falls between them.
        box += "From a@example.org Mon Jan  1 00:00:00 2024\nMessage-ID: <" + QByteArray::number(i)
            + "@fault>\n\n" + QByteArray(i == 3 ? 4000 : 40, 'x') + "\n";
    }
    return box;
}

// Counts files in cur/ and new/ only, so the lock file and other files of the store do not count.
// A store that is gone gives 0, as the "vanished store" row expects.
int messagesBelow(const QString& root)
{
    int count = 0;
    // Without QDir::Hidden the iterator would not descend into folders whose names start with a
    // dot, and their messages would be missed.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        count += path.contains(QLatin1String("/cur/")) || path.contains(QLatin1String("/new/"));
    }
    return count;
}

// Opens a session of its own, so call it once the run is over. On failure it returns the error
// text, which then shows up in the failed comparison instead of a tree.
QString folderTree(const QString& store)
{
    Ferry::StoreSession session(store);
    QString error;
    QList<Ferry::StoreSession::FolderEntry> folders;
    if (!session.open(&error) || !session.listFolders(&folders, &error)) {
        return error;
    }
    QStringList lines;
    for (const Ferry::StoreSession::FolderEntry& f : std::as_const(folders)) {
        // Two spaces for each level: a folder "2024" at depth 1 with no messages becomes "  2024
        // (0)".
        lines << QStringLiteral("%1%2 (%3)").arg(QString(f.depth * 2, QLatin1Char(' ')), f.name).arg(f.messages);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestImportRun : public QObject
{
    Q_OBJECT

    QTemporaryDir mTmp;
    // Only a path: init() does not create the folder, so a test that needs it before the run makes
    // it itself.
    QString mStore;
    QString mBox;
    // Raised by init(), which Qt Test calls before each test function and each data row, so the
    // stores are store1, store2 and so on and no case sees what another left in the shared mTmp.
    int mCase = 0;

private Q_SLOTS:
    void init()
    {
        mStore = mTmp.filePath(QStringLiteral("store%1").arg(++mCase));
        // The same path every time. Opening it for writing truncates it, so the ten messages of
        // storeFaultStopsTheRun() do not reach a later case.
        mBox = mTmp.filePath(QStringLiteral("box.mbox"));
        QFile box(mBox);
        QVERIFY(box.open(QIODevice::WriteOnly) && box.write(Box) == Box.size());
    }

    void importsIntoAFolderBelowTheRoot()
    {
        MboxHost host(mBox);
        // The final true makes the third message, a copy of the first, count as a duplicate. With
        // false, as in the last test, all three are stored.
        ImportRun run({mStore, {mBox}, QStringLiteral("Archive/2024"), true});
        int started = 0;
        run.setStartingHandler([&] { ++started; });
        const ImportRun::Result result = run.run(&host.filter, host.sink());

        QCOMPARE(result.failure, ImportRun::Failure::None);
        QVERIFY(result.started);
        QVERIFY(!result.stopped);
        QCOMPARE(started, 1);
        // The store comes back in the form resolvedPath() gives it, which need not be the spelling
        // passed in.
        QCOMPARE(result.store, Ferry::StoreSession::resolvedPath(mStore));
        QCOMPARE(result.tally.imported, 2);
        QCOMPARE(result.tally.duplicates, 1);
        QCOMPARE(result.totals.stored, 2);
        // Three folders exist afterwards, but only MBOX-box received messages; Archive and 2024
        // are just the way to it.
        QCOMPARE(result.totals.foldersWritten, 1);
        QCOMPARE(result.status(), ImportRun::Status::Succeeded);
        QCOMPARE(host.dialogs.requests.size(), 1);
        QVERIFY(host.log.errorLines.isEmpty());
        QCOMPARE(host.log.infoLines.size(), 3);
        QVERIFY(host.log.infoLines.last().startsWith(QLatin1String("1 duplicate message not imported")));
        QCOMPARE(folderTree(mStore), QStringLiteral("Archive (0)\n  2024 (0)\n    MBOX-box (2)"));
        // The filter is unwired again: it may outlive the run.
        QVERIFY(!host.filter.filterImporter());
        QVERIFY(!host.filter.filterInfo());
    }

    void refusalsEndTheRunBeforeTheFilter_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("into");
        QTest::addColumn<ImportRun::Failure>("failure");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("storeMade");
        // Neither path exists here. The overlap is refused before the store is made, so the last
        // column is false in this row and the next.
        QTest::newRow("source inside the store") << "store" << "store/inner/x.mbox" << "" << ImportRun::Failure::Source
                                                 << "overlaps the store" << false;
        QTest::newRow("source holding the store") << "a/store" << "a" << "" << ImportRun::Failure::Source
                                                  << "overlaps the store" << false;
        // The file the test copies to that path is what exists afterwards, hence true; no store
        // was made.
        QTest::newRow("store is a file") << "box.mbox" << "" << "" << ImportRun::Failure::Store << "box.mbox" << true;
        // Here the store is already made when the folder name is refused, so unlike the overlap
        // rows its path exists afterwards.
        QTest::newRow("folder without a name") << "store" << "" << "//" << ImportRun::Failure::Store
                                               << "no folder name in '//'" << true;
    }

    void refusalsEndTheRunBeforeTheFilter()
    {
        QFETCH(QString, store);
        QFETCH(QString, source);
        QFETCH(QString, into);
        QFETCH(ImportRun::Failure, failure);
        QFETCH(QString, reason);
        QFETCH(bool, storeMade);
        // The case number keeps the rows apart; a leftover store from one row would spoil the
        // existence check of another.
        const QString root = mTmp.filePath(QString::number(mCase) + QLatin1Char('/') + store);
        if (store == QLatin1String("box.mbox")) {
            // QFile::copy() does not make missing folders, so the parent has to exist first.
            QVERIFY(QDir().mkpath(QFileInfo(root).path()));
            QVERIFY(QFile::copy(mBox, root));
        }
        // An empty source must become an empty list. Joined to the path it would name the folder
        // that holds the store, and the row would be refused for overlap instead of its own
        // reason.
        const QStringList sources =
            source.isEmpty() ? QStringList() : QStringList{mTmp.filePath(QString::number(mCase) + '/' + source)};

        MboxHost host(mBox);
        ImportRun run({root, sources, into, false});
        const ImportRun::Result result = run.run(&host.filter, host.sink());
        QCOMPARE(result.failure, failure);
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        QVERIFY(!result.started);
        QCOMPARE(result.status(), ImportRun::Status::Failed);
        QVERIFY(host.dialogs.requests.isEmpty());
        QCOMPARE(QFileInfo::exists(root), storeMade);
    }

    void statusRule_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("failedField"); // which count is one: 0 none, 1 failed, 2 sources, 3 errors, 4 alerts
        QTest::addColumn<ImportRun::Status>("status");
        QTest::newRow("clean") << true << false << 0 << ImportRun::Status::Succeeded;
        QTest::newRow("a failed message") << true << false << 1 << ImportRun::Status::Failed;
        QTest::newRow("a source not read") << true << false << 2 << ImportRun::Status::Failed;
        QTest::newRow("an error line") << true << false << 3 << ImportRun::Status::Failed;
        QTest::newRow("an alert") << true << false << 4 << ImportRun::Status::Failed;
        // Nothing is counted as failed, yet a run that never reached the filter is no success.
        QTest::newRow("never started") << false << false << 0 << ImportRun::Status::Failed;
        // A stop outranks both a failure and, in the next row, a filter that never started.
        QTest::newRow("stopped with a failure") << true << true << 1 << ImportRun::Status::Stopped;
        QTest::newRow("stopped before the filter") << false << true << 0 << ImportRun::Status::Stopped;
    }

    void statusRule()
    {
        QFETCH(bool, started);
        QFETCH(bool, stopped);
        QFETCH(int, failedField);
        QFETCH(ImportRun::Status, status);
        ImportRun::Result r;
        r.started = started;
        r.stopped = stopped;
        r.tally.imported = 5;
        r.tally.duplicates = 2; // skipped duplicates are no failure
        // Indexed by failedField; the null at 0 stands for the rows where no count is raised.
        qint64* const counts[] = {nullptr, &r.tally.failed, &r.tally.failedSources, &r.tally.errorLines,
                                  &r.tally.alerts};
        if (counts[failedField]) {
            *counts[failedField] = 1;
        }
        QCOMPARE(r.status(), status);
    }

    void storeFaultStopsTheRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QString>("reason");
        // The fourth message does not fit: the three before it are in the store.
        QTest::newRow("full disk") << "full" << 3 << "No space left on device";
        QTest::newRow("read-only store") << "read-only" << 0 << "Read-only file system";
        QTest::newRow("vanished store") << "vanished" << 0 << "No such file or directory";
        QTest::newRow("lost lock") << "lock" << 0 << "was removed or replaced";
    }

    // A fault of the store as a whole stops the run at the message in hand: one alert
    // names it and that message, the rest of the mailbox is counted as not attempted,
    // nothing after it is written, and the run failed (it was not stopped by the user).
    void storeFaultStopsTheRun()
    {
        QFETCH(QString, fault);
        QFETCH(int, imported);
        QFETCH(QString, reason);
        // Without the injection the full and read-only rows would meet no fault at all, so the
        // test ends here with the reason.
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
        QFile box(mBox);
        QVERIFY(box.open(QIODevice::WriteOnly | QIODevice::Truncate));
        box.write(tenMessages());
        box.close();

        MboxHost host(mBox);
        ImportRun run({mStore, {mBox}, QString(), false});
        // Lives outside the handler so that the fault lasts for the whole import, and is reset
        // right after run() so that the checks below work on an undisturbed file system.
        std::optional<FaultInjection> injected;
        // The handler runs once the store is open, which is why the lock file is there to be
        // removed. The fault therefore hits the import and not the opening of the store.
        run.setStartingHandler([&] {
            if (fault == QLatin1String("full")) {
                injected.emplace(mStore, "write", ENOSPC, 2000);
            } else if (fault == QLatin1String("read-only")) {
                injected.emplace(mStore, "open,mkdir,write", EROFS);
            } else if (fault == QLatin1String("vanished")) {
                // A failing QVERIFY returns from the lambda only: the run still goes on, and the
                // test is marked as failed.
                QVERIFY(QDir(mStore).removeRecursively());
            } else {
                QVERIFY(QFile::remove(mStore + QStringLiteral("/.ferry-lock")));
            }
        });
        const ImportRun::Result result = run.run(&host.filter, host.sink());
        injected.reset();

        QCOMPARE(result.tally.imported, imported);
        QCOMPARE(result.tally.failed, 1);
        // The ten messages are all accounted for: 3 imported, 1 failed and 6 not attempted on the
        // full disk, 0, 1 and 9 in the other rows.
        QCOMPARE(result.tally.notAttempted, 9 - imported);
        QVERIFY2(result.storeFault.contains(reason), qPrintable(result.storeFault));
        QCOMPARE(host.log.alerts.size(), 1);
        // Messages are numbered from one, so the message in hand is the one after those imported:
        // message 4 on the full disk.
        QVERIFY2(host.log.alerts.first().contains(QStringLiteral("message %1 of %2").arg(imported + 1).arg(mBox)),
                 qPrintable(host.log.alerts.first()));
        QVERIFY2(host.log.errorLines.isEmpty(), qPrintable(host.log.errorLines.join(QLatin1Char('\n'))));
        QVERIFY(host.log.infoLines.filter(QStringLiteral("canceled by user")).isEmpty());
        QVERIFY(!result.stopped);
        QCOMPARE(result.status(), ImportRun::Status::Failed);
        // Checked on disk as well as in the counts: the message that failed must leave no file in
        // cur/ or new/.
        QCOMPARE(messagesBelow(mStore), imported);
        QCOMPARE(result.totals.stored, imported);
    }

    void stopWhileWaitingForTheStore()
    {
        // The lock file is created before the run has made the store, so its folder must exist.
        QVERIFY(QDir().mkpath(mStore));
        // Another import holds the store.
        const int other = ::open(QFile::encodeName(mStore + "/.ferry-lock").constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(other >= 0);
        // flock() locks belong to the open file description, so this one blocks the run although
        // both are in the same process.
        QCOMPARE(::flock(other, LOCK_EX), 0);

        MboxHost host(mBox);
        ImportRun run({mStore, {mBox}, QString(), false});
        int waited = 0;
        run.setWaitingHandler([&] {
            ++waited;
            // The stop comes through the event loop, as a click or a signal does.
            QTimer::singleShot(50, [&run] { run.requestStop(); });
        });
        // run() has to keep the event loop turning while it waits, or the timer never fires and
        // the test hangs: the lock is released only after run() returns.
        const ImportRun::Result result = run.run(&host.filter, host.sink());
        ::close(other);

        QCOMPARE(waited, 1);
        QVERIFY(result.stopped);
        QVERIFY(!result.started);
        // A stop is not a refusal: failure stays None and only the status tells of it.
        QCOMPARE(result.failure, ImportRun::Failure::None);
        QCOMPARE(result.status(), ImportRun::Status::Stopped);
        QVERIFY(host.dialogs.requests.isEmpty());
    }

    void stopDuringSetUpHoldsAndTheNextRunClearsIt()
    {
        {
            MboxHost host(mBox);
            ImportRun run({mStore, {mBox}, QStringLiteral("Later"), false});
            // Asked for after the relay was made; making the folder of `into` makes
            // relays of its own before the filter would run.
            run.requestStop();
            const ImportRun::Result result = run.run(&host.filter, host.sink());
            QVERIFY(result.stopped);
            QVERIFY(!result.started);
            QCOMPARE(result.status(), ImportRun::Status::Stopped);
            QVERIFY(host.dialogs.requests.isEmpty());
            // A FilterInfo made just now sees the stop, so the request is shared between instances
            // and is still in force after run() has returned.
            QVERIFY(Ferry::FilterInfo().shouldTerminate());
        }
        // A run begun afterwards is not stopped by the one before.
        MboxHost host(mBox);
        ImportRun run({mStore, {mBox}, QStringLiteral("Later"), false});
        // Checked before run(): making the new ImportRun is enough to clear the old request.
        QVERIFY(!run.isStopRequested());
        const ImportRun::Result result = run.run(&host.filter, host.sink());
        QVERIFY(!result.stopped);
        QCOMPARE(result.totals.stored, 3);
        QCOMPARE(result.status(), ImportRun::Status::Succeeded);
    }
};

// The application object made here supplies the event loop that the timer in
// stopWhileWaitingForTheStore() depends on.
QTEST_MAIN(TestImportRun)
#include "tst_importrun.moc"
