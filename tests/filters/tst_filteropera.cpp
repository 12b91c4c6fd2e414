// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filteropera.h>

#include "filterrun.h"
#include "sourcefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;

namespace {

using Run = FilterRun<FilterOpera>;

} // namespace

// Runs the Opera filter over small trees of mbox files and compares what a recording importer
// received with what was written. Apart from the home directory test, each test builds its tree in
// a temporary directory, creates a Run, calls importMails() on one directory and then checks
// messages, folder paths or log lines. The message texts differ from file to file, so comparing
// the bytes also shows which file was read and in what order.
class FilterOperaTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The .mbs files of the chosen directory, its subdirectories ignored.
    void filesOfTheChosenDirectory()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath("account1");
        // Written before a.mbs and with its extension in capitals: the expected order shows that
        // files are taken by name and matched without regard to case.
        writeFixture(dir + "/b.MBS", SourceFixture::mbox(1, "b"));
        writeFixture(dir + "/a.mbs", SourceFixture::mbox(2, "a"));
        writeFixture(dir + "/notes.txt", "x");
        writeFixture(dir + "/sub/c.mbs", SourceFixture::mbox(1, "c"));
        Run run;
        run.filter.importMails(dir);
        // One path is recorded per message, not per file: two from a.mbs and one from b.MBS make
        // three.
        QCOMPARE(run.importer.folderPaths(), QStringList(3, QStringLiteral("OPERA-account1")));
        QCOMPARE(run.bytes(), SourceFixture::mboxMessages(2, "a") + SourceFixture::mboxMessages(1, "b"));
        QCOMPARE(run.log.infoLines, (QStringList{"Counting files...", "Importing new mail files...",
                                                 "Importing emails from a.mbs...", "Finished importing emails from a.mbs",
                                                 "Importing emails from b.MBS...", "Finished importing emails from b.MBS"}));
        QCOMPARE(run.log.current.last(), 100);
        QCOMPARE(run.log.overall.last(), 100);
    }

    // Account directories with .mbs files one or more levels down: each into
    // "OPERA-" + the account; a directory with .mbs files is not searched further.
    void storeWithAccounts()
    {
        QTemporaryDir tmp;
        const QString store = tmp.filePath("store");
        writeFixture(store + "/account1/x.mbs", SourceFixture::mbox(1, "1"));
        writeFixture(store + "/account1/below/ignored.mbs", SourceFixture::mbox(1, "ignored"));
        writeFixture(store + "/account2/2019/01/y.mbs", SourceFixture::mbox(1, "2"));
        writeFixture(store + "/account2/2020/z.mbs", SourceFixture::mbox(1, "3"));
        writeFixture(store + "/.hidden/h.mbs", SourceFixture::mbox(1, "h"));
        // The link leads back to the top of the store. If it were followed, the accounts would
        // turn up again below account2 and the list of three paths would not hold.
        SourceFixture::symlink(store, store + "/account2/2019/loop");
        Run run;
        run.filter.importMails(store);
        QCOMPARE(run.importer.folderPaths(), (QStringList{"OPERA-account1", "OPERA-account2", "OPERA-account2"}));
        QCOMPARE(run.bytes(), SourceFixture::mboxMessages(1, "1") + SourceFixture::mboxMessages(1, "2")
                                  + SourceFixture::mboxMessages(1, "3"));
    }

    // Opera's own header lines are left out, except the line right after the separator
    // of each message but a file's first.
    void operaHeaders()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath("a/inbox.mbs"),
                     "From a\nX-Opera-Status: 1\nSubject: 1\nX-Opera-Location: x\n\nbody\n"
                     "From b\nX-Opera-Status: 2\nSubject: 2\nX-Opera-Location: y\nX-Operator: z\n\n");
        Run run;
        run.filter.importMails(tmp.filePath("a"));
        // In the second message X-Opera-Status directly follows the separator and stays,
        // X-Opera-Location goes, and X-Operator, which merely begins alike, stays. The empty line
        // that ends the file is not part of the message.
        QCOMPARE(run.bytes(), (QList<QByteArray>{"Subject: 1\n\nbody\n", "X-Opera-Status: 2\nSubject: 2\nX-Operator: z\n"}));
    }

    void homeDirectoryIsRefused()
    {
        // The same directory with and without a final slash, as a plain comparison with homePath()
        // would catch only the first.
        for (const QString& home : {QDir::homePath(), QDir::homePath() + QLatin1Char('/')}) {
            Run run;
            run.filter.importMails(home);
            QCOMPARE(run.log.errorLines, QStringList{QStringLiteral("No files found for import.")});
            QVERIFY(run.importer.messages.isEmpty());
            QCOMPARE(run.log.current, QList<int>{100});
            QCOMPARE(run.log.overall, QList<int>{100});
        }
    }

    // A stop request ends the file in hand and starts no other, in any account.
    void stopEndsTheRun()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath("account1/a.mbs"), SourceFixture::mbox(3, "a"));
        writeFixture(tmp.filePath("account1/b.mbs"), SourceFixture::mbox(3, "b"));
        writeFixture(tmp.filePath("account2/c.mbs"), SourceFixture::mbox(3, "c"));
        Run run;
        // The request comes while the first of three messages in a.mbs is handed over, so a single
        // recorded message shows that the stop also works within a file.
        run.importer.onMessage = [&run](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter.importMails(tmp.path());
        QCOMPARE(run.importer.messages.size(), 1);
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("Finished import, canceled by user."));
    }
};

QTEST_GUILESS_MAIN(FilterOperaTest)
#include "tst_filteropera.moc"
