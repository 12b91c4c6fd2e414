// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterpmail.h>

#include "binaryreader.h"
#include "filterrun.h"
#include "pmailfixture.h"
#include "pmailreader_p.h"
#include "recordingdialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ferry;
using namespace PmailFixture;

namespace {

// The name goes into both the header and the body, so a message cut at the wrong place or mixed
// with its neighbour does not compare equal.
QByteArray message(const QByteArray& name)
{
    return "Subject: " + name + "\r\n\r\nbody of " + name + "\r\n";
}

// Collects the messages PmmReader finds in a folder file. Each call of next() sets a range from
// begin up to but not including end, and returns false when there are no more. The bytes are
// fetched from the same BinaryReader between two calls, so the search must not be disturbed by
// other reads.
QList<QByteArray> cut(const QByteArray& bytes)
{
    BinaryReader reader(bytes);
    PmmReader folder(reader);
    QList<QByteArray> out;
    qint64 begin = 0;
    qint64 end = 0;
    while (folder.next(&begin, &end)) {
        out << reader.bytesAt(begin, end - begin);
    }
    return out;
}

// In each row the third column is the folder's id, the fourth its parent's id and the last its
// name. F2 comes before its parent F1, so a path can be built only once all rows are read: F2
// gives Projects, F1 gives Work, and ROOT ends the path without adding Main, which makes
// Work/Projects. The comma in the last name makes the file need quoting.
const QList<Row> Tree{
    {"2", "1", "ROOT", "", "Main"},
    {"1", "0", "F2", "F1", "Projects"},
    {"1", "0", "F1", "ROOT", "Work"},
    {"1", "0", "F3", "ROOT", "A, B"},
};

// Gives one text per message, its folder path and its first line, such as
// "PegasusMail-Import/Work/Projects Subject: p1". The first line is taken up to the carriage
// return, so the messages must have CRLF line ends.
QStringList targetsAndSubjects(const RecordingImporter& importer)
{
    QStringList out;
    for (const auto& m : importer.messages) {
        out << m.folderPath + QLatin1Char(' ') + QString::fromLatin1(m.bytes.left(m.bytes.indexOf('\r')));
    }
    return out;
}

} // namespace

// Checks the Pegasus Mail filter from its parts up to whole runs. The first tests call the pieces
// directly: cutting a folder file into messages, reading folder headers, and turning the rows of
// the structure file into a path. The later ones build a mail directory and run the filter, which
// imports new mail, then .pmm folders, then .mbx folders, and finds target folders through the
// header ids and the structure file. The stop flag is shared by the whole process, so the test
// that sets it has to clear it again.
class FilterPMailTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cutting_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("messages");
        const QByteArray a = message("a");
        const QByteArray b = message("b");
        // A folder file is a header of 128 bytes followed by messages, divided by the byte 0x1A.
        // It divides only at the start of a line, as the rows below show.
        QTest::newRow("two") << pmmFolder("F", "1", {a, b}) << QList<QByteArray>{a, b};
        // The bytes after 0x1A on its line begin the next message.
        QTest::newRow("separator on its own line")
            << field("F", 128) + a + "\x1a\r\n" + b << QList<QByteArray>{a, "\r\n" + b};
        QTest::newRow("inside a line: no separator")
            << pmmFolder("F", "1", {"Subject: x\r\n\r\nctrl-z \x1a here\r\n"})
            << QList<QByteArray>{"Subject: x\r\n\r\nctrl-z \x1a here\r\n"};
        // The line has 5000 bytes before its 0x1A, so the byte is far from the line start that
        // decides whether it separates.
        const QByteArray longLine = "Subject: long\r\n\r\n" + QByteArray(5000, 'x') + "\x1a still the line\r\n";
        QTest::newRow("inside a long line") << pmmFolder("F", "1", {longLine}) << QList<QByteArray>{longLine};
        // A separator right after the header or right after another one encloses no bytes, and
        // such empty messages are dropped.
        QTest::newRow("empty messages") << field("F", 128) + "\x1a\x1a" + a + "\x1a" << QList<QByteArray>{a};
        // The end of the file ends the last message as a separator would.
        QTest::newRow("no final separator") << field("F", 128) + a << QList<QByteArray>{a};
        QTest::newRow("header only") << field("F", 128) << QList<QByteArray>{};
        // A file shorter than its header gives no messages at all.
        QTest::newRow("short header") << QByteArray("F\0\0", 3) << QList<QByteArray>{};
    }

    void cutting()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, messages);
        QCOMPARE(cut(bytes), messages);
    }

    // A separator just after the reader's block boundary is found, one inside a line
    // that crosses the boundary is not.
    void separatorAcrossBlocks()
    {
        // Moves the separator byte by byte over the boundary, from three bytes before it to three
        // bytes after.
        for (int shift = -3; shift <= 3; ++shift) {
            const QByteArray head = field("F", 128);
            QByteArray first = "Subject: first\r\n\r\n";
            // The first block begins at the first message.
            first += QByteArray(ScanWindow::BlockSize - first.size() - 2 + shift, 'x') + "\r\n";
            const QByteArray second = message("second");
            QCOMPARE(cut(head + first + '\x1a' + second), (QList<QByteArray>{first, second}));
            // Without the CRLF the same byte follows an x and is part of the line, so both texts
            // stay one message.
            const QByteArray oneLine = first.chopped(2) + '\x1a' + second;
            QCOMPARE(cut(head + oneLine), QList<QByteArray>{oneLine});
        }
    }

    void headers()
    {
        // The header is read as Latin-1, where 0xE9 is the letter é.
        BinaryReader pmm(pmmFolder("Caf\xe9", "ID7", {}));
        const PmailFolderHeader h = readPmmHeader(pmm);
        QCOMPARE(h.name, QStringLiteral("Caf\u00e9"));
        QCOMPARE(h.id, QStringLiteral("ID7"));
        // Both fields are filled to the last byte, 86 + 42 = 128, with no zero to end them. The
        // name must stop at the end of its field and not run on into the id.
        BinaryReader full(QByteArray(86, 'n') + QByteArray(42, 'i'));
        QCOMPARE(readPmmHeader(full).name.size(), 86);
        QCOMPARE(readPmmHeader(full).id.size(), 42);
        // Cut after 59 bytes, the companion still has the first character of its id. A field that
        // is not complete gives what is there.
        BinaryReader pmg(pmgCompanion("Box", "B1").left(59));
        QCOMPARE(readPmgHeader(pmg).name, QStringLiteral("Box"));
        QCOMPARE(readPmgHeader(pmg).id, QStringLiteral("B"));
    }

    // Shapes of the folder-structure file: the path of folder "X" in each, and
    // whether it could be traced to the top.
    void hierarchyShapes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("traced");
        // The path runs from the top down and ends in a slash. X names W as its parent and W names
        // R; the top row R ends the search and its own name is left out.
        QTest::newRow("nested") << hierarchy({{"2", "1", "R", "", "Top"}, {"1", "0", "X", "W", "Deep"}, {"1", "0", "W", "R", "Work"}})
                                << true << "Work/Deep/" << true;
        QTest::newRow("comma in a quoted name") << hierarchy({{"2", "1", "R", "", "Top"}, {"1", "0", "X", "R", "A, B"}})
                                                << true << "A, B/" << true;
        // The empty parent column must count as a column. If it were skipped, the name would move
        // one place to the left.
        QTest::newRow("empty column kept in place") << QByteArray("2,1,R,,Top\r\n1,0,X,R,Box\r\n") << true << "Box/" << true;
        QTest::newRow("LF line ends, no final one") << QByteArray("2,1,R,,Top\n1,0,X,R,Box") << true << "Box/" << true;
        // Slashes divide the levels of the path, so one within a name is replaced and does not add
        // a level.
        QTest::newRow("slash in a name") << hierarchy({{"2", "1", "R", "", "Top"}, {"1", "0", "X", "R", "a/b"}}) << true
                                         << "a_b/" << true;
        // X and Y are each other's parent. Each is used once, then the search ends and reports
        // that the top was not reached.
        QTest::newRow("loop") << hierarchy({{"1", "0", "X", "Y", "x"}, {"1", "0", "Y", "X", "y"}}) << true << "y/x/"
                              << false;
        QTest::newRow("self loop") << hierarchy({{"1", "0", "X", "X", "x"}}) << true << "x/" << false;
        // The folder keeps its own name although the parent is unknown. Only a folder that is not
        // listed itself, as in the next row, gets an empty path.
        QTest::newRow("missing parent") << hierarchy({{"1", "0", "X", "GONE", "x"}}) << true << "x/" << false;
        QTest::newRow("not listed") << hierarchy({{"2", "1", "R", "", "Top"}}) << true << "" << false;
        QTest::newRow("first row of an id wins")
            << hierarchy({{"2", "1", "R", "", "Top"}, {"1", "0", "X", "R", "one"}, {"1", "0", "X", "R", "two"}}) << true
            << "one/" << true;
        QTest::newRow("empty file") << QByteArray() << true << "" << false;
        // A comma without quotes makes a sixth column, which fails the parse.
        QTest::newRow("six columns") << QByteArray("2,1,R,,Top\r\n1,0,X,R,a,b\r\n") << false << "" << false;
        // Parsing does not fail on these bytes; X is simply not found among the rows. The length
        // is given because the literal begins with a zero byte.
        QTest::newRow("binary") << QByteArray("\0\x1a\xff,\"\"\"\n\n\r\n", 11) << true << "" << false;
    }

    void hierarchyShapes()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, parsed);
        QFETCH(QString, path);
        QFETCH(bool, traced);
        QList<PmailFolderRow> rows;
        QCOMPARE(parsePmailHierarchy(file, &rows), parsed);
        if (!parsed) {
            QCOMPARE(rows.size(), 1); // the rows before the bad line stay
            return;
        }
        // Starts as true, so the rows that expect false show that the function really clears it.
        bool gotTraced = true;
        QCOMPARE(pmailFolderPath(rows, QStringLiteral("X"), &gotTraced), path);
        QCOMPARE(gotTraced, traced);
    }

    // All three phases over one directory, with the folder tree.
    void importsDirectory()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath(QStringLiteral("a.cnm")), message("new 1"));
        writeFixture(tmp.filePath(QStringLiteral("b.CNM")), message("new 2"));
        // The id F2 in the header leads to the row in Tree, which places this folder below Work.
        writeFixture(tmp.filePath(QStringLiteral("projects.pmm")),
                     pmmFolder("Projects", "F2", {message("p1"), message("p2")}));
        writeFixture(tmp.filePath(QStringLiteral("Folder.Mbx")),
                     "From someone Mon Jan  1 00:00:00 2024\r\n" + message("u1") + "From x\r\n" + message("u2"));
        // Pairs with Folder.Mbx although the two names differ in case. Its id F3 selects the
        // folder for the mailbox's messages.
        writeFixture(tmp.filePath(QStringLiteral("folder.PMG")), pmgCompanion("A, B", "F3"));
        writeFixture(tmp.filePath(QStringLiteral("hierarch.pm")), hierarchy(Tree));
        writeFixture(tmp.filePath(QStringLiteral("notes.txt")), "not mail");

        FilterRun<FilterPMail> run;
        run.filter.importMails(tmp.path());
        // The order is that of the phases, not of the file names: new mail, then .pmm, then .mbx,
        // although Folder.Mbx sorts before projects.pmm.
        QCOMPARE(targetsAndSubjects(run.importer), (QStringList{
                                                       "PegasusMail-Import/New Messages Subject: new 1",
                                                       "PegasusMail-Import/New Messages Subject: new 2",
                                                       "PegasusMail-Import/Work/Projects Subject: p1",
                                                       "PegasusMail-Import/Work/Projects Subject: p2",
                                                       "PegasusMail-Import/A, B Subject: u1",
                                                       "PegasusMail-Import/A, B Subject: u2",
                                                   }));
        // The folder header, the separators and the mailbox's From lines are not part of the
        // messages.
        QCOMPARE(run.bytes().at(2), message("p1"));
        QCOMPARE(run.bytes().at(4), message("u1"));
        // New-mail files are handed over where they lie, unread.
        QCOMPARE(run.importer.messages.first().messageFile, tmp.filePath(QStringLiteral("a.cnm")));
        QVERIFY(!run.importer.messages.first().status.isRead());
        QCOMPARE(run.log.infoLines, (QStringList{"Counting files...", "Parsing the folder structure...",
                                                 "Importing new mail files ('.cnm')...", "Importing mail folders ('.pmm')...",
                                                 "Importing ../Projects", "Importing 'UNIX' mail folders ('.mbx')...",
                                                 "Importing ../A, B", "Finished importing emails from " + tmp.path()}));
        QVERIFY(run.log.errorLines.isEmpty());
        QVERIFY(run.log.alerts.isEmpty());
        // Four files hold mail, so each adds 25; the companion and the structure file are not
        // counted. The last 100 is reported once more at the end of the run.
        QCOMPARE(run.log.overall, (QList<int>{25, 50, 75, 100, 100}));

        // A second run of the same filter finds the same folders, not the first run's rows.
        writeFixture(tmp.filePath(QStringLiteral("hierarch.pm")),
                     hierarchy({{"2", "1", "ROOT", "", "Main"}, {"1", "0", "F2", "ROOT", "Moved"}}));
        run.importer.messages.clear();
        run.filter.importMails(tmp.path());
        // Index 2 comes after the two new messages. As the first row of an id wins, rows kept from
        // the first run would still give Work/Projects here.
        QCOMPARE(run.importer.messages.at(2).folderPath, QStringLiteral("PegasusMail-Import/Moved"));
    }

    // A stop request ends the file in hand; the later phases start and end at once.
    void stops()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath(QStringLiteral("a.pmm")), pmmFolder("A", "A", {message("1"), message("2")}));
        writeFixture(tmp.filePath(QStringLiteral("b.pmm")), pmmFolder("B", "B", {message("3")}));
        writeFixture(tmp.filePath(QStringLiteral("c.mbx")), "From x\n" + message("4"));
        writeFixture(tmp.filePath(QStringLiteral("c.pmg")), pmgCompanion("C", "C"));
        FilterRun<FilterPMail> run;
        run.importer.onMessage = [&](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter.importMails(tmp.path());
        // One of four messages arrives: the second in a.pmm, the one in b.pmm and the one in c.mbx
        // are not handed over.
        QCOMPARE(run.importer.messages.size(), 1);
        // The line for the .mbx phase is still logged after the stop, though nothing is imported
        // in it.
        QCOMPARE(run.log.infoLines.mid(run.log.infoLines.size() - 3),
                 (QStringList{"Importing 'UNIX' mail folders ('.mbx')...", "Finished importing emails from " + tmp.path(),
                              "Finished import, canceled by user."}));
        Ferry::FilterInfo reset; // a new relay clears the process-wide stop flag
    }

    // No folder structure, a companion missing, damaged and odd files.
    void badDirectory()
    {
        QTemporaryDir tmp;
        writeFixture(tmp.filePath(QStringLiteral("a.pmm")), pmmFolder("Named", "N1", {message("n")}));
        // With no name in its header, the folder is called after its file, here b.
        writeFixture(tmp.filePath(QStringLiteral("b.pmm")), pmmFolder("", "", {message("unnamed")}));
        // Five bytes cannot hold the 128-byte header, so the file is reported and skipped.
        writeFixture(tmp.filePath(QStringLiteral("c.pmm")), "short");
        writeFixture(tmp.filePath(QStringLiteral("lonely.mbx")), "From x\n" + message("lonely"));
        // The FIFO has to be recognised before it is opened, as opening it to read would wait for
        // a writer that never comes.
        QCOMPARE(::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("fifo.cnm"))).constData(), 0600), 0);
        // A name that is not valid text (Latin-1 on a UTF-8 system).
        const QByteArray latin1 = QFile::encodeName(tmp.path()) + "/caf\xe9.cnm";
        // The file is created through the C library with the raw bytes, since a QString path would
        // not carry this name.
        FILE* out = ::fopen(latin1.constData(), "wb");
        QVERIFY(out);
        ::fputs("Subject: latin1\r\n\r\nbody\r\n", out);
        ::fclose(out);

        FilterRun<FilterPMail> run;
        run.filter.importMails(tmp.path());
        ::unlink(latin1.constData()); // QTemporaryDir cannot remove it
        // Copied into a message file, as a path that is not text cannot be handed over.
        QCOMPARE(targetsAndSubjects(run.importer), (QStringList{
                                                       "PegasusMail-Import/New Messages Subject: latin1",
                                                       "PegasusMail-Import/Named Subject: n",
                                                       "PegasusMail-Import/b Subject: unnamed",
                                                       "PegasusMail-Import/lonely Subject: lonely",
                                                   }));
        // A missing structure file is only information. The error list compared next does not
        // contain it.
        QVERIFY(run.log.infoLines.contains(
            QStringLiteral("There is no folder structure file %1/hierarch.pm; folders are named by their own names.").arg(tmp.path())));
        QCOMPARE(run.log.errorLines,
                 (QStringList{QStringLiteral("%1 is not a regular file and was not imported.").arg(tmp.filePath(QStringLiteral("fifo.cnm"))),
                              QStringLiteral("%1 is too short to be a mail folder (5 bytes) and was skipped.").arg(tmp.filePath(QStringLiteral("c.pmm"))),
                              QStringLiteral("The companion file lonely.pmg of %1 is missing; its messages go to the folder PegasusMail-Import/lonely.")
                                  .arg(tmp.filePath(QStringLiteral("lonely.mbx")))}));

        // A structure file that cannot be parsed, and a folder missing from a sound one.
        writeFixture(tmp.filePath(QStringLiteral("hierarch.pm")), "1,0,a,b,c,d\r\n");
        FilterRun<FilterPMail> broken;
        broken.filter.importMails(tmp.path());
        // The damaged files are still in the directory and add errors of their own, so the line is
        // searched for instead of comparing the whole list.
        QVERIFY(broken.log.errorLines.contains(
            QStringLiteral("Cannot parse the folder structure; continuing import without subfolder support.")));
        // The Latin-1 file has been removed by now and the FIFO gives nothing, so the first
        // message comes from a.pmm. It goes to the name in that folder's header.
        QCOMPARE(broken.importer.messages.first().folderPath, QStringLiteral("PegasusMail-Import/Named"));
        writeFixture(tmp.filePath(QStringLiteral("hierarch.pm")), hierarchy(Tree));
        // Tree parses well but has no row for N1. The result is the same folder as without a
        // structure, with an error that names the id and the file.
        FilterRun<FilterPMail> missing;
        missing.filter.importMails(tmp.path());
        QCOMPARE(missing.importer.messages.first().folderPath, QStringLiteral("PegasusMail-Import/Named"));
        QVERIFY(missing.log.errorLines.contains(
            QStringLiteral("The folder N1 of a.pmm is not in the folder structure; its messages go to the folder Named.")));

        FilterRun<FilterPMail> none;
        RecordingDialogs dialogs;
        // Called without a directory, unlike the runs above. No choice is set on the recording
        // dialogs, and the run ends with an alert.
        none.filter.import();
        QCOMPARE(none.log.alerts, QStringList{"No directory selected."});
    }
};

QTEST_GUILESS_MAIN(FilterPMailTest)
#include "tst_filterpmail.moc"
