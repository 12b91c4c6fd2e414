// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterbalsa.h>
#include <Ferry/Filters/filterevolution3.h>
#include <Ferry/Filters/filtermaildir.h>

#include "faultinjection.h"
#include "filterrun.h"
#include "recordingimporter.h"
#include "recordingsink.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Ferry;

namespace {

// A message whose subject names it, so a test can tell where each one went.
QByteArray message(const QByteArray& subject)
{
    // The Message-ID is made from the subject as well, so messages with different subjects never
    // share one.
    return "Subject: " + subject + "\nMessage-ID: <" + subject + "@test>\n\nbody of " + subject + "\n";
}

// Returns the rest of the line after the first "Subject: ", or an empty array if there is none.
// Bytes that are no message, such as a control file, therefore show up in targets() under an empty
// key.
QByteArray subjectOf(const QByteArray& bytes)
{
    const qsizetype at = bytes.indexOf("Subject: ");
    // 9 is the length of "Subject: ". For "Subject: ab\n" the line feed is at 11, so 11 - 0 - 9 =
    // 2 bytes are taken from offset 9.
    return at < 0 ? QByteArray() : bytes.mid(at + 9, bytes.indexOf('\n', at) - at - 9);
}

// Makes the directory `path` and its parents by their native bytes.
void makeDirs(const QByteArray& path)
{
    // Starts at 1 to pass over the leading slash: /a/b/c makes /a, /a/b and, after the loop,
    // /a/b/c. The results of mkdir are ignored because most parents exist already; put() stops the
    // test if a directory it needs is missing.
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1)) {
        ::mkdir(path.left(slash).constData(), 0700);
    }
    ::mkdir(path.constData(), 0700);
}

// Writes `relative` below `root` by its native bytes (names need not be UTF-8).
void put(const QString& root, const QByteArray& relative, const QByteArray& bytes)
{
    // Only the root is converted from QString. The relative part is already native bytes and must
    // stay as it is, or a name such as "caf\xe9" could not be made.
    const QByteArray path = QFile::encodeName(root) + '/' + relative;
    makeDirs(path.left(path.lastIndexOf('/')));
    // The file is opened with fopen() because QFile takes its name as a QString, which need not
    // give back the same bytes. With AutoCloseHandle, f closes the handle when put() returns, so
    // the file is complete by then.
    QFile f;
    FILE* out = ::fopen(path.constData(), "wb");
    if (!out || !f.open(out, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || f.write(bytes) != bytes.size()) {
        qFatal("cannot write fixture %s", path.constData());
    }
}

// A maildir folder holding one message in cur/ named `subject` with `info`.
void putMessage(const QString& root, const QByteArray& folder, const QByteArray& subject,
                const QByteArray& info = ":2,S")
{
    // With the default info, subject "m" in folder "inbox" becomes inbox/cur/m.host:2,S. An empty
    // folder puts cur/ directly into the root, which makes the root itself a maildir.
    put(root, (folder.isEmpty() ? QByteArray() : folder + '/') + "cur/" + subject + ".host" + info, message(subject));
    const QByteArray base = QFile::encodeName(root) + (folder.isEmpty() ? QByteArray() : '/' + folder);
    // new/ and tmp/ are made even though they stay empty, so that the folder has the full maildir
    // layout.
    makeDirs(base + "/new");
    makeDirs(base + "/tmp");
}

using Targets = QMap<QByteArray, QString>;

// Subject -> folder path of every message a run handed over.
QMap<QByteArray, QString> targets(const RecordingImporter& importer)
{
    // The map is sorted by subject and keeps one entry for each, so it shows neither the order of
    // arrival nor a message delivered twice. Tests that care about those look at
    // importer.messages.
    QMap<QByteArray, QString> out;
    for (const auto& m : importer.messages) {
        out.insert(subjectOf(m.bytes), m.folderPath);
    }
    return out;
}

// Writes a status as words in a fixed order: read, replied, forwarded, deleted, then the keywords.
// A plain status gives an empty string.
QString statusText(const MessageStatus& s)
{
    QStringList parts;
    if (s.isRead()) {
        parts << QStringLiteral("read");
    }
    if (s.isReplied()) {
        parts << QStringLiteral("replied");
    }
    if (s.isForwarded()) {
        parts << QStringLiteral("forwarded");
    }
    if (s.isDeleted()) {
        parts << QStringLiteral("deleted");
    }
    QList<QByteArray> keywords(s.keywords().begin(), s.keywords().end());
    // Sorted by bytes, so the expected texts do not depend on the order in which the status holds
    // its keywords: '$' comes before '\\', as in "$Label 1 \\Draft".
    std::sort(keywords.begin(), keywords.end());
    for (const QByteArray& k : keywords) {
        parts << QString::fromUtf8(k);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Lays out maildir trees by native bytes with put() and putMessage(), runs one of the three
// maildir filters over them and reads the result from the recording importer and log. Every
// fixture message carries its own subject, so targets() can tell which folder each one went to,
// and statusText() turns its state into comparable words. Table-driven tests cover file name flags
// and folder names; the rest cover whole trees, failures in the middle of a walk, progress and
// stopping.
class FilterMaildirTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateFromFileName_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("state");
        QTest::newRow("no info") << QByteArray() << QString();
        QTest::newRow("empty letters") << QByteArray(":2,") << QString();
        QTest::newRow("read") << QByteArray(":2,S") << "read";
        QTest::newRow("replied read") << QByteArray(":2,RS") << "read replied";
        QTest::newRow("passed") << QByteArray(":2,P") << "forwarded";
        QTest::newRow("trashed") << QByteArray(":2,T") << "deleted";
        // Draft and flagged have no status word of their own in statusText(); they arrive as
        // keywords.
        QTest::newRow("flagged draft") << QByteArray(":2,DF") << "\\Draft \\Flagged";
        QTest::newRow("all") << QByteArray(":2,DFPRST") << "read replied forwarded deleted \\Draft \\Flagged";
        // A lower-case letter becomes a keyword with the letter at its end, so no letter gets
        // lost.
        QTest::newRow("keyword letter") << QByteArray(":2,Sa") << "read $Maildir-a";
        // Letters count only after ":2,". The same S after ":1," sets nothing.
        QTest::newRow("experimental info") << QByteArray(":1,S") << QString();
        // Case matters: a small s is a keyword, not the read flag.
        QTest::newRow("lower-case marker") << QByteArray(":2,s") << "$Maildir-s";
    }

    // Every letter a maildir name can carry reaches the importer; none is dropped.
    void stateFromFileName()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, state);
        QTemporaryDir dir;
        putMessage(dir.path(), "inbox", "m", info);
        FilterRun<FilterSkiff_maildir> run;
        run.filter.importMails(dir.path());
        // Checked before first() is used, which needs a list that is not empty.
        QCOMPARE(run.importer.messages.count(), 1);
        QCOMPARE(statusText(run.importer.messages.first().status), state);
    }

    void folderPaths_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QString>("target");
        // The values are stored as int and must match the switch in folderPaths(): 0 is Skiff, 1
        // Evolution, anything else Balsa.
        enum { Skiff, Evolution, Balsa };
        QTest::newRow("skiff root") << int(Skiff) << QByteArray() << "Skiff-Import";
        QTest::newRow("skiff folder") << int(Skiff) << QByteArray("inbox") << "Skiff-Import/inbox";
        // A directory .NAME.directory holds the subfolders of NAME, so it adds the level "inbox"
        // and no folder of its own.
        QTest::newRow("skiff container") << int(Skiff) << QByteArray(".inbox.directory/work") << "Skiff-Import/inbox/work";
        QTest::newRow("skiff hidden") << int(Skiff) << QByteArray(".Sent") << "Skiff-Import/Sent";
        QTest::newRow("skiff dotted kept") << int(Skiff) << QByteArray("a.b") << "Skiff-Import/a.b";
        // The folder has the very name of the message file that putMessage() writes into it, so
        // taking the file name out of the path must not hit the folder as well.
        QTest::newRow("skiff folder named like its file") << int(Skiff) << QByteArray("m.host:2,S") << "Skiff-Import/m.host:2,S";
        // The name ends in "cur" without being a maildir's cur/, so the ending must be compared as
        // a whole path component.
        QTest::newRow("skiff procur") << int(Skiff) << QByteArray("procur") << "Skiff-Import/procur";
        QTest::newRow("evolution root") << int(Evolution) << QByteArray() << "Evolution-Import";
        QTest::newRow("evolution folder") << int(Evolution) << QByteArray(".Work") << "Evolution-Import/Work";
        // For Evolution each dot starts a level, while the Skiff row "a.b" above keeps its dot.
        QTest::newRow("evolution levels") << int(Evolution) << QByteArray(".Work.Projects") << "Evolution-Import/Work/Projects";
        // The empty level between the two dots stands for the inbox.
        QTest::newRow("evolution inbox child") << int(Evolution) << QByteArray("..Lists") << "Evolution-Import/Inbox/Lists";
        QTest::newRow("balsa folder") << int(Balsa) << QByteArray("inbox") << "Balsa-Import/inbox";
        // Real directories and dotted levels combine: lists/ is one level, .work.misc adds two
        // more.
        QTest::newRow("balsa nested") << int(Balsa) << QByteArray("lists/.work.misc") << "Balsa-Import/lists/work/misc";
    }

    void folderPaths()
    {
        QFETCH(int, filter);
        QFETCH(QByteArray, folder);
        QFETCH(QString, target);
        QTemporaryDir dir;
        putMessage(dir.path(), folder, "m");
        // The folder's control files and a hidden file are not messages.
        put(dir.path(), (folder.isEmpty() ? "" : folder + '/') + "maildirfolder", "");
        // It holds a complete message, so reading it by mistake would raise the count below to 2.
        put(dir.path(), (folder.isEmpty() ? "" : folder + '/') + "cur/.hidden", message("hidden"));
        std::unique_ptr<Filter> f;
        switch (filter) {
        case 0: f = std::make_unique<FilterSkiff_maildir>(); break;
        case 1: f = std::make_unique<FilterEvolution_v3>(); break;
        default: f = std::make_unique<FilterBalsa>(); break;
        }
        RecordingHarness run;
        // The harness has to be attached before importMails(), or nothing of the run would be
        // recorded.
        run.attach(*f);
        // importMails() is called on the concrete type, so the pointer is cast back. The
        // static_cast in the last branch holds because the switch creates just these three types.
        if (auto* s = dynamic_cast<FilterSkiff_maildir*>(f.get())) {
            s->importMails(dir.path());
        } else if (auto* e = dynamic_cast<FilterEvolution_v3*>(f.get())) {
            e->importMails(dir.path());
        } else {
            static_cast<FilterBalsa*>(f.get())->importMails(dir.path());
        }
        QCOMPARE(run.importer.messages.count(), 1);
        QCOMPARE(run.importer.messages.first().folderPath, target);
        QVERIFY(run.log.errorLines.isEmpty());
    }

    // An IMAP server's maildir (maildir++): the chosen directory is the inbox, and a
    // maildir ".a.b" beside its cur/ is the folder b inside a. A container of our own
    // layout stays one; where the chosen directory is no maildir, names stand as before.
    void maildirPlusPlus_data()
    {
        QTest::addColumn<bool>("rootIsMaildir");
        QTest::addColumn<Targets>("expected");
        // Since the root is a maildir, dots separate levels: .a.b.c becomes a/b/c. The container
        // .x.directory keeps its meaning in both rows.
        QTest::newRow("server layout") << true
                                       << Targets{{"inbox", "Skiff-Import"},
                                                                    {"a", "Skiff-Import/a"},
                                                                    {"ab", "Skiff-Import/a/b"},
                                                                    {"abc", "Skiff-Import/a/b/c"},
                                                                    {"sent", "Skiff-Import/Sent"},
                                                                    {"y", "Skiff-Import/x/y"}};
        // The same folders without a maildir at the root: only the leading dot goes, so .a.b.c
        // becomes a.b.c.
        QTest::newRow("no maildir at the root") << false
                                                << Targets{{"a", "Skiff-Import/a"},
                                                                             {"ab", "Skiff-Import/a.b"},
                                                                             {"abc", "Skiff-Import/a.b.c"},
                                                                             {"sent", "Skiff-Import/Sent"},
                                                                             {"y", "Skiff-Import/x/y"}};
    }

    void maildirPlusPlus()
    {
        QFETCH(bool, rootIsMaildir);
        QFETCH(Targets, expected);
        QTemporaryDir dir;
        if (rootIsMaildir) {
            // This message gives the chosen directory its own cur/, and that alone separates the
            // two layouts.
            putMessage(dir.path(), QByteArray(), "inbox");
            // Control files beside cur/. One taken for a message would appear in the map under an
            // empty subject and break the comparison.
            put(dir.path(), "dovecot-uidlist", "3 V1 N4\n");
            put(dir.path(), "subscriptions", "a\na.b\n");
        }
        putMessage(dir.path(), ".a", "a");
        putMessage(dir.path(), ".a.b", "ab");
        // Only this folder gets the marker file, yet .a and .a.b.c are expected as folders just
        // the same: the marker is not needed.
        put(dir.path(), ".a.b/maildirfolder", "");
        putMessage(dir.path(), ".a.b.c", "abc");
        putMessage(dir.path(), ".Sent", "sent");
        putMessage(dir.path(), ".x.directory/y", "y");
        FilterRun<FilterSkiff_maildir> run;
        run.filter.importMails(dir.path());
        QCOMPARE(targets(run.importer), expected);
        QVERIFY(run.log.errorLines.isEmpty());
    }

    // Dovecot's own maildir (tests/data/dovecot): its folders come out as the IMAP
    // server shows them, and its files beside cur/ and new/ are no messages.
    void dovecotMaildir()
    {
        FilterRun<FilterSkiff_maildir> run;
        // The path is joined from string literals at compile time, so FERRY_SOURCE_DIR must be
        // defined as a quoted string by the build.
        run.filter.importMails(QStringLiteral(FERRY_SOURCE_DIR "/tests/data/dovecot/maildir"));
        QMap<QByteArray, QString> got;
        QMap<QByteArray, bool> read;
        for (const auto& m : run.importer.messages) {
            // 14 is the length of "X-Fixture-Id: ". Every message of the data must have this
            // header: without it the search gives -1, and the id would be cut from offset 13.
            const qsizetype at = m.bytes.indexOf("X-Fixture-Id: ") + 14;
            const QByteArray id = m.bytes.mid(at, m.bytes.indexOf('\n', at) - at);
            got.insert(id, m.folderPath);
            read.insert(id, m.status.isRead());
        }
        const QString inbox = QStringLiteral("Skiff-Import");
        // The whole map is compared, so an additional message or a missing one fails the test, not
        // only a wrong folder.
        QCOMPARE(got, (Targets{{"read", inbox}, {"replied", inbox}, {"flagged", inbox}, {"deleted", inbox},
                               {"draft", inbox}, {"forwarded", inbox}, {"keywords", inbox}, {"unseen", inbox},
                               {"sent", "Skiff-Import/Sent"}, {"list-1", "Skiff-Import/Lists/dev"},
                               {"list-2", "Skiff-Import/Lists/dev"}}));
        QVERIFY(read.value("read") && read.value("replied") && read.value("list-1") && !read.value("unseen"));
        QVERIFY(run.log.errorLines.isEmpty());
    }

    // A folder's cur/ and new/ make one folder; tmp/, index files and the chosen
    // directory's own files are never read; the source is handed over in place.
    void maildirTree()
    {
        QTemporaryDir dir;
        putMessage(dir.path(), "inbox", "seen", ":2,RS");
        put(dir.path(), "inbox/new/unseen.host", message("unseen"));
        // In a maildir, tmp/ holds deliveries that are not finished, so this file must not arrive.
        put(dir.path(), "inbox/tmp/partial.host", message("partial"));
        put(dir.path(), "inbox/cur/x.index", message("index"));
        // Lies in the chosen directory, which has no cur/ here and is no folder itself.
        put(dir.path(), "loose", message("loose"));
        // A maildir without messages; the single "Import folder" line expected below shows that it
        // gets none.
        QDir().mkpath(dir.filePath(QStringLiteral("empty/cur")));
        FilterRun<FilterSkiff_maildir> run;
        run.filter.importMails(dir.path());

        const QMap<QByteArray, QString> got = targets(run.importer);
        QCOMPARE(got.keys(), (QList<QByteArray>{"seen", "unseen"}));
        QCOMPARE(got.value("unseen"), QStringLiteral("Skiff-Import/inbox"));
        for (const auto& m : run.importer.messages) {
            // The importer gets the path of the source file itself, not that of a copy elsewhere.
            QVERIFY(m.messageFile.startsWith(dir.path() + QStringLiteral("/inbox/")));
        }
        // The message from cur/ comes first and has flags; the second is the one from new/, whose
        // name has no info part and so gives no state.
        QVERIFY(statusText(run.importer.messages.at(1).status).isEmpty());
        QCOMPARE(run.log.infoLines.filter(QStringLiteral("Import folder")), QStringList{"Import folder /inbox..."});
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("Finished importing emails from %1").arg(dir.path()));
        QCOMPARE(run.log.overall.last(), 100);
        QVERIFY(run.log.errorLines.isEmpty());
        QCOMPARE(run.info.tally().imported, 2);
    }

    // Our own store's spelling is read back only in a tree the store wrote; a foreign
    // folder whose name merely looks escaped keeps its name as it stands.
    void storeSpelling()
    {
        QTemporaryDir store;
        // The foreign tree below repeats two of the folder names but has neither this lock file
        // nor .ferry-flags, and there the names are not decoded.
        put(store.path(), "tmp/ferry-run.lock", "");
        // %25 stands for '%'. The empty letters after ":2," leave .ferry-flags as the only source
        // of this message's state.
        putMessage(store.path(), "100%25", "percent", ":2,");
        // A line holds the file name without its info part, then the keywords separated by spaces.
        // A space inside a keyword is therefore escaped: $Label%201 is "$Label 1".
        put(store.path(), "100%25/.ferry-flags", "percent.host \\Draft $Label%201\n");
        // %2E is an escaped dot, so the dot belongs to the name and stays, unlike the literal
        // leading dot of .Sent.
        putMessage(store.path(), "%2Ehidden", "hidden");
        putMessage(store.path(), "%6Eew", "new");
        // Decoding %2F would put a slash into the name and split it into two levels. The container
        // part before it is still resolved to "a".
        putMessage(store.path(), ".a.directory/b%2Fc", "slash"); // no store writes it: kept
        // A shortened name: the start of the long one, then "%~" and 16 more characters. The full
        // name of 300 characters is in the folder's .ferry-name.
        const QByteArray cut = QByteArray(200, 'x') + "%~0123456789abcdef";
        putMessage(store.path(), cut, "long");
        put(store.path(), cut + "/.ferry-name", QByteArray(300, 'x'));
        // The container has no .ferry-name of its own, so the full name has to come from the
        // folder beside it.
        putMessage(store.path(), "." + cut + ".directory/child", "child");

        QTemporaryDir foreign;
        putMessage(foreign.path(), "100%25", "percent");
        putMessage(foreign.path(), "%6Eew", "new");

        FilterRun<FilterSkiff_maildir> ours;
        ours.filter.importMails(store.path());
        const QMap<QByteArray, QString> got = targets(ours.importer);
        QCOMPARE(got.value("percent"), QStringLiteral("Skiff-Import/100%"));
        QCOMPARE(got.value("hidden"), QStringLiteral("Skiff-Import/.hidden"));
        QCOMPARE(got.value("new"), QStringLiteral("Skiff-Import/new"));
        QCOMPARE(got.value("slash"), QStringLiteral("Skiff-Import/a/b%2Fc"));
        QCOMPARE(got.value("long"), QStringLiteral("Skiff-Import/") + QString(300, QLatin1Char('x')));
        QCOMPARE(got.value("child"), QStringLiteral("Skiff-Import/") + QString(300, QLatin1Char('x')) + "/child");
        for (const auto& m : ours.importer.messages) {
            if (subjectOf(m.bytes) == "percent") {
                QCOMPARE(statusText(m.status), QStringLiteral("$Label 1 \\Draft"));
            }
        }

        FilterRun<FilterSkiff_maildir> theirs;
        theirs.filter.importMails(foreign.path());
        const QMap<QByteArray, QString> plain = targets(theirs.importer);
        QCOMPARE(plain.value("percent"), QStringLiteral("Skiff-Import/100%25"));
        QCOMPARE(plain.value("new"), QStringLiteral("Skiff-Import/%6Eew"));
    }

    // Links that loop, names that are not UTF-8, something that is no file, a file that
    // vanishes during the walk: each is named or counted, and the walk ends.
    void hostileTree()
    {
        QTemporaryDir dir;
        putMessage(dir.path(), "a", "first");
        putMessage(dir.path(), "a", "second");
        putMessage(dir.path(), "caf\xe9", "latin1");
        // Points from a/ back to the root, so a walk that followed it blindly would never end.
        QVERIFY(::symlink("..", QFile::encodeName(dir.filePath(QStringLiteral("a/loop"))).constData()) == 0);
        QVERIFY(::symlink("a", QFile::encodeName(dir.filePath(QStringLiteral("again"))).constData()) == 0);
        // Opening a FIFO for reading normally blocks until someone writes to it, so it must be
        // told from a regular file before it is read.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("a/cur/fifo"))).constData(), 0600) == 0);
        put(dir.path(), "a/cur/gone.host:2,S", message("gone"));

        FilterRun<FilterSkiff_maildir> run;
        // The first message's turn removes a later file of the same folder.
        run.importer.onMessage = [&dir](const RecordingImporter::Message&) {
            // Runs for every message; after the first call the file is gone, and the failed
            // removal is ignored.
            QFile::remove(dir.filePath(QStringLiteral("a/cur/gone.host:2,S")));
        };
        run.filter.importMails(dir.path());

        const QMap<QByteArray, QString> got = targets(run.importer);
        QCOMPARE(got.keys(), (QList<QByteArray>{"first", "latin1", "second"}));
        // The byte 0xE9 is not valid UTF-8 here and comes out as the Latin-1 character it stands
        // for.
        QCOMPARE(got.value("latin1"), QStringLiteral("Skiff-Import/caf\u00e9"));
        // One line for each of the two links, loop and again.
        QCOMPARE(run.log.infoLines.filter(QStringLiteral("already imported through another path")).count(), 2);
        QCOMPARE(run.log.errorLines.filter(QStringLiteral("fifo is not a regular file")).count(), 1);
        QCOMPARE(run.log.errorLines.filter(QRegularExpression(QStringLiteral("^Could not import .*gone"))).count(), 1);
        // The two troubles are counted apart: one failed message and one failed source.
        QCOMPARE(run.info.tally().failed, 1);
        QCOMPARE(run.info.tally().failedSources, 1);
        // QTemporaryDir cannot remove a name that is not valid text.
        const QByteArray native = QFile::encodeName(dir.path());
        ::rename((native + "/caf\xe9").constData(), (native + "/cafe").constData());
    }

    // A folder that goes away while the walk runs is named and counted; the walk goes on.
    void folderVanishes()
    {
        QTemporaryDir dir;
        putMessage(dir.path(), "a", "first");
        putMessage(dir.path(), "b", "gone");
        putMessage(dir.path(), "c", "last");
        FilterRun<FilterSkiff_maildir> run;
        run.importer.onMessage = [&dir](const RecordingImporter::Message&) {
            // The first message comes from a, so b disappears after the walk has begun and before
            // its own turn.
            QDir(dir.filePath(QStringLiteral("b"))).removeRecursively();
        };
        run.filter.importMails(dir.path());
        QCOMPARE(targets(run.importer).keys(), (QList<QByteArray>{"first", "last"}));
        QCOMPARE(run.log.errorLines.filter(QStringLiteral("Unable to read folder")).size(), 1);
        QCOMPARE(run.info.tally().failedSources, 1);
    }

    void unreadableFolder()
    {
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
        QTemporaryDir dir;
        putMessage(dir.path(), "locked", "m");
        putMessage(dir.path(), "open", "n");
        FilterRun<FilterSkiff_maildir> run;
        {
            // Both ways of opening a directory are made to fail, so it does not matter which one
            // the walk uses.
            FaultInjection locked(dir.filePath(QStringLiteral("locked")), "open,opendir", EACCES);
            run.filter.importMails(dir.path());
        }
        // The neighbouring folder still arrives: an unreadable one is reported and passed over.
        QCOMPARE(targets(run.importer).keys(), QList<QByteArray>{"n"});
        QCOMPARE(run.log.errorLines.filter(QStringLiteral("Unable to read folder")).count(), 1);
    }

    // Balsa keeps mbox files and MH folders beside maildirs: an mbox file is split into
    // a folder of its own, also in the base directory; an MH file is one message.
    void balsaMailboxes()
    {
        QTemporaryDir dir;
        put(dir.path(), "inbox", "From a@b Mon Jan  1 00:00:00 2024\n" + message("mbox1")
                                     + "\nFrom a@b Mon Jan  1 00:00:00 2024\n" + message("mbox2"));
        // Has no "From " line, so it is not taken for an mbox file.
        put(dir.path(), "balsarc-notes", "not mail\n");
        put(dir.path(), "mh/1", message("mh1"));
        put(dir.path(), "mh/.mh_sequences", "unseen: 1\n");
        putMessage(dir.path(), "maildir", "md");
        FilterRun<FilterBalsa> run;
        run.filter.importMails(dir.path());
        const QMap<QByteArray, QString> got = targets(run.importer);
        // Neither the notes nor .mh_sequences is a message; either would add an empty subject to
        // the keys.
        QCOMPARE(got.keys(), (QList<QByteArray>{"mbox1", "mbox2", "md", "mh1"}));
        QCOMPARE(got.value("mbox1"), QStringLiteral("Balsa-Import/inbox"));
        QCOMPARE(got.value("mh1"), QStringLiteral("Balsa-Import/mh"));
        QCOMPARE(got.value("md"), QStringLiteral("Balsa-Import/maildir"));
        QVERIFY(!run.importer.messages.first().bytes.startsWith("From "));
    }

    void progressAndSummary()
    {
        QTemporaryDir dir;
        for (const char* folder : {"a", "b", "c"}) {
            putMessage(dir.path(), folder, folder);
        }
        FilterRun<FilterEvolution_v3> run;
        // A preset count, as the tree holds no duplicates: the summary line must take its number
        // from the importer.
        run.importer.duplicates = 2;
        run.filter.importMails(dir.path());
        // The steps are thirds rounded down: 100 / 3 = 33 and 200 / 3 = 66.
        QCOMPARE(run.log.overall, (QList<int>{0, 0, 33, 66, 100}));
        QVERIFY(run.log.infoLines.contains(QStringLiteral("2 duplicate messages not imported")));

        FilterRun<FilterEvolution_v3> home;
        home.filter.importMails(QDir::homePath());
        QCOMPARE(home.log.errorLines, QStringList{"No files found for import."});
        QVERIFY(home.importer.messages.isEmpty());

        FilterRun<FilterBalsa> none;
        // An empty path means that no directory was chosen. That gives an alert, while the home
        // directory above gives an error line.
        none.filter.importMails(QString());
        QCOMPARE(none.log.alerts, QStringList{"No directory selected."});
    }

    void stopRequest()
    {
        QTemporaryDir dir;
        putMessage(dir.path(), "a", "1");
        putMessage(dir.path(), "a", "2");
        putMessage(dir.path(), "b", "3");
        FilterRun<FilterSkiff_maildir> run;
        // Asks for the stop while message one of three is delivered, so neither the rest of a nor
        // folder b may follow.
        run.importer.onMessage = [&run](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter.importMails(dir.path());
        QCOMPARE(run.importer.messages.count(), 1);
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("Finished import, canceled by user."));
        // A stopped run still brings the progress to its end.
        QCOMPARE(run.log.overall.last(), 100);
    }
};

// The moc file has to be included after the class, because a class with Q_OBJECT is defined in
// this source file rather than in a header.
QTEST_GUILESS_MAIN(FilterMaildirTest)
#include "tst_filtermaildir.moc"
