// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterevolution.h>

#include "filterrun.h"
#include "sourcefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;

namespace {

using Run = FilterRun<FilterEvolution>;

} // namespace

// Each test writes a small Evolution tree, calls importMails() on it directly and compares what
// the recording importer and log received. Mailboxes are expected in name order, so the folder
// names decide the order of the results.
class FilterEvolutionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Folder directories hold "mbox" and "subfolders"; the tree is recreated below
    // Evolution-Import, a folder's own messages before its subfolders'.
    void folderTree()
    {
        QTemporaryDir tmp;
        const QString base = tmp.filePath("evolution/local");
        writeFixture(base + "/Inbox/mbox", SourceFixture::mbox(2, "inbox"));
        writeFixture(base + "/Inbox/subfolders/Work/mbox", SourceFixture::mbox(1, "work"));
        writeFixture(base + "/Inbox/subfolders/Work/subfolders/Old/mbox", SourceFixture::mbox(1, "old"));
        // A name with a leading dot is skipped, so this message must not show up below.
        writeFixture(base + "/Inbox/subfolders/.hidden/mbox", SourceFixture::mbox(1, "hidden"));
        // Drafts has no mbox of its own but still becomes part of the path of Kept.
        writeFixture(base + "/Drafts/subfolders/Kept/mbox", SourceFixture::mbox(1, "kept"));
        writeFixture(base + "/Empty/notes", "x");
        writeFixture(base + "/stray-file", "x");
        Run run;
        run.filter.importMails(base);
        // One path for each message: Inbox appears twice because its mbox holds two. They follow
        // the single message from Kept, hence positions 1 and 2 in the byte comparison.
        QCOMPARE(run.importer.folderPaths(),
                 (QStringList{"Evolution-Import/Drafts/Kept", "Evolution-Import/Inbox", "Evolution-Import/Inbox",
                              "Evolution-Import/Inbox/Work", "Evolution-Import/Inbox/Work/Old"}));
        // The "From " lines belong to no message.
        QCOMPARE(run.bytes().mid(1, 2), SourceFixture::mboxMessages(2, "inbox"));
        // One entry for each mailbox file, not for each message. The long base is shown as "..",
        // and the "subfolders" levels are left out.
        QCOMPARE(run.log.from, (QStringList{"../Drafts/Kept/mbox", "../Inbox/mbox", "../Inbox/Work/mbox",
                                            "../Inbox/Work/Old/mbox"}));
        // The target is given relative to the top folder, so Inbox itself is empty and Drafts/Kept
        // is just "Kept".
        QCOMPARE(run.log.to, (QStringList{"Kept", "", "Work", "Work/Old"}));
        QCOMPARE(run.log.infoLines.first(), QStringLiteral("Importing emails from ../Drafts/Kept/mbox..."));
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("Finished importing emails from %1").arg(base));
        // Three top folders count, Drafts, Empty and Inbox: 100/3 is 33, 200/3 is 66, then 100.
        // Empty is a step although it holds no mbox; stray-file is none.
        QCOMPARE(run.log.overall, (QList<int>{0, 33, 66, 100, 100}));
    }

    // A duplicate line per mailbox file, each with its own count.
    void duplicatesPerMailbox()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath("A/mbox"), SourceFixture::mbox(2, "a"));
        writeFixture(tmp.filePath("B/mbox"), SourceFixture::mbox(1, "b"));
        Run run;
        // Every message handed over counts as a duplicate, giving 2 for A and 1 for B.
        run.importer.onMessage = [&run](const RecordingImporter::Message&) { ++run.importer.duplicates; };
        run.filter.importMails(tmp.path());
        // The second line says 1 and not 3, so the count has to be cleared between the files.
        QCOMPARE(run.log.infoLines.filter(QStringLiteral("duplicate")),
                 (QStringList{"2 duplicate messages not imported", "1 duplicate message not imported"}));
        QCOMPARE(run.importer.clearCountDuplicateCalls, 2);
    }

    void homeDirectoryIsRefused()
    {
        Run run;
        // The slash at the end must not hide that this is the home directory. HOME is not replaced
        // in this class, so a missed refusal would walk the user's own files.
        run.filter.importMails(QDir::homePath() + QLatin1Char('/'));
        QCOMPARE(run.log.errorLines, QStringList{QStringLiteral("No files found for import.")});
        QCOMPARE(run.log.infoLines,
                 QStringList{QStringLiteral("Finished importing emails from %1/").arg(QDir::homePath())});
        QVERIFY(run.importer.messages.isEmpty());
    }

    // The source path shortened only when longer than 20 characters.
    void shownPaths_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("shown");
        // Short paths of a fixed length, of this process alone.
        const QString token = QString::number(QCoreApplication::applicationPid() % 46656, 36).rightJustified(3, QLatin1Char('0'));
        // The limit applies to the whole path: 11 characters of base and 9 of "/Inb/mbox" make 20,
        // and the next row has one more. The token always has three digits, as 46656 is 36 to the
        // third power: process 1000 gives "rs", padded to "0rs".
        QTest::newRow("20") << "/tmp/" + token + "/ev" << "/tmp/" + token + "/ev/Inb/mbox";
        QTest::newRow("21") << "/tmp/" + token + "/evo" << QStringLiteral("../Inb/mbox");
    }

    void shownPaths()
    {
        QFETCH(QString, base);
        QFETCH(QString, shown);
        // Process numbers come round again, so an earlier run may have left a folder of the same
        // name.
        QDir(base).removeRecursively();
        writeFixture(base + "/Inb/mbox", SourceFixture::mbox(1));
        Run run;
        run.filter.importMails(base);
        // Removed before the comparison, since a failing QCOMPARE would return and leave the
        // folder behind.
        QDir(base + "/..").removeRecursively();
        QCOMPARE(run.log.from, QStringList{shown});
    }

    // A link back up the tree and a stop request both end the walk.
    void linkLoopAndStop()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath("A/mbox"), SourceFixture::mbox(1, "a"));
        QDir().mkpath(tmp.filePath("A/subfolders"));
        // Loop leads back to A. Following it would import A's message again under A/Loop, so a
        // single path shows that it was not.
        SourceFixture::symlink(tmp.filePath("A"), tmp.filePath("A/subfolders/Loop"));
        Run loop;
        loop.filter.importMails(tmp.path());
        QCOMPARE(loop.importer.folderPaths(), QStringList{"Evolution-Import/A"});

        writeFixture(tmp.filePath("B/mbox"), SourceFixture::mbox(3, "b"));
        writeFixture(tmp.filePath("B/subfolders/C/mbox"), SourceFixture::mbox(3, "c"));
        Run stop;
        // The stop comes while A's only message is handed over, so none of the six messages in B
        // and C may follow.
        stop.importer.onMessage = [&stop](const RecordingImporter::Message&) { stop.info.terminateASAP(); };
        stop.filter.importMails(tmp.path());
        QCOMPARE(stop.importer.messages.size(), 1);
        QCOMPARE(stop.log.infoLines.last(), QStringLiteral("Finished import, canceled by user."));
    }
};

QTEST_GUILESS_MAIN(FilterEvolutionTest)
#include "tst_filterevolution.moc"
