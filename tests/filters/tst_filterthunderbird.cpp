// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filtericedove.h>
#include <Ferry/Filters/filterseamonkey.h>
#include <Ferry/Filters/filterthunderbird.h>

#include "faultinjection.h"
#include "filterrun.h"
#include "recordingdialogs.h"
#include "recordingimporter.h"
#include "recordingsink.h"
#include "corpus.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Ferry;

namespace {

// One run of a Thunderbird-family filter into a recording importer and sink.
struct Run : RecordingHarness {
    // Owned here. As a member of the derived struct it is destroyed before the RecordingHarness
    // base, so whatever attach() connected it to is still alive at that point.
    std::unique_ptr<FilterThunderbird> filter;

    // Takes ownership of f, so callers pass a filter fresh from new and never delete it. The
    // default gives a plain Thunderbird filter; variants() passes the other kinds.
    explicit Run(FilterThunderbird* f = new FilterThunderbird)
        : filter(f)
    {
        // Must come before import() or importMails(). The tests read the importer, log and info
        // that belong to the harness, and this is the one place where the filter is handed to it.
        attach(*filter);
    }
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    writeFixture(path, bytes);
}

// A one-message mailbox whose subject names the file it lives in.
QByteArray mailbox(const QString& name)
{
    // The first line is the separator that the filter cuts off, so the imported bytes begin at
    // "Subject: ". The text ends in a single line feed, and results can be joined with + to make a
    // mailbox of several messages, as profileImportsEveryAccount() does.
    return "From - Mon Jan  1 00:00:00 2024\nSubject: " + name.toUtf8() + "\n\nbody\n";
}

// The local folders of one profile: mailbox files, subfolder directories, and the
// index, settings and hidden files that must never be read.
void buildLocalFolders(const QString& root)
{
    // Seven mailboxes, one message each; treeTargetsInOrder() counts on that number. "Notes.2020"
    // and "2019.old" carry a dot in the name, and "Upper.MSF" differs from an index file only in
    // case, so all three must still be imported.
    for (const char* name : {"Inbox", "Trash", "Notes.2020", "Inbox.sbd/Work", "Inbox.sbd/Work.sbd/Deep",
                             "Archives.sbd/2019.old", "Upper.MSF"}) {
        writeFile(root + QLatin1Char('/') + QLatin1String(name), mailbox(QLatin1String(name)));
    }
    // These hold a well-formed message on purpose: their name or place must keep them out, not
    // their content. If one were read, an eighth message with the subject "never read" would turn
    // up.
    for (const char* name : {"Inbox.msf", "Inbox.sbd/Work.msf", "popstate.dat", "folderTree.json",
                             "Inbox.sbd/notes.html", ".hiddendir/Mbox", "Inbox.sbd/.hiddendir/Mbox"}) {
        writeFile(root + QLatin1Char('/') + QLatin1String(name), mailbox(QStringLiteral("never read")));
    }
    // Dot files that are no mailboxes (a dot-named mailbox is imported).
    for (const char* name : {".hidden", "Inbox.sbd/.hidden"}) {
        // Here the content decides, since the text does not start with a separator line. Each of
        // these files must show up as a "Skipped" line in the log.
        writeFile(root + QLatin1Char('/') + QLatin1String(name), "not a mailbox\n");
    }
}

// The overall progress of a run as a user may trust it: from 0, never going back, and
// at 100 only once the run has ended.
bool isHonest(const QList<int>& overall)
{
    // The size is tested first because first() and last() need a non-empty list. A run that
    // reports nothing but 100, as one on a missing folder does, is not honest by this measure.
    if (overall.size() < 2 || overall.first() != 0 || overall.last() != 100) {
        return false;
    }
    for (qsizetype i = 1; i < overall.size(); ++i) {
        // Equal neighbours are allowed, and 100 is accepted in the last place only. So 0, 40, 40,
        // 100 passes, while 0, 50, 40, 100 fails for going back and 0, 100, 100 fails because 100
        // comes before the end.
        if (overall.at(i) < overall.at(i - 1) || (i < overall.size() - 1 && overall.at(i) >= 100)) {
            return false;
        }
    }
    return true;
}

// Gets back the name that mailbox() put into a message, so a test can tell which file the message
// came from. Returns a null string if there is no subject.
QString subjectOf(const QByteArray& message)
{
    // The 9 below is the length of "Subject: ". For "Subject: Inbox\n" the marker is at 0 and the
    // line feed at 14, so 14 - 0 - 9 = 5 bytes are taken from position 9, which is "Inbox".
    const int at = message.indexOf("Subject: ");
    return at < 0 ? QString() : QString::fromUtf8(message.mid(at + 9, message.indexOf('\n', at) - at - 9));
}

} // namespace

// The tree fixture is imported once, in initTestCase(), and the two tree tests only read its
// outcome. The other tests build their own Run and temporary directory, so they don't depend on
// each other or on the order they run in.
class FilterThunderbirdTest : public QObject
{
    Q_OBJECT

    QTemporaryDir mTree;
    // Ends in "/", and the expected log lines rely on it: "Skipped %1.hidden" puts the file name
    // straight after this path.
    QString mLocalFolders;
    // Created only after the tree is on disk. It is declared after mTree and therefore destroyed
    // first, while the directory still exists.
    std::unique_ptr<Run> mTreeRun;

private Q_SLOTS:
    // Qt Test calls this once before the test functions. If a check fails here, the test functions
    // are not run, so they may take mTreeRun as set.
    void initTestCase()
    {
        QVERIFY(mTree.isValid());
        mLocalFolders = mTree.filePath(QStringLiteral("p1.default/Mail/Local Folders/"));
        buildLocalFolders(mLocalFolders);
        mTreeRun = std::make_unique<Run>();
        mTreeRun->filter->importMails(mLocalFolders);
    }

    // The row tags are data, not just labels: they give the position, counted from 1, at which the
    // message must reach the importer. A new mailbox in the fixture shifts the tags after it and
    // changes the total checked below.
    void treeTargetsInOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("target");
        // In a subfolder the part after the dot is dropped, so "2019.old" goes to "2019". At the
        // top level the name is kept whole, as row 5 shows with "Notes.2020".
        QTest::newRow("1") << "Archives.sbd/2019.old" << "Thunderbird-Import/Archives/2019";
        QTest::newRow("2") << "Inbox.sbd/Work" << "Thunderbird-Import/Inbox/Work";
        // ".sbd" is removed at every level of the path, so "Inbox.sbd/Work.sbd/Deep" becomes
        // "Inbox/Work/Deep". The file Work comes first because the files of a directory precede
        // its subdirectories.
        QTest::newRow("3") << "Inbox.sbd/Work.sbd/Deep" << "Thunderbird-Import/Inbox/Work/Deep";
        QTest::newRow("4") << "Inbox" << "Thunderbird-Import/Inbox";
        QTest::newRow("5") << "Notes.2020" << "Thunderbird-Import/Notes.2020";
        QTest::newRow("6") << "Trash" << "Thunderbird-Import/Trash";
        // The index suffix is matched with regard to case: ".msf" is left out, ".MSF" is an
        // ordinary mailbox name and stays in the target.
        QTest::newRow("7") << "Upper.MSF" << "Thunderbird-Import/Upper.MSF";
    }

    // Files of a directory before its subdirectories, directories before top-level files,
    // names sorted; index, settings and hidden files never read.
    void treeTargetsInOrder()
    {
        QFETCH(QString, file);
        QFETCH(QString, target);
        // Tag "3" gives index 2.
        const int index = QString::fromLatin1(QTest::currentDataTag()).toInt() - 1;
        const auto& messages = mTreeRun->importer.messages;
        // Checked before any at(index): on a mismatch QCOMPARE returns from the function, so a
        // short list is never read past its end.
        QCOMPARE(messages.count(), 7);
        QCOMPARE(subjectOf(messages.at(index).bytes), file);
        QCOMPARE(messages.at(index).folderPath, target);
        QCOMPARE(messages.at(index).duplicateCheck, mTreeRun->info.removeDupMessage());
        // The fixture messages carry no status header, and such a message must not arrive marked
        // as read.
        QVERIFY(!messages.at(index).status.isRead());
    }

    void treeReportsAndProgress()
    {
        const RecordingSink::Log& log = mTreeRun->log;
        // Hidden files and folders that are not mailboxes are named, never silently left out.
        QStringList lines = log.infoLines;
        const QStringList skipped = lines.filter(QRegularExpression(QStringLiteral("^Skipped ")));
        // Two dot files and two dot directories. The index and settings files are left out without
        // a line of their own, so they must not raise this number.
        QCOMPARE(skipped.count(), 4);
        QVERIFY(skipped.contains(QStringLiteral("Skipped %1.hidden: it is not a mailbox file.").arg(mLocalFolders)));
        QVERIFY(skipped.contains(QStringLiteral("Skipped hidden folder %1Inbox.sbd/.hiddendir.").arg(mLocalFolders)));
        // Taken out so that the first and last remaining lines can be compared by position.
        lines.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("Skipped ")); });
        QCOMPARE(lines.first(), QStringLiteral("Start import file 2019.old..."));
        QCOMPARE(lines.last(), QStringLiteral("Finished importing emails from %1").arg(mLocalFolders));
        // Seven "Start import file" lines, one for each mailbox, and the closing line.
        QCOMPARE(lines.count(), 8);
        QVERIFY(log.errorLines.isEmpty());
        QVERIFY(log.alerts.isEmpty());
        // By the bytes of all the mailboxes: still below 100 while the top-level
        // mailboxes are imported after the directories, 100 once the run has ended.
        QVERIFY2(isHonest(log.overall), qPrintable(QString::number(log.overall.size())));
        // isHonest() would also accept a run that stays at 0 and jumps to 100 at the end. Fewer
        // than half of the values may be 0, so progress has to move during the run.
        QVERIFY(log.overall.count(0) < log.overall.size() / 2);
        QCOMPARE(log.current.last(), 100);
        // The source is shown relative to the import folder, with ".sbd" removed: "Inbox.sbd/Work"
        // appears as "../Inbox/Work".
        QVERIFY(log.from.contains(QStringLiteral("../Inbox/Work")));
        // The index found in one list is used in the other, which relies on source and target
        // being recorded in step. The target shown is the parent folder, "Inbox", not the full
        // import path.
        QCOMPARE(log.to.at(log.from.indexOf(QStringLiteral("../Inbox/Work"))), QStringLiteral("Inbox"));
        QCOMPARE(log.to.last(), QString());
    }

    // Each row pairs the raw bytes of one mailbox file with the messages that must come out of it,
    // in order and byte for byte.
    void splitting_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("expected");

        const QByteArray a = "From - Mon Jan  1 00:00:00 2024\n";
        const QByteArray b = "From - Tue Jan  2 00:00:00 2024\n";
        // The first message ends in "x\n\n" in the file but must arrive ending in "x\n": the empty
        // line belongs to the separator after it.
        QTest::newRow("separators and the empty line before them are no message's")
            << QByteArray(a + "A: 1\n\nx\n\n" + b + "B: 2\n\ny\n")
            << QList<QByteArray>{"A: 1\n\nx\n", "B: 2\n\ny\n"};
        // Leading text is not dropped but becomes a message of its own. The separator after it
        // counts although no empty line stands before it.
        QTest::newRow("text before the first separator")
            << QByteArray("junk\n" + a + "A: 1\n") << QList<QByteArray>{"junk\n", "A: 1\n"};
        // The first separator has nothing after it, and no empty message may be made of that.
        QTest::newRow("two separators in a row") << QByteArray(a + b + "B: 2\n") << QList<QByteArray>{"B: 2\n"};
        // The last body line does start with "From " and follows an empty line, yet stays in the
        // message. The prefix alone therefore does not make a separator, whereas "From b" with a
        // header line after it does in stopInsideASubfolder().
        QTest::newRow("From: header, short lines and body From lines are not separators")
            << QByteArray(a + "From: me\nFrom\nFrom\tx\n\nFrom here on\n")
            << QList<QByteArray>{"From: me\nFrom\nFrom\tx\n\nFrom here on\n"};
        // The separator goes together with its CR LF, the other line ends stay as they are, and no
        // line feed is added after "end".
        QTest::newRow("no final line feed, CR LF kept")
            << QByteArray("From - Mon Jan  1 00:00:00 2024\r\nA: 1\r\n\r\nend") << QList<QByteArray>{"A: 1\r\n\r\nend"};
        // The rest of a long line is never a separator, whatever it begins with.
        const QByteArray longLine = QByteArray(4095, 'x') + b;
        QTest::newRow("a long line is one line")
            << (a + longLine + "Y\n") << QList<QByteArray>{longLine + "Y\n"};
        // No message at all, rather than one empty message. The log and progress checks in
        // splitting() hold for this row too.
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
    }

    void splitting()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, expected);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Inbox")), content);

        Run run;
        run.filter->importMails(dir.path());
        QCOMPARE(run.bytes(), expected);
        for (const auto& m : run.importer.messages) {
            QCOMPARE(m.folderPath, QStringLiteral("Thunderbird-Import/Inbox"));
            // The file that carried a message to the importer must be gone once the run is over,
            // so an import leaves no temporary files behind.
            QVERIFY(!QFile::exists(m.messageFile));
        }
        // Even an empty mailbox is announced and shown.
        QCOMPARE(run.log.infoLines.first(), QStringLiteral("Start import file Inbox..."));
        // The import folder is replaced by "../" in the path shown. dir.path() has no final slash,
        // so the expected text is "..//Inbox"; the tree test passes a folder ending in "/" and
        // gets a single slash. Comparing the whole list also proves that the mailbox was shown
        // exactly once.
        QCOMPARE(run.log.from, QStringList{dir.filePath(QStringLiteral("Inbox")).replace(dir.path(), QStringLiteral("../"))});
        // Files only: the overall progress follows the bytes read.
        QVERIFY(isHonest(run.log.overall));
    }

    void corpusToTheByte_data()
    {
        Corpus::addMailboxRows();
    }

    // Real mailboxes: every byte lands in exactly one message or in the framing between
    // two, in order, and no message begins with its separator line.
    void corpusToTheByte()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        QFile source(QStringLiteral(FERRY_CORPORA_DIR "/mbox/") + file);
        FERRY_REQUIRE_CORPUS(source.open(QIODevice::ReadOnly));
        const QByteArray original = source.readAll();

        QTemporaryDir dir;
        // Copied under the name "Inbox", so the name of the corpus file has no influence on
        // whether it is taken for a mailbox.
        writeFile(dir.filePath(QStringLiteral("Inbox")), original);
        Run run;
        run.filter->importMails(dir.path());
        const QList<QByteArray> messages = run.bytes();
        QCOMPARE(messages.count(), count);
        // An empty string means that the messages fit the original. Comparing with it, rather than
        // testing a flag, puts the description of the first difference into the failure output.
        QCOMPARE(Corpus::cutMismatch(original, messages), QString());
        for (const QByteArray& message : messages) {
            QVERIFY(!message.startsWith("From "));
        }
    }

    void variants_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("settings");
        // The prefix ends in "/" because it is compared with defaultInstallFolder() and is also
        // joined directly with folder names below.
        QTest::newRow("thunderbird") << "thunderbird" << "Thunderbird-Import/" << QDir::homePath() + "/.thunderbird/";
        QTest::newRow("icedove") << "icedove" << "Icedove-Import/" << QDir::homePath() + "/.icedove/";
        // Unlike the other two, this settings path has no final slash, and the comparison in
        // variants() is exact.
        QTest::newRow("seamonkey") << "seamonkey" << "SeaMonkey-Import/" << QDir::homePath() + "/.mozilla/seamonkey";
    }

    void variants()
    {
        QFETCH(QString, kind);
        QFETCH(QString, prefix);
        QFETCH(QString, settings);
        FilterThunderbird* filter = kind == QLatin1String("icedove") ? new FilterIcedove
            : kind == QLatin1String("seamonkey")                     ? static_cast<FilterThunderbird*>(new FilterSeaMonkey)
                                                                     : new FilterThunderbird;
        // Run takes the raw pointer over at once, so a failing check below does not leak the
        // filter.
        Run run(filter);
        QCOMPARE(run.filter->defaultInstallFolder(), prefix);
        QCOMPARE(run.filter->settingsPath(), settings);
        QVERIFY(!run.filter->name().isEmpty());
        // The help text has to name the import folder in quotes and without its slash:
        // "Icedove-Import/" is looked for as "Icedove-Import".
        QVERIFY(run.filter->info().contains(QStringLiteral("\"%1\"").arg(prefix.chopped(1))));

        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Inbox")), mailbox(QStringLiteral("Inbox")));
        writeFile(dir.filePath(QStringLiteral("Inbox.sbd/Work")), mailbox(QStringLiteral("Work")));
        run.filter->importMails(dir.path());
        // Work comes before Inbox because directories are walked before the files beside them.
        QCOMPARE(run.importer.folderPaths(), (QStringList{prefix + "Inbox/Work", prefix + "Inbox"}));
    }

    void importAsksForADirectory_data()
    {
        QTest::addColumn<bool>("settingsExist");
        QTest::addColumn<QString>("answer"); // relative to the fake home
        QTest::addColumn<QString>("importedDir");
        // A chosen profile whose only mail is in Local Folders is narrowed down to that folder,
        // and the path gains a final "/".
        QTest::newRow("profile directory") << true << ".thunderbird/p1.default" << ".thunderbird/p1.default/Mail/Local Folders/";
        // A folder that is not a profile is used exactly as answered, so no slash is added here or
        // in the next row.
        QTest::newRow("local folders itself") << true << ".thunderbird/p1.default/Mail/Local Folders" << ".thunderbird/p1.default/Mail/Local Folders";
        QTest::newRow("no settings folder") << false << "mail" << "mail";
    }

    void importAsksForADirectory()
    {
        QFETCH(bool, settingsExist);
        QFETCH(QString, answer);
        QFETCH(QString, importedDir);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        // The filter finds its settings folder through HOME, so this has to happen before
        // import().
        qputenv("HOME", QFile::encodeName(home.path()));
        const QString localFolders = home.filePath(settingsExist ? QStringLiteral(".thunderbird/p1.default/Mail/Local Folders")
                                                                 : QStringLiteral("mail"));
        // In the rows with settings this also creates ".thunderbird". In the last row it does not,
        // which is what makes the dialog start elsewhere.
        writeFile(localFolders + QStringLiteral("/Inbox"), mailbox(QStringLiteral("Inbox")));

        RecordingDialogs dialogs;
        // Queued before import(), which asks for the directory and takes the answer from here.
        dialogs.answers << QStringList{home.filePath(answer)};
        Run run;
        run.filter->import();
        // Put back before the first check. A failing QCOMPARE returns at once and would otherwise
        // leave HOME pointing at a deleted directory for the tests that follow.
        qputenv("HOME", oldHome);

        QCOMPARE(dialogs.requests.count(), 1);
        const auto& request = dialogs.requests.first();
        QCOMPARE(request.kind, RecordingDialogs::ExistingDirectory);
        QCOMPARE(request.parent, nullptr);
        QCOMPARE(request.caption, QString());
        // The dialog opens in the settings folder if that exists, otherwise in the home directory.
        QCOMPARE(request.dir, settingsExist ? home.filePath(QStringLiteral(".thunderbird")) + QLatin1Char('/') : home.path());
        QCOMPARE(request.options, QFileDialog::ShowDirsOnly);
        QCOMPARE(run.filter->mailDir(), home.filePath(importedDir));
        QCOMPARE(run.importer.folderPaths(), QStringList{QStringLiteral("Thunderbird-Import/Inbox")});
    }

    void profileImportsEveryAccount_data()
    {
        QTest::addColumn<bool>("includeImapCache");
        QTest::addColumn<QStringList>("folders");
        // In the order of import: local folders, then the other account, with subfolders before
        // top-level files in each. The local folders go directly below the prefix, while the other
        // account gets a level named after its directory.
        const QStringList mail{"Thunderbird-Import/Inbox/Work", "Thunderbird-Import/Inbox",
                               "Thunderbird-Import/pop.example.com/Inbox", "Thunderbird-Import/pop.example.com/Sent"};
        QTest::newRow("without the IMAP cache") << false << mail;
        QTest::newRow("with the IMAP cache")
            << true
            << (mail + QStringList{"Thunderbird-Import/imap.example.com/INBOX/Lists",
                                   "Thunderbird-Import/imap.example.com/INBOX"});
    }

    // A profile directory: its local folders where they always went, every other
    // account under its directory name, the offline copies of IMAP accounts only when
    // asked for and otherwise named with their counts, and every other folder of the
    // profile's mail named with the reason it is not imported.
    void profileImportsEveryAccount()
    {
        QFETCH(bool, includeImapCache);
        QFETCH(QStringList, folders);
        QTemporaryDir dir;
        const QString profile = dir.filePath(QStringLiteral("ab12.default"));
        const QByteArray two = mailbox(QStringLiteral("one")) + mailbox(QStringLiteral("two"));
        // Messages to import: 1 + 1 from the local folders and 2 + 1 from the pop account make 5.
        // The IMAP cache adds 3 + 1, which makes 9. The remaining entries must show up in the log
        // only.
        const QList<QPair<QString, QByteArray>> files{
            {"Mail/Local Folders/Inbox", mailbox(QStringLiteral("local"))},
            {"Mail/Local Folders/Inbox.sbd/Work", mailbox(QStringLiteral("work"))},
            {"Mail/pop.example.com/Inbox", two},
            {"Mail/pop.example.com/Inbox.msf", "// index"},
            {"Mail/pop.example.com/Sent", mailbox(QStringLiteral("sent"))},
            {"Mail/smart mailboxes/Inbox.msf", "// index"},
            {"Mail/.trash-of-a-tool/Inbox", mailbox(QStringLiteral("hidden"))},
            {"ImapMail/imap.example.com/INBOX", two + mailbox(QStringLiteral("three"))},
            {"ImapMail/imap.example.com/INBOX.sbd/Lists", mailbox(QStringLiteral("list"))},
            {"News/news.example.com/comp.mail", mailbox(QStringLiteral("news"))},
        };
        for (const auto& [path, bytes] : files) {
            writeFile(profile + QLatin1Char('/') + path, bytes);
        }
        // An account folder that is a link out of the profile is not walked.
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        writeFile(elsewhere + QStringLiteral("/Inbox"), mailbox(QStringLiteral("outside")));
        // Were the link followed, a folder "linked" would appear among the imported ones.
        QVERIFY(QFile::link(elsewhere, profile + QStringLiteral("/Mail/linked")));
        Run run;
        // Must be set before import(), since it decides whether ImapMail is walked or merely
        // counted.
        run.filter->setIncludeImapCache(includeImapCache);
        RecordingDialogs dialogs;
        dialogs.answers << QStringList{profile};
        run.filter->import();

        QStringList got = run.importer.folderPaths();
        QCOMPARE(got.size(), includeImapCache ? 9 : 5);
        // folderPaths() has one entry for each message, so a mailbox with two messages appears
        // twice. removeDuplicates() keeps the first of each, and the order of the folders is still
        // compared.
        got.removeDuplicates();
        QCOMPARE(got, folders);
        // With other accounts present the profile itself stays the mail directory. It is not
        // narrowed down to Local Folders as in importAsksForADirectory().
        QCOMPARE(run.filter->mailDir(), profile);
        const QStringList& info = run.log.infoLines;
        QVERIFY(info.contains(QStringLiteral("Skipped %1/Mail/smart mailboxes: it holds no mailbox.").arg(profile)));
        QVERIFY(info.contains(QStringLiteral("Skipped hidden folder %1/Mail/.trash-of-a-tool.").arg(profile)));
        QVERIFY(info.contains(
            QStringLiteral("Skipping %1/Mail/linked: it is a link to %2, outside %1.").arg(profile, elsewhere)));
        QVERIFY(info.contains(QStringLiteral("Not imported: %1/News, the messages of newsgroups, which the news server "
                                             "keeps.")
                                  .arg(profile)));
        const QStringList cache = info.filter(QStringLiteral("offline copies of IMAP accounts"));
        // The 4 is made up of three messages in INBOX and one in its subfolder Lists, so the
        // copies are counted even when they are not imported. With the option set, the line must
        // be missing.
        QCOMPARE(cache, includeImapCache ? QStringList()
                                         : QStringList{QStringLiteral("Not imported, being offline copies of IMAP "
                                                                      "accounts, whose mail the server keeps (include "
                                                                      "the IMAP cache to import them): %1/ImapMail/"
                                                                      "imap.example.com (4 messages)")
                                                           .arg(profile)});
        QCOMPARE(info.last(), QStringLiteral("Finished importing emails from %1").arg(profile));
        QVERIFY(run.log.errorLines.isEmpty());
        QVERIFY(isHonest(run.log.overall));
    }

    void emptyPathAndHomeDirectory()
    {
        Run empty;
        empty.filter->importMails(QString());
        // The alert is the whole log: no progress and no closing line follow an empty path.
        QCOMPARE(empty.log.events, QStringList{QStringLiteral("alert:No directory selected.")});

        // Both spellings must be recognised as the home directory, with and without the final
        // slash.
        for (const QString& home : {QDir::homePath(), QDir::homePath() + QLatin1Char('/')}) {
            Run run;
            // Requested before the run starts. The events below then hold no "Start import file"
            // line: the refusal, the cancel line and the two final progress values are all that is
            // written.
            run.info.terminateASAP();
            run.filter->importMails(home);
            QCOMPARE(run.log.events, (QStringList{QStringLiteral("error:No files found for import."),
                                                  QStringLiteral("info:Finished import, canceled by user."),
                                                  QStringLiteral("current:100"), QStringLiteral("overall:100")}));
        }
    }

    void missingDirectoryIsReported()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("nowhere"));
        Run run;
        run.filter->importMails(missing);
        QCOMPARE(run.log.errorLines, QStringList{QStringLiteral("Unable to read folder %1, skipping").arg(missing)});
        QVERIFY(run.log.infoLines.isEmpty());
        // Progress goes straight to 100 without a 0, which is why isHonest() is not used here.
        QCOMPARE(run.log.overall, QList<int>{100});
    }

    void summaryAndRefusals_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<QString>("duplicateLine");
        // No line at all for zero duplicates, the singular for one and the plural from two on.
        QTest::newRow("none") << true << 0 << QString();
        QTest::newRow("one") << true << 1 << "1 duplicate message not imported";
        QTest::newRow("several") << true << 3 << "3 duplicate messages not imported";
        QTest::newRow("refused") << false << 0 << QString();
    }

    void summaryAndRefusals()
    {
        QFETCH(bool, accept);
        QFETCH(int, duplicates);
        QFETCH(QString, duplicateLine);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Inbox")), mailbox(QStringLiteral("Inbox")));
        Run run;
        // Both are preset on the recording importer, and have to be set before the run. The
        // importer detects no duplicates of its own here; the test is about how its answers are
        // reported.
        run.importer.result = accept;
        run.importer.duplicates = duplicates;
        run.filter->importMails(dir.path());

        QStringList expected{QStringLiteral("Start import file Inbox..."),
                             QStringLiteral("Finished importing emails from %1").arg(dir.path())};
        // The line about duplicates follows the closing line, so it must be appended last.
        if (!duplicateLine.isEmpty()) {
            expected << duplicateLine;
        }
        QCOMPARE(run.log.infoLines, expected);
        // A refused message is named by its number within the mailbox, counted from 1, and by the
        // path of the file. The run still ends with its normal closing line.
        QCOMPARE(run.log.errorLines, accept ? QStringList()
                                            : QStringList{QStringLiteral("Could not import message 1 of %1")
                                                              .arg(dir.filePath(QStringLiteral("Inbox")))});
        QCOMPARE(run.info.tally().failed, accept ? 0 : 1);
    }

    // A stop while a subfolder's mailbox is read ends it after the message in hand;
    // nothing else is started and the summary is written once.
    void stopInsideASubfolder()
    {
        QTemporaryDir dir;
        // Two messages, so that stopping after the first leaves something unread in the same
        // mailbox. Zeta and the top-level Inbox stand for what would come next.
        writeFile(dir.filePath(QStringLiteral("Inbox.sbd/Work")), "From a\nA: 1\nFrom b\nB: 2\n");
        writeFile(dir.filePath(QStringLiteral("Inbox.sbd/Zeta")), mailbox(QStringLiteral("Zeta")));
        writeFile(dir.filePath(QStringLiteral("Inbox")), mailbox(QStringLiteral("Inbox")));
        Run run;
        // Called while the run is in progress, so the stop request arrives in the middle of a
        // mailbox and not between two of them.
        run.importer.onMessage = [&](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter->importMails(dir.path());

        QCOMPARE(run.bytes(), QList<QByteArray>{"A: 1\n"});
        QCOMPARE(run.log.infoLines, (QStringList{QStringLiteral("Start import file Work..."),
                                                 QStringLiteral("Finished importing emails from %1").arg(dir.path()),
                                                 QStringLiteral("Finished import, canceled by user.")}));
        // A cancelled run must also end at 100.
        QVERIFY(isHonest(run.log.overall));
    }

    // Links that lead back into the walk's own ancestry, or to a place already
    // walked, are not followed: the walk ends and nothing is imported twice.
    void symbolicLinksAreFollowedOnce()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Inbox")), mailbox(QStringLiteral("Inbox")));
        writeFile(dir.filePath(QStringLiteral("Inbox.sbd/Work")), mailbox(QStringLiteral("Work")));
        // Points back at the import folder itself, an ancestor of the link; followed blindly, the
        // walk would never end.
        QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("Inbox.sbd/Loop.sbd"))));
        // A second name for a directory that is also walked under its own name. Whichever of the
        // two is reached first, Work may be imported only once.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("Inbox.sbd")), dir.filePath(QStringLiteral("Again.sbd"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("Inbox")), dir.filePath(QStringLiteral("InboxLink"))));
        // The target does not exist. The link must lead neither to a message nor to an alert.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("Broken"))));

        Run run;
        run.filter->importMails(dir.path());
        QStringList subjects;
        for (const auto& m : run.importer.messages) {
            subjects << subjectOf(m.bytes);
        }
        // Subjects are compared, not folder paths, because they identify the files whatever path
        // they were reached by.
        QCOMPARE(subjects, (QStringList{QStringLiteral("Work"), QStringLiteral("Inbox")}));
        const QStringList skips = run.log.infoLines.filter(QStringLiteral("already imported through another path"));
        // One for Loop.sbd, one for the second way to Inbox.sbd and one for the second way to
        // Inbox.
        QCOMPARE(skips.count(), 3);
        QVERIFY(run.log.alerts.isEmpty());
    }

    // Without a usable temporary directory no message is handed over cut short;
    // each is reported and the mailbox still ends.
    void unwritableMessageFiles()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Inbox")), "From a\nA: 1\nFrom b\nB: 2\n");
        const QByteArray oldTmp = qgetenv("TMPDIR");
        // A file where the directory should be: nothing can be created below it.
        qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("Inbox"))));
        Run run;
        // Each call covers one warning, hence one for each of the two messages. Qt Test fails the
        // test if an announced warning does not come, so this also proves that both messages were
        // attempted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^open\\(.*\\) failed: ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^open\\(.*\\) failed: ")));
        run.filter->importMails(dir.path());
        qputenv("TMPDIR", oldTmp);
        QVERIFY(run.importer.messages.isEmpty());
        // One error for each message, not one for the mailbox: the first failure must not end the
        // reading.
        QCOMPARE(run.log.errorLines.count(), 2);
        QVERIFY(run.log.errorLines.first().startsWith(QStringLiteral("Could not import")));
        QCOMPARE(run.info.tally().failed, 2);
    }

    void unreadableMailboxIsSkipped()
    {
        QTemporaryDir dir;
        const QString locked = dir.filePath(QStringLiteral("Locked"));
        writeFile(locked, mailbox(QStringLiteral("Locked")));
        // Sorted after "Locked", so its import shows that the run goes on past the mailbox that
        // failed.
        writeFile(dir.filePath(QStringLiteral("Open")), mailbox(QStringLiteral("Open")));
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
        Run run;
        {
            // The inner block limits the lifetime of this object to the import, and the checks
            // come after it. Only opening this one path is to fail, with EACCES, while its
            // neighbour stays readable.
            FaultInjection unreadable(locked, "open", EACCES);
            run.filter->importMails(dir.path());
        }
        // A mailbox that can't be opened is an alert, not an error line, unlike the missing folder
        // in missingDirectoryIsReported().
        QCOMPARE(run.log.alerts, QStringList{QStringLiteral("Unable to open %1, skipping").arg(locked)});
        QCOMPARE(run.importer.folderPaths(), QStringList{QStringLiteral("Thunderbird-Import/Open")});
    }
};

// Runs on QCoreApplication, so no widget can be created; the questions for a directory are
// answered by RecordingDialogs.
QTEST_GUILESS_MAIN(FilterThunderbirdTest)
#include "tst_filterthunderbird.moc"
