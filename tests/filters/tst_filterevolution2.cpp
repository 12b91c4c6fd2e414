// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterevolution2.h>

#include "faultinjection.h"
#include "filterrun.h"
#include "recordingdialogs.h"
#include "sourcefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Ferry;

namespace {

using Run = FilterRun<FilterEvolution_v2>;

} // namespace

// Builds small mailbox trees in temporary directories, runs the filter over them and compares what
// the recording importer and log took down: folder paths, message bytes, texts and progress
// values. folderTree() goes in through import() and a scripted dialog answer, the other tests call
// importMails() directly. Each run has its own Run object, so records of two imports never mix.
class FilterEvolution2Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The Mozilla layout with Evolution's index and summary files beside the mailboxes.
    void folderTree()
    {
        QTemporaryDir tmp;
        const QString base = tmp.filePath("local");
        writeFixture(base + "/Inbox", SourceFixture::mbox(2, "inbox"));
        // The content starts like a mailbox, so a file accepted by mistake would add a start line
        // or a folder to the lists below.
        for (const char* skipped : {"Inbox.ev-summary", "Inbox.ibex.index", "Inbox.ibex.index.data", "Inbox.cmeta",
                                    "folders.db"}) {
            writeFixture(base + '/' + skipped, "From skipped\n\n");
        }
        // The mailbox file loses its suffix and lands in Inbox/Work, the folder that also holds
        // Deep from Work.sbd.
        writeFixture(base + "/Inbox.sbd/Work.old", SourceFixture::mbox(1, "work"));
        writeFixture(base + "/Inbox.sbd/Work.sbd/Deep", SourceFixture::mbox(1, "deep"));
        // Not on this filter's skip list: it is imported, and the folder keeps the suffix.
        writeFixture(base + "/Sent.msf", SourceFixture::mbox(1, "msf"));
        RecordingDialogs dialogs;
        dialogs.answers << QStringList{base};
        Run run;
        run.filter.import();
        // One entry per message in the order of arrival: what lies in Inbox.sbd comes before Inbox
        // itself, which appears twice for its two messages.
        QCOMPARE(run.importer.folderPaths(),
                 (QStringList{"Evolution-Import/Inbox/Work", "Evolution-Import/Inbox/Work/Deep", "Evolution-Import/Inbox",
                              "Evolution-Import/Inbox", "Evolution-Import/Sent.msf"}));
        // Messages 0 and 1 are those of Work and Deep, so Inbox starts at 2.
        QCOMPARE(run.bytes().mid(2, 2), SourceFixture::mboxMessages(2, "inbox"));
        QCOMPARE(run.log.infoLines.filter(QStringLiteral("Start import file")),
                 (QStringList{"Start import file Work.old...", "Start import file Deep...", "Start import file Inbox...",
                              "Start import file Sent.msf..."}));
        // By the bytes of the mailboxes: below 100 until the run has ended.
        QCOMPARE(run.log.overall.first(), 0);
        QCOMPARE(run.log.overall.last(), 100);
        QVERIFY(std::is_sorted(run.log.overall.cbegin(), run.log.overall.cend()));
        // With the sorted order and the final 100 checked above, a single 100 means that every
        // earlier value was lower.
        QCOMPARE(run.log.overall.count(100), 1);
    }

    void flatDirectoryOverallFollowsTheBytes()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath("Inbox"), SourceFixture::mbox(1));
        writeFixture(tmp.filePath("Sent"), SourceFixture::mbox(1));
        Run run;
        run.filter.importMails(tmp.path());
        QCOMPARE(run.importer.folderPaths(), (QStringList{"Evolution-Import/Inbox", "Evolution-Import/Sent"}));
        QCOMPARE(run.log.overall.first(), 0);
        QVERIFY(std::is_sorted(run.log.overall.cbegin(), run.log.overall.cend()));
        QCOMPARE(run.log.overall.count(100), 1);
        // A jump from 0 straight to 100 would pass the checks above; a third value rules it out.
        QVERIFY(run.log.overall.size() > 2); // it moves while the files are read
    }

    // The error comes without any info line, and both progress lists hold nothing but one 100, so
    // no mailbox was started.
    void homeDirectoryIsRefused()
    {
        Run run;
        run.filter.importMails(QDir::homePath());
        QCOMPARE(run.log.errorLines, QStringList{QStringLiteral("No files found for import.")});
        QVERIFY(run.log.infoLines.isEmpty());
        QCOMPARE(run.log.current, QList<int>{100});
        QCOMPARE(run.log.overall, QList<int>{100});
    }

    // The walk it shares with the Mozilla filter: a link back up the tree, a second
    // way to a mailbox, a mailbox that cannot be read, a stop request.
    void linksUnreadableAndStop()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath("Inbox"), SourceFixture::mbox(1, "inbox"));
        writeFixture(tmp.filePath("Inbox.sbd/Work"), SourceFixture::mbox(1, "work"));
        // The .sbd suffix makes the link look like a subfolder directory, which gives the walk a
        // reason to enter it.
        SourceFixture::symlink(tmp.path(), tmp.filePath("Inbox.sbd/Loop.sbd"));
        SourceFixture::symlink(tmp.filePath("Inbox"), tmp.filePath("Zagain"));
        writeFixture(tmp.filePath("Locked"), SourceFixture::mbox(1, "locked"));
        // Without the injected fault, Locked would open normally and the alert below would not
        // come.
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
        Run run;
        {
            FaultInjection locked(tmp.filePath("Locked"), "open", EACCES);
            run.filter.importMails(tmp.path());
        }
        QCOMPARE(run.log.alerts, QStringList{QStringLiteral("Unable to open %1, skipping").arg(tmp.filePath("Locked"))});
        QCOMPARE(run.importer.folderPaths(), (QStringList{"Evolution-Import/Inbox/Work", "Evolution-Import/Inbox"}));
        QVERIFY(run.log.infoLines.contains(
            QStringLiteral("Skipping %1: already imported through another path.").arg(tmp.filePath("Zagain"))));

        writeFixture(tmp.filePath("More.sbd/A"), SourceFixture::mbox(3, "a"));
        writeFixture(tmp.filePath("More.sbd/B"), SourceFixture::mbox(3, "b"));
        Run stop;
        // The stop is requested from inside the delivery of the first message, while its mailbox
        // is still being imported.
        stop.importer.onMessage = [&stop](const RecordingImporter::Message&) { stop.info.terminateASAP(); };
        stop.filter.importMails(tmp.path());
        QCOMPARE(stop.importer.messages.size(), 1);
        QCOMPARE(stop.log.infoLines.filter(QStringLiteral("canceled")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(FilterEvolution2Test)
#include "tst_filterevolution2.moc"
