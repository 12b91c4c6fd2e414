// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The Outlook filters over the corpus's files with a recording importer: folder paths,
// states, the lines of items that are no e-mail, a stop after the first message, and
// the Gmail filter's label table.
#include <Ferry/Filters/filtergmail.h>
#include <Ferry/Filters/filtermsg.h>
#include <Ferry/Filters/filterpst.h>

#include "filterrun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;

// Runs the data file and item file filters on real files and checks the counts, texts and tallies
// they leave behind. The expected numbers describe the contents of those files, so replacing a
// file means counting again. The one input made here is a damaged copy of a data file, written to
// a temporary directory. The label test needs no import at all: it calls the Gmail filter's static
// splitter on one string per row.
class FilterOutlookTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dataFileTree()
    {
        const QString pst = QStringLiteral(FERRY_CORPORA_DIR "/pst/outlook.pst");
        FilterRun<FilterPst> run;
        run.filter.importMails({pst});
        QStringList paths = run.importer.folderPaths();
        // A path is recorded for each message. Dropping the repeats keeps the first of each, which
        // leaves the folders in the order they were read.
        paths.removeDuplicates();
        QCOMPARE(paths, (QStringList{QStringLiteral("PST-outlook/Inbox"), QStringLiteral("PST-outlook/Sent Items")}));
        QCOMPARE(run.importer.messages.size(), 14);
        QVERIFY(run.log.errorLines.isEmpty());
        // Items that are no e-mail are counted by kind in an information line, which is why the
        // error list above can be empty.
        QVERIFY(run.log.infoLines.contains(
            QStringLiteral("Not imported from folder PST-outlook/Calendar, as they are not e-mail: 1 appointment")));
        QVERIFY(run.log.infoLines.contains(
            QStringLiteral("Not imported from folder PST-outlook/Contacts, as they are not e-mail: 1 contact")));
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("Finished importing emails from %1").arg(pst));
        int read = 0;
        for (const RecordingImporter::Message& m : std::as_const(run.importer.messages)) {
            read += m.status.isRead() ? 1 : 0;
        }
        QCOMPARE(read, 13); // "message 1" of the inbox was never opened
        QCOMPARE(run.info.tally().imported, 14);
    }

    void stopAfterTheFirstMessage()
    {
        FilterRun<FilterPst> run;
        run.importer.onMessage = [&run](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        // Two data files are given, so one recorded message shows that the stop holds within the
        // first file and also keeps the second from being imported.
        run.filter.importMails({QStringLiteral(FERRY_CORPORA_DIR "/pst/outlook.pst"),
                                QStringLiteral(FERRY_CORPORA_DIR "/pst/password-protected.pst")});
        QCOMPARE(run.importer.messages.size(), 1);
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("Finished import, canceled by user."));
    }

    void unreadableFiles()
    {
        FilterRun<FilterPst> pst;
        // Each filter gets a file of the wrong kind: an item file here, a text mailbox for the
        // item filter below. Both count as a failed source, not as a failed message.
        const QString notPst = QStringLiteral(FERRY_CORPORA_DIR "/msg/strangeDate.msg");
        pst.filter.importMails({notPst});
        QCOMPARE(pst.log.errorLines,
            QStringList{
                QStringLiteral("Could not open %1 as an Outlook data file: invalid file signature").arg(notPst)});
        QCOMPARE(pst.info.tally().failedSources, 1);

        FilterRun<FilterMsg> msg;
        const QString notMsg = QStringLiteral(FERRY_CORPORA_DIR "/mbox/simple.mbox.txt");
        msg.filter.importMails({notMsg});
        QCOMPARE(msg.log.errorLines.size(), 1);
        // Only the beginning is compared, which leaves the reason after the colon open.
        QVERIFY(msg.log.errorLines.first().startsWith(
            QStringLiteral("Could not open %1 as an Outlook item file: ").arg(notMsg)));
        QCOMPARE(msg.info.tally().failedSources, 1);
        QVERIFY(msg.importer.messages.isEmpty());
    }

    // Damage where a folder lists its items (two bytes of the corpus's file, found by
    // the mutation runs): libpff finds no item in either folder, and the folders' own
    // counts name the 18 messages that were there.
    void damagedItemLists()
    {
        QFile sound(QStringLiteral(FERRY_CORPORA_DIR "/pst/password-protected.pst"));
        QVERIFY(sound.open(QIODevice::ReadOnly));
        QByteArray bytes = sound.readAll();
        // The offsets fit this exact file only. The change is made in memory and saved under
        // another name, so the corpus file stays as it is for the other tests.
        bytes[148536] = char(48);
        bytes[277577] = char(192);
        QTemporaryDir dir;
        const QString pst = dir.filePath(QStringLiteral("damaged.pst"));
        writeFixture(pst, bytes);
        FilterRun<FilterPst> run;
        run.filter.importMails({pst});
        QVERIFY(run.importer.messages.isEmpty());
        const QString line = QStringLiteral("Folder PST-damaged/%1 in %2 holds %3 items by its own count, but only 0 of "
                                            "them could be found: the file is damaged there.");
        // The call with two arguments fills %1 and %2 in one pass, and the number then goes to %3,
        // the lowest marker left.
        QCOMPARE(run.log.errorLines,
                 (QStringList{line.arg(QStringLiteral("Deleted Items"), pst).arg(14), line.arg(QStringLiteral("Inbox"), pst).arg(4)}));
        // The missing items count as failed messages although none was ever seen: 14 + 4 = 18.
        QCOMPARE(run.info.tally().failed, 18);
    }

    void gmailLabels_data()
    {
        QTest::addColumn<QString>("labels");
        QTest::addColumn<QStringList>("split");
        QTest::newRow("plain") << "Inbox,Work" << QStringList{"Inbox", "Work"};
        // The comma within quotes does not split, and the quotes themselves are dropped.
        QTest::newRow("quoted comma") << "\"Travel, 2020\",Inbox" << QStringList{"Travel, 2020", "Inbox"};
        // Split at the commas this gives " Inbox ", " " and "Sent "; after trimming, the middle
        // one is empty and is left out.
        QTest::newRow("spaces and empty") << " Inbox , ,Sent " << QStringList{"Inbox", "Sent"};
        QTest::newRow("none") << "" << QStringList();
        // Without a closing quote the quoted part runs to the end of the text, so the comma stays
        // and there is one label.
        QTest::newRow("unclosed quote") << "\"Work,Inbox" << QStringList{"Work,Inbox"};
    }
    void gmailLabels()
    {
        QFETCH(QString, labels);
        QFETCH(QStringList, split);
        QCOMPARE(FilterGmail::splitLabels(labels), split);
    }
};

QTEST_GUILESS_MAIN(FilterOutlookTest)
#include "tst_filteroutlook.moc"
