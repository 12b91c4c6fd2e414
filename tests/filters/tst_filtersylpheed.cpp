// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Core/messagestatus.h>
#include <Ferry/Filters/filterclaws.h>
#include <Ferry/Filters/filtersylpheed.h>

#include "binaryreader.h"
#include "filterrun.h"
#include "markfixture.h"
#include "recordingdialogs.h"
#include "sylpheedmarks_p.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ferry;
using namespace MarkFixture;

namespace {

// The name goes into the subject so that subjectOf() can tell later which file a set of imported
// bytes came from; the two functions have to agree on the "Subject: " prefix.
QByteArray message(const QByteArray& name)
{
    return "Subject: " + name + "\n\nbody of " + name + "\n";
}

QString subjectOf(const QByteArray& bytes)
{
    // The offset 9 is the length of "Subject: ". For "Subject: inbox/1\n" the line feed is at 16,
    // so 16 - 0 - 9 = 7 characters are taken, "inbox/1". Bytes without a subject give a null
    // string, which matches no expected line.
    const int at = bytes.indexOf("Subject: ");
    return at < 0 ? QString() : QString::fromUtf8(bytes.mid(at + 9, bytes.indexOf('\n', at) - at - 9));
}

// "RDPF" letters of a status, for compact comparisons: read, deleted, replied, forwarded.
QString letters(const MessageStatus& s)
{
    // Four places in a fixed order: S for read, T for deleted, R for replied, P for forwarded,
    // with a dash for a state that is not set. "--RP" is thus an unread message that was replied
    // to and forwarded. Keywords do not show here and need a check of their own.
    QString out;
    out += s.isRead() ? QLatin1Char('S') : QLatin1Char('-');
    out += s.isDeleted() ? QLatin1Char('T') : QLatin1Char('-');
    out += s.isReplied() ? QLatin1Char('R') : QLatin1Char('-');
    out += s.isForwarded() ? QLatin1Char('P') : QLatin1Char('-');
    return out;
}

void writeMessages(const QString& dir, const QStringList& names)
{
    for (const QString& name : names) {
        // The subject holds just the last part of the directory and the file name: message 1 in
        // ".../work/2004" gets "2004/1", not "work/2004/1". Expected lists in the tests below rely
        // on this short form.
        writeFixture(dir + QLatin1Char('/') + name, message(QFile::encodeName(dir.section(QLatin1Char('/'), -1) + QLatin1Char('/') + name)));
    }
}

// Sets HOME for one test and puts it back afterwards.
struct HomeOverride {
    // Member initializers run before the constructor body, so the old value is read before
    // qputenv() replaces it. The destructor restores it on early returns too, such as the one a
    // failed QCOMPARE makes.
    QByteArray saved = qgetenv("HOME");
    explicit HomeOverride(const QString& home) { qputenv("HOME", QFile::encodeName(home)); }
    ~HomeOverride() { qputenv("HOME", saved); }
};

} // namespace

// Checks the import of numbered message files, one per message, whose states are kept in a
// separate mark file in the same directory. The first slots call the flag, file name and mark file
// functions directly with byte arrays. The later ones write a mail tree into a temporary
// directory, run a whole import through FilterRun and compare what the recording importer, log and
// dialogs received. Slots ending in _data supply the rows for the slot of the same name, which Qt
// Test runs once per row.
class FilterSylpheedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Read is the state without flags: 0 gives "S---", and New or Unread takes the S away. The
    // other three letters are added by their own bits, independent of the read state, so a deleted
    // message still counts as read.
    void statusFromFlags_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("status");
        QTest::newRow("seen") << quint32(0) << "S---";
        QTest::newRow("new") << quint32(New) << "----";
        QTest::newRow("unread") << quint32(Unread) << "----";
        QTest::newRow("deleted") << quint32(Deleted) << "ST--";
        QTest::newRow("replied") << quint32(Replied) << "S-R-";
        QTest::newRow("forwarded") << quint32(Forwarded) << "S--P";
        // 0x31 joins the bits 0x01, 0x10 and 0x20. In decimal it is 49, the figure that the mark
        // file tables further down expect for message 3.
        QTest::newRow("new replied forwarded") << quint32(0x31) << "--RP";
        QTest::newRow("other bits ignored") << quint32(0x04 | 0x40 | 0x80000000u) << "S---";
        // With all 32 bits set the unread side wins over the default, so the S is gone while the
        // other three letters are there.
        QTest::newRow("everything") << quint32(0xffffffffu) << "-TRP";
        QTest::newRow("marked") << quint32(0x04) << "S---";
    }

    void statusFromFlags()
    {
        QFETCH(quint32, flags);
        QFETCH(QString, status);
        QCOMPARE(letters(statusFromMarkFlags(flags)), status);
        // The marked bit, 0x04, is the only one that makes a keyword.
        const QSet<QByteArray> marked{QByteArrayLiteral("\\Flagged")};
        // letters() has no place for keywords, hence the separate comparison. The rows "other bits
        // ignored", "everything" and "marked" contain 0x04 and must give \Flagged; the remaining
        // rows must give an empty set.
        QCOMPARE(statusFromMarkFlags(flags).keywords(), (flags & 0x04) ? marked : QSet<QByteArray>());
    }

    // A name counts as a message number in its plain decimal form alone; everything else gives -1.
    // The upper limit is 4294967295, the largest quint32, which is the key type of the mark table.
    // The result is a qint64 so that this whole range and -1 both fit. "007" is refused so that it
    // cannot be taken for message 7.
    void messageNumbers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("number");
        QTest::newRow("plain") << "12" << qint64(12);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("leading zeros") << "007" << qint64(-1);
        QTest::newRow("sign") << "+7" << qint64(-1);
        QTest::newRow("suffix") << "7.bak" << qint64(-1);
        QTest::newRow("largest") << "4294967295" << qint64(4294967295LL);
        QTest::newRow("too large") << "4294967296" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }

    void messageNumbers()
    {
        QFETCH(QString, name);
        QFETCH(qint64, number);
        QCOMPARE(mhMessageNumber(name), number);
    }

    // The table a mark file gives, for whole, short, swapped and damaged files.
    void markFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("table"); // "number:flags" sorted by number
        // Message 1 appears twice, first as Unread and then as Replied. The table must hold 1:16,
        // the later flags alone, not a combination of both records.
        const QList<Record> records{{1, Unread}, {2, 0}, {3, 0x31}, {1, Replied}};
        QTest::newRow("whole, last record wins") << markFile(records) << int(MarkFileReport::Kind::Read) << false
                                                 << "1:16 2:0 3:49";
        // Same records and version, but with the bytes of the numbers swapped. The expected table
        // is identical, so the reader has to find the byte order from the file itself.
        QTest::newRow("other byte order") << markFile(records, 2, true) << int(MarkFileReport::Kind::Read) << false
                                          << "1:16 2:0 3:49";
        // 0x00020002 is not 2 in either byte order, since swapped it reads 0x02000200. Such a file
        // is reported as Unknown and none of its records reach the table.
        QTest::newRow("unknown version") << markFile(records, 0x00020002) << int(MarkFileReport::Kind::Unknown)
                                         << false << "";
        // A version without records is a valid, empty mark file, unlike the next two rows, where
        // not even the four bytes of the version are there.
        QTest::newRow("version only") << markFile({}) << int(MarkFileReport::Kind::Read) << false << "";
        QTest::newRow("empty") << QByteArray() << int(MarkFileReport::Kind::TooShort) << false << "";
        // The explicit length keeps the zero byte; without it the literal would end at that byte
        // and the array would hold one byte instead of two.
        QTest::newRow("short version") << QByteArray("\2\0", 2) << int(MarkFileReport::Kind::TooShort) << false
                                       << "";
        // Four bytes of version, eight for the first record and six of the second make 18 bytes.
        // Message 5 is kept with flags 8, the half record of message 6 is dropped, and truncated
        // reports the loss while the kind stays Read.
        QTest::newRow("cut record") << markFile({{5, Deleted}, {6, Unread}}).left(4 + 8 + 6)
                                    << int(MarkFileReport::Kind::Read) << true << "5:8";
    }

    void markFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(bool, truncated);
        QFETCH(QString, table);
        BinaryReader reader(bytes);
        QHash<quint32, quint32> flags;
        const MarkFileReport report = readMarkFile(reader, &flags);
        QCOMPARE(int(report.kind), kind);
        QCOMPARE(report.truncated, truncated);
        QList<quint32> numbers = flags.keys();
        // QHash returns its keys in no fixed order, so they are sorted to make the joined text
        // comparable.
        std::sort(numbers.begin(), numbers.end());
        QStringList got;
        for (quint32 n : numbers) {
            got << QStringLiteral("%1:%2").arg(n).arg(flags.value(n));
        }
        QCOMPARE(got.join(QLatin1Char(' ')), table);
    }

    // Records are kept only for the messages asked for, so a huge mark file cannot
    // fill memory with entries of messages that are not there.
    void markFileKeepsWantedRecordsOnly()
    {
        QList<Record> records;
        for (quint32 n = 1; n <= 1000; ++n) {
            records << Record{n, Unread};
        }
        BinaryReader reader(markFile(records));
        QHash<quint32, quint32> flags;
        // The report counts all 1000 records that were read, while the table takes those the
        // predicate accepts. Number 2000 is accepted too but has no record in the file, and must
        // not produce an entry.
        QCOMPARE(readMarkFile(reader, &flags, [](quint32 n) { return n == 7 || n == 2000; }).records, qint64(1000));
        QCOMPARE(flags.keys(), QList<quint32>{7});
    }

    // A tree: folders and subfolders, mark flags, the program's own files, a file
    // named "007", files lying in the chosen directory and hidden folders.
    void importsTree()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("Mail"));
        // The names cover the ways a file can be treated: plain numbers, a number with leading
        // zeros, a name that is no message (",4"), a name with one of the program's own endings,
        // and a hidden file.
        writeMessages(root + QStringLiteral("/inbox"), {"1", "2", "3", "10", "007", ",4", "x.mh_sequences", ".hidden"});
        // Two records here must have no effect: 7, because the file "007" is not message number 7,
        // and 99, because no such file exists. If 7 were applied, "007" would come out unread
        // instead of "S---".
        writeFixture(root + QStringLiteral("/inbox/.sylpheed_mark"),
                     markFile({{1, Unread}, {2, 0}, {3, 0x31}, {10, Deleted}, {7, Unread}, {99, Unread}}));
        writeFixture(root + QStringLiteral("/inbox/.sylpheed_cache"), "cache");
        writeMessages(root + QStringLiteral("/work/2004"), {"1"});
        writeMessages(root + QStringLiteral("/.trash"), {"1"});
        // A message lying directly in the chosen directory belongs to no folder. It must be
        // missing from the result, as must the one in the hidden .trash.
        writeMessages(root, {"1"});
        QDir().mkpath(root + QStringLiteral("/empty"));

        FilterRun<FilterSylpheed> run;
        run.filter.importMails(root);
        QStringList got;
        for (const auto& m : run.importer.messages) {
            got << m.folderPath + QLatin1Char(' ') + subjectOf(m.bytes) + QLatin1Char(' ') + letters(m.status);
        }
        // Numbered files come first and in numeric order, so 10 follows 3 instead of 1, and "007"
        // comes after them. The folder work/2004 has no mark file, and its message is imported as
        // read.
        QCOMPARE(got, (QStringList{
                          "Sylpheed-Import/inbox inbox/1 ----",
                          "Sylpheed-Import/inbox inbox/2 S---",
                          "Sylpheed-Import/inbox inbox/3 --RP",
                          "Sylpheed-Import/inbox inbox/10 ST--",
                          "Sylpheed-Import/inbox inbox/007 S---",
                          "Sylpheed-Import/work/2004 2004/1 S---",
                      }));
        // Message files are handed over where they lie.
        QCOMPARE(run.importer.messages.first().messageFile, root + QStringLiteral("/inbox/1"));
        const RecordingSink::Log& log = run.log;
        // ",4" is named in the log, but x.mh_sequences is passed over without a line. The folders
        // "empty" and "work" hold no messages of their own and get no "Import folder" line,
        // although they count for the progress.
        QCOMPARE(log.infoLines, (QStringList{"Import folder //inbox...", "Skipped " + root + "/inbox/,4: it is not a message file.",
                                             "Import folder //work/2004...",
                                             "Finished importing emails from " + root}));
        QVERIFY(log.errorLines.isEmpty());
        QVERIFY(log.alerts.isEmpty());
        // Four folders: empty, inbox, work, work/2004 (the hidden one is not counted).
        QCOMPARE(log.overall, (QList<int>{0, 0, 25, 50, 75, 100}));
        QCOMPARE(log.from.first(), QStringLiteral("//inbox"));
        // The label shows the folder path as built; the importer gets it without the empty part.
        QCOMPARE(log.to.first(), QStringLiteral("Sylpheed-Import//inbox"));
        // 7 listed files in inbox (hidden ones not), two of them skipped.
        QCOMPARE(log.current.mid(0, 5), (QList<int>{14, 28, 42, 57, 85}));
        // Five messages from inbox and one from work/2004.
        QCOMPARE(run.info.tally().imported, qint64(6));
    }

    // The folder path is the directory's own path below the mail directory, even
    // where that path holds the mail directory's name again.
    void targetPathBelowMailDirOnly()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("m"));
        // With a temporary directory /tmp/x the mail directory is /tmp/x/m and the message lies in
        // /tmp/x/m/m/tmp/x/m. Removing the text "/tmp/x/m" wherever it occurs would leave just
        // "/m"; only the leading part may go, which leaves "/m/tmp/x/m".
        writeMessages(root + QStringLiteral("/m") + tmp.path() + QStringLiteral("/m"), {"1"});
        FilterRun<FilterSylpheed> run;
        run.filter.importMails(root);
        QCOMPARE(run.importer.folderPaths().last(), QStringLiteral("Sylpheed-Import/m") + tmp.path() + QStringLiteral("/m"));
    }

    void damagedMarkFiles_data()
    {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        // The record says unread, yet the expected status is read: nothing from a file of unknown
        // version is applied, and the message itself is still imported.
        QTest::newRow("unknown version") << markFile({{1, Unread}}, 0x00020002) << "S---"
                                         << "The mark file %1 is damaged or of an unknown version; the messages of "
                                            "this folder are imported as read.";
        QTest::newRow("short") << QByteArray("\2") << "S---"
                               << "The mark file %1 is damaged or of an unknown version; the messages of "
                                  "this folder are imported as read.";
        // Version and two records make 20 bytes; 17 remain. The first record is whole, so message
        // 1 is still unread, and the error speaks of the second one alone.
        QTest::newRow("cut record") << markFile({{1, Unread}, {2, Unread}}).chopped(3) << "----"
                                    << "The mark file %1 ends inside a record; that record was left out.";
        QTest::newRow("other byte order") << markFile({{1, Unread}}, 2, true) << "----" << "";
    }

    void damagedMarkFiles()
    {
        QFETCH(QByteArray, mark);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        writeMessages(tmp.filePath(QStringLiteral("inbox")), {"1"});
        writeFixture(tmp.filePath(QStringLiteral("inbox/.sylpheed_mark")), mark);
        FilterRun<FilterSylpheed> run;
        run.filter.importMails(tmp.path());
        QCOMPARE(run.importer.messages.size(), 1);
        QCOMPARE(letters(run.importer.messages.first().status), status);
        // A row without an error text expects an empty log, not a list holding one empty line.
        QCOMPARE(run.log.errorLines,
                 error.isEmpty() ? QStringList() : QStringList{error.arg(tmp.filePath(QStringLiteral("inbox/.sylpheed_mark")))});
    }

    // Link loops, names that are not UTF-8, FIFOs and the home directory: each named,
    // nothing hangs, the sound messages imported.
    void badTrees()
    {
        QTemporaryDir tmp;
        const QByteArray root = QFile::encodeName(tmp.path());
        writeMessages(tmp.filePath(QStringLiteral("inbox")), {"1"});
        // The link inside inbox points back to the top of the tree. Following it without noticing
        // directories already visited would lead through inbox/loop/inbox/loop without end.
        QVERIFY(QFile::link(tmp.path(), tmp.filePath(QStringLiteral("inbox/loop"))));
        // The byte 0xe9 is an e with acute accent in Latin-1 but no valid UTF-8 on its own. The
        // directory and its files are therefore made with raw bytes and POSIX calls instead of
        // QString paths.
        const QByteArray latin1 = root + "/caf\xe9";
        QVERIFY(QDir().mkpath(QFile::decodeName(root)));
        QCOMPARE(::mkdir(latin1.constData(), 0700), 0);
        {
            const QByteArray msg = latin1 + "/1";
            FILE* out = ::fopen(msg.constData(), "wb");
            QVERIFY(out);
            ::fputs("Subject: latin1\n\nbody\n", out);
            ::fclose(out);
            const QByteArray mark = latin1 + "/.sylpheed_mark";
            out = ::fopen(mark.constData(), "wb");
            const QByteArray marks = markFile({{1, Replied}});
            ::fwrite(marks.constData(), 1, size_t(marks.size()), out);
            ::fclose(out);
        }
        // Opening a FIFO for reading normally blocks until someone writes to it. The name "2"
        // makes it look like a message, so the import has to check the file type before opening
        // it, or this test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("inbox/2"))).constData(), 0600), 0);

        FilterRun<FilterSylpheed> run;
        run.filter.importMails(tmp.path());
        QStringList got;
        for (const auto& m : run.importer.messages) {
            got << m.folderPath + QLatin1Char(' ') + letters(m.status);
        }
        // The Latin-1 name arrives as readable text in the target folder, and the R shows that the
        // mark file in that directory was found and read as well.
        QCOMPARE(got, (QStringList{QStringLiteral("Sylpheed-Import/caf\u00e9 S-R-"), "Sylpheed-Import/inbox S---"}));
        QCOMPARE(run.bytes().first(), QByteArray("Subject: latin1\n\nbody\n"));
        QCOMPARE(run.log.errorLines,
                 QStringList{QStringLiteral("%1 is not a regular file and was not imported.").arg(tmp.filePath(QStringLiteral("inbox/2")))});
        // The loop is reported as information, not as an error, which is why the error list above
        // holds the FIFO alone.
        QVERIFY(run.log.infoLines.contains(
            QStringLiteral("Skipping %1: already imported through another path.").arg(tmp.filePath(QStringLiteral("inbox/loop")))));

        // QTemporaryDir cannot remove a name that is not valid text.
        ::unlink((latin1 + "/1").constData());
        ::unlink((latin1 + "/.sylpheed_mark").constData());
        ::rmdir(latin1.constData());

        // The tree still contains inbox/1, so an empty result here comes from choosing the home
        // directory and not from a lack of messages. The slash added to the path checks that the
        // directory is recognized in that spelling too.
        HomeOverride home(tmp.path());
        FilterRun<FilterSylpheed> homeRun;
        homeRun.filter.importMails(tmp.path() + QLatin1Char('/'));
        QVERIFY(homeRun.importer.messages.isEmpty());
        QCOMPARE(homeRun.log.errorLines, QStringList{"No files found for import."});
        QCOMPARE(homeRun.log.overall, QList<int>{100});

        // An empty path is a different case from a directory without messages: it raises an alert
        // instead of an error line.
        FilterRun<FilterSylpheed> none;
        none.filter.importMails(QString());
        QCOMPARE(none.log.alerts, QStringList{"No directory selected."});
    }

    // A stop request ends the folder in hand and starts no further one.
    void stops()
    {
        QTemporaryDir tmp;
        writeMessages(tmp.filePath(QStringLiteral("a")), {"1", "2"});
        writeMessages(tmp.filePath(QStringLiteral("b")), {"1"});
        FilterRun<FilterSylpheed> run;
        // The stop is requested while the first message is being handed over. Folder a has a
        // second message and b has one more, so a count of 1 proves that the request takes effect
        // inside a folder as well as between folders.
        run.importer.onMessage = [&](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter.importMails(tmp.path());
        QCOMPARE(run.importer.messages.size(), 1);
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("Finished import, canceled by user."));
        Ferry::FilterInfo reset; // a new relay clears the process-wide stop flag
    }

    // The Claws Mail filter: its own mark file and program files, its target folder.
    void clawsMail()
    {
        QTemporaryDir tmp;
        writeMessages(tmp.filePath(QStringLiteral("inbox")), {"1", "2", "x.sylpheed_mark", "y.claws_cache"});
        // The two mark files contradict each other on purpose. Message 1 unread and message 2 read
        // is the result only if .claws_mark is used and .sylpheed_mark is left alone.
        writeFixture(tmp.filePath(QStringLiteral("inbox/.claws_mark")), markFile({{1, Unread}}));
        writeFixture(tmp.filePath(QStringLiteral("inbox/.sylpheed_mark")), markFile({{2, Unread}}));
        FilterRun<FilterClawsMail> run;
        QCOMPARE(run.filter.name(), QStringLiteral("Import Claws-mail Maildirs and Folder Structure"));
        run.filter.importMails(tmp.path());
        QStringList got;
        for (const auto& m : run.importer.messages) {
            got << m.folderPath + QLatin1Char(' ') + subjectOf(m.bytes) + QLatin1Char(' ') + letters(m.status);
        }
        QCOMPARE(got, (QStringList{"ClawsMail-Import/inbox inbox/1 ----", "ClawsMail-Import/inbox inbox/2 S---"}));
        QCOMPARE(run.log.infoLines.first(), QStringLiteral("Import folder //inbox..."));
        // The ending .sylpheed_mark has no meaning for this filter, so the file is reported like
        // any other stray name.
        QCOMPARE(run.log.infoLines.at(1), "Skipped " + tmp.filePath(QStringLiteral("inbox/x.sylpheed_mark")) + ": it is not a message file.");
    }

    // Where the dialog starts, from each program's folder list.
    void folderLists_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("sylpheed"); // "~" stands for the home directory
        QTest::addColumn<QString>("claws");
        // The first mh folder directly below the root element is taken; the imap entry before it,
        // the one nested in it and the later one are not. The second filter puts the home
        // directory and a slash before the path in every case, hence the double slash for an
        // absolute path.
        QTest::newRow("imap then mh") << QByteArray("<?xml version=\"1.0\"?>\n<folderlist>"
                                                    "<folder type=\"imap\" path=\"/imap\"/>"
                                                    "<folder type=\"mh\" path=\"/home/u/Mail\"><folder type=\"mh\" path=\"x\"/></folder>"
                                                    "<folder type=\"mh\" path=\"second\"/></folderlist>")
                                      << "/home/u/Mail" << "~//home/u/Mail";
        QTest::newRow("relative path") << QByteArray("<folderlist><folder type=\"mh\" path=\"Mail\"/></folderlist>")
                                       << "Mail" << "~/Mail";
        // A missing attribute counts as an empty path. One filter then returns an empty string,
        // the other the home directory with its slash, which differs from the empty result for
        // having no mh folder.
        QTest::newRow("no path attribute") << QByteArray("<folderlist><folder type=\"mh\"/></folderlist>") << ""
                                           << "~/";
        // The mh folder sits inside another element, not directly below the root, and so does not
        // count.
        QTest::newRow("nested mh only") << QByteArray("<folderlist><x><folder type=\"mh\" path=\"M\"/></x></folderlist>")
                                        << "" << "";
        // The folder element is never closed. Its path could be read before the parser meets the
        // error, but it must not be used.
        QTest::newRow("parse error") << QByteArray("<folderlist><folder type=\"mh\" path=\"Mail\"></folderlist>") << ""
                                     << "";
        QTest::newRow("binary") << QByteArray("\0\1\2\xff", 4) << "" << "";
    }

    void folderLists()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, sylpheed);
        QFETCH(QString, claws);
        QTemporaryDir home;
        // HOME has to point to the temporary directory before the filters look for their folder
        // lists; otherwise the test would depend on the mail programs of whoever runs it.
        HomeOverride override(home.path());
        writeFixture(home.filePath(QStringLiteral(".sylpheed-2.0/folderlist.xml")), xml);
        writeFixture(home.filePath(QStringLiteral(".claws-mail/folderlist.xml")), xml);
        FilterSylpheed s;
        FilterClawsMail c;
        QCOMPARE(s.localMailDirPath(), sylpheed);
        QCOMPARE(c.localMailDirPath(), QString(claws).replace(QLatin1Char('~'), home.path()));
        QCOMPARE(FilterSylpheed::isMailerFound(), QStringLiteral("Sylpheed"));
        QCOMPARE(FilterClawsMail::isMailerFound(), QStringLiteral("ClawsMail"));

        // The dialog starts there, or in the home directory.
        RecordingDialogs dialogs;
        FilterRun<FilterClawsMail> run;
        run.filter.import();
        QCOMPARE(dialogs.requests.size(), 1);
        // An empty path falls back to the home directory. The row "no path attribute" expects the
        // home directory with a trailing slash instead, as localMailDirPath() returned it.
        QCOMPARE(dialogs.requests.first().dir, claws.isEmpty() ? home.path() : QString(claws).replace(QLatin1Char('~'), home.path()));
        QVERIFY(run.log.alerts.isEmpty()); // a cancelled dialog ends the run silently
    }
};

// Creates a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(FilterSylpheedTest)
#include "tst_filtersylpheed.moc"
