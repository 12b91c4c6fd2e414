// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filtermailapp.h>

#include "faultinjection.h"
#include "filterrun.h"
#include "sourcefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ferry;

namespace {

using Run = FilterRun<FilterMailApp>;

} // namespace

class FilterMailAppTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every file named "mbox" at any depth, in case-insensitive name order, into a
    // folder named after its directory; the "From " lines belong to no message.
    void findsMailboxesInOrder()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath("Mail");
        writeFixture(root + "/b/mbox", SourceFixture::mbox(2, "b"));
        writeFixture(root + "/deep/A/mbox", SourceFixture::mbox(1, "A"));
        writeFixture(root + "/c/MBOX", SourceFixture::mbox(1, "upper"));
        writeFixture(root + "/c/mbox.txt", SourceFixture::mbox(1, "suffix"));
        writeFixture(root + "/mbox/inner/mbox", SourceFixture::mbox(1, "inner"));
        writeFixture(root + "/.hidden/mbox", SourceFixture::mbox(1, "hidden"));
        writeFixture(root + "/mbox.txt", "x");
        Run run;
        run.filter.importMails(root);
        QCOMPARE(run.importer.folderPaths(), (QStringList{"b", "b", "A", "inner"}));
        const QList<QByteArray> got = run.bytes();
        QCOMPARE(got.mid(0, 2), SourceFixture::mboxMessages(2, "b"));
        QCOMPARE(got.at(2), SourceFixture::mboxMessages(1, "A").first());
        QCOMPARE(run.log.infoLines.first(), QStringLiteral("Importing emails from %1...").arg(root + "/b/mbox"));
        // The first message of b ends once the second one's "From " line is read.
        QCOMPARE(run.log.overall, (QList<int>{0, 28, 33, 66, 100}));
        QCOMPARE(run.importer.clearCountDuplicateCalls, 3);

        // A second run on the same filter finds the same mailboxes once.
        run.importer.messages.clear();
        run.filter.importMails(root);
        QCOMPARE(run.importer.messages.size(), 4);
    }

    // A link back up the tree and a second way to a folder: each mailbox once, and the
    // walk ends; a directory that cannot be read is named.
    void linkLoopsAndUnreadableFolders()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath("Mail");
        writeFixture(root + "/a/mbox", SourceFixture::mbox(1, "a"));
        SourceFixture::symlink(root, root + "/a/loop");
        SourceFixture::symlink(root + "/a", root + "/again");
        QDir().mkpath(root + "/locked");
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
        Run run;
        {
            FaultInjection locked(root + "/locked", "open,opendir", EACCES);
            run.filter.importMails(root);
        }
        QCOMPARE(run.importer.folderPaths(), QStringList{"a"});
        QCOMPARE(run.log.errorLines, QStringList{QStringLiteral("Unable to read folder %1, skipping").arg(root + "/locked")});
    }

    void stopEndsTheRun()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath("a/mbox"), SourceFixture::mbox(3, "a"));
        writeFixture(tmp.filePath("b/mbox"), SourceFixture::mbox(3, "b"));
        Run run;
        run.importer.onMessage = [&run](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter.importMails(tmp.path());
        QCOMPARE(run.importer.folderPaths(), QStringList{"a"});
        QCOMPARE(run.log.infoLines.count(QStringLiteral("Finished import, canceled by user.")), 1);
    }

    // Odd mailboxes: no separator at all, CR-only line ends, zero bytes, a name that
    // is not UTF-8, one line of 100 MB.
    void badMailboxes()
    {
        QTemporaryDir tmp;
        const QByteArray root = QFile::encodeName(tmp.path());
        QDir().mkpath(tmp.filePath("plain"));
        writeFixture(tmp.filePath("plain/mbox"), "no separator\nat all\n");
        writeFixture(tmp.filePath("cr/mbox"), "From a\rSubject: 1\r\rbody\rFrom b\r");
        writeFixture(tmp.filePath("nul/mbox"), SourceFixture::bytes("From a Mon Jan  1 00:00:00 2001\n\0\0\n"
                                                                    "From b Mon Jan  1 00:00:00 2001\nx\0y\n"));
        QVERIFY(::mkdir((root + "/caf\xe9").constData(), 0755) == 0);
        SourceFixture::writeNative(root + "/caf\xe9/mbox", "From a\nSubject: latin\n");
        Run run;
        run.filter.importMails(tmp.path());
        QCOMPARE(run.importer.folderPaths(), (QStringList{"caf\u00e9", "cr", "nul", "nul", "plain"}));
        // CR line ends make one line, which is no separator.
        QCOMPARE(run.bytes(), (QList<QByteArray>{"Subject: latin\n", "From a\rSubject: 1\r\rbody\rFrom b\r",
                                                  SourceFixture::bytes("\0\0\n"), SourceFixture::bytes("x\0y\n"),
                                                  "no separator\nat all\n"}));
        QVERIFY(run.log.errorLines.isEmpty());
        // What the temporary directory cannot name, it cannot remove.
        ::unlink((root + "/caf\xe9/mbox").constData());
        ::rmdir((root + "/caf\xe9").constData());
    }

    void enormousLine()
    {
        QTemporaryDir tmp;
        const qint64 size = 100 * 1024 * 1024;
        SourceFixture::writeLongLine(tmp.filePath("big/mbox"), "From a\nSubject: big\n\n", size, "\nFrom b\nSubject: end\n\nend\n");
        MeasuredRun<FilterMailApp> run;
        run.filter.importMails(tmp.path());
        QCOMPARE(run.importer.messages.size(), 2);
        QCOMPARE(run.importer.messages.at(0).size, qint64(sizeof("Subject: big\n\n") - 1) + size + 1);
        QCOMPARE(run.importer.messages.at(1).head, QByteArray("Subject: end\n\nend\n"));
        QVERIFY2(run.growthKiB() < 32 * 1024, qPrintable(QString::number(run.growthKiB())));
    }
};

QTEST_GUILESS_MAIN(FilterMailAppTest)
#include "tst_filtermailapp.moc"
