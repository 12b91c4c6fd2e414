// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Core/messagestatus.h>
#include <Ferry/Filters/filterarchive.h>

#include "archivewriter.h"
#include "filterrun.h"
#include "recordingsink.h"

#include <tarnarchive.h>

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;

namespace {

// More than a folder's keywords file or long-name file ever holds.
constexpr qsizetype MaxSmallFile = 64 * 1024;

QByteArray message(const QByteArray& subject)
{
    return "Subject: " + subject + "\nMessage-ID: <" + subject + "@test>\n\nbody\n";
}

// Takes archive entries the way the store importer does: a duplicate (by Message-ID,
// when the run asks for it) lowers `total`, a stored entry raises `imported`.
class ArchiveImporter : public FilterImporterBase
{
public:
    struct Entry {
        QString folderPath;
        QByteArray bytes;
        MessageStatus status;
    };
    using FilterImporterBase::FilterImporterBase;

    bool importMessage(const TarnArchiveFile* file, const QString& folderPath, const MessageStatus& status,
                       int& total, int& imported) override
    {
        const QByteArray bytes = file->data();
        if (mInfo->removeDupMessage()) {
            const qsizetype at = bytes.indexOf("Message-ID: ");
            const QByteArray id = at < 0 ? QByteArray() : bytes.mid(at, bytes.indexOf('\n', at) - at);
            if (!id.isEmpty() && ids.contains(id)) {
                --total;
                return true;
            }
            ids.insert(id);
        }
        if (refuse || (!refuseSubject.isEmpty() && bytes.contains("Subject: " + refuseSubject + "\n"))) {
            return false;
        }
        entries.append(Entry{folderPath, bytes, status});
        ++imported;
        if (onEntry) {
            onEntry();
        }
        return true;
    }
    QString topLevelFolder() const override { return QStringLiteral("Local"); }

    QList<Entry> entries;
    QSet<QByteArray> ids;
    bool refuse = false;
    // Refuses only the entry with this subject.
    QByteArray refuseSubject;
    std::function<void()> onEntry;

    QStringList folderPaths() const
    {
        QStringList out;
        for (const Entry& e : entries) {
            out << e.folderPath;
        }
        return out;
    }
};

struct ArchiveRun {
    RecordingSink::Log log;
    FilterInfo info;
    ArchiveImporter importer{&info};
    FilterSkiffArchive filter;

    ArchiveRun()
    {
        // Each run begins unstopped, whatever the test before it asked for.
        FilterInfo::resetStopFlag();
        info.setFilterInfoGui(new RecordingSink(&log));
        filter.setFilterImporter(&importer);
        filter.setFilterInfo(&info);
    }
};

using Members = QList<ArchiveMember>;

// The error lines of a walk that the store stopped at `entry` of `zip`, `left` messages before its end.
QStringList refusedLines(const QString& zip, const QString& entry, int left)
{
    return {QStringLiteral("Could not import %1 in %2").arg(entry, zip),
            left == 1 ? QStringLiteral("The import of %1 stopped at the message the store refused: 1 more message was "
                                       "not imported.")
                            .arg(zip)
                      : QStringLiteral("The import of %1 stopped at the message the store refused: %2 more messages "
                                       "were not imported.")
                            .arg(zip)
                            .arg(left)};
}

} // namespace

class FilterArchiveTest : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

    QString write(const QString& name, const char* format, const char* filter, const Members& members)
    {
        const QString path = mDir.filePath(name);
        if (!writeArchive(path, format, filter, members)) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

private Q_SLOTS:
    void layout_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("filter");
        QTest::newRow("zip") << "zip" << "";
        QTest::newRow("tar") << "pax" << "";
        QTest::newRow("tar.gz") << "pax" << "gzip";
        QTest::newRow("tar.bz2") << "pax" << "bzip2";
        QTest::newRow("tar.xz") << "pax" << "xz";
    }

    // Folders, containers of subfolders, cur/ and new/ messages with their state; tmp/,
    // loose files and hidden files are not messages, but every file counts in the total.
    void layout()
    {
        QFETCH(QString, format);
        QFETCH(QString, filter);
        const Members members{
            {"inbox/cur/1:2,S", message("one")},
            {"inbox/cur/2:2,FR", message("two")},
            {"inbox/new/3", message("three")},
            {"inbox/tmp/4", message("partial")},
            {"inbox/cur/.hidden", message("hidden")},
            {".inbox.directory/work/cur/5", message("five")},
            {".Inbox.DIRECTORY/x/cur/6", message("six")},
            {"loose", message("loose")},
            {".hiddendir/cur/7", message("seven")},
        };
        const QString ending = format == QLatin1String("zip") ? ".zip"
            : filter.isEmpty()                                 ? ".tar"
            : filter == QLatin1String("gzip")                  ? ".tar.gz"
            : filter == QLatin1String("bzip2")                 ? ".tar.bz2"
                                                               : ".tar.xz";
        const QString path = write("layout" + ending, format.toLatin1().constData(), filter.toLatin1().constData(), members);
        ArchiveRun run;
        run.filter.importMails(path);

        QCOMPARE(run.importer.folderPaths(),
                 (QStringList{"inbox", "inbox", "inbox", "inbox/work", "Inbox/x", "hiddendir"}));
        QCOMPARE(run.importer.entries.at(0).bytes, message("one"));
        QVERIFY(run.importer.entries.at(0).status.isRead());
        QVERIFY(run.importer.entries.at(1).status.isReplied());
        QCOMPARE(run.importer.entries.at(1).status.keywords(), QSet<QByteArray>{"\\Flagged"});
        QVERIFY(run.log.errorLines.isEmpty());
        QVERIFY(run.log.alerts.isEmpty());
        const QStringList& info = run.log.infoLines;
        QCOMPARE(info.first(), QStringLiteral("Counting files in archive..."));
        QCOMPARE(info.at(info.size() - 2),
                 QStringLiteral("Importing the archive file '%1' into the folder 'Local' succeeded.").arg(path));
        QCOMPARE(info.last(), QStringLiteral("6 messages were imported."));
        QVERIFY(info.contains(QStringLiteral("Importing folder '/inbox/work'...")));
        QCOMPARE(run.log.overall.last(), 100);
        QCOMPARE(run.info.tally().imported, 6);
    }

    void refusedByName()
    {
        const QString zip = write("x.dat", "zip", "", {{"inbox/cur/1", message("one")}});
        ArchiveRun run;
        run.filter.importMails(zip);
        QCOMPARE(run.log.alerts, QStringList{QStringLiteral("The file '%1' does not appear to be a valid archive.").arg(zip)});
        run.filter.importMails(QString());
        QCOMPARE(run.log.alerts.last(), QStringLiteral("No archive selected."));
        const QString notTar = mDir.filePath(QStringLiteral("random.tar"));
        writeFixture(notTar, QByteArray(4096, 'x'));
        run.filter.importMails(notTar);
        QCOMPARE(run.log.alerts.last(), QStringLiteral("Unable to open archive file '%1'").arg(notTar));
        QVERIFY(run.importer.entries.isEmpty());
    }

    // A folder's bookkeeping files far larger than any such file is: named and not
    // read, and the messages still imported.
    void oversizedBookkeepingFiles()
    {
        const QByteArray huge(MaxSmallFile, 'x');
        const QString zip = write("bookkeeping.zip", "zip", "",
                                  {{"inbox/dovecot-keywords", "0 $Work\n" + huge}, {"inbox/cur/1:2,Sa", message("one")}});
        ArchiveRun run;
        run.filter.importMails(zip);
        QCOMPARE(run.importer.folderPaths(), QStringList{"inbox"});
        // The letter stays, unnamed, as when the file is missing.
        QCOMPARE(run.importer.entries.first().status.keywords(), QSet<QByteArray>{"$Maildir-a"});
        QVERIFY(run.log.errorLines.isEmpty());
        QVERIFY2(run.log.infoLines.contains(
                     QStringLiteral("Skipped /inbox/dovecot-keywords in %1: it is too large for a folder's keywords file.")
                         .arg(zip)),
                 qPrintable(run.log.infoLines.join(QLatin1Char('|'))));
    }

    // Names that climb out or are absolute, links and devices: each named with the
    // archive in an error line and left out; the sound entries are imported.
    void untrustedEntries()
    {
        const QString tar = write("hostile.tar", "pax", "",
                                  {{"../evil/cur/1", message("evil")},
                                   {"/abs/cur/2", message("abs")},
                                   {"inbox/cur/link", {}, ArchiveMember::Symlink, "/etc/passwd"},
                                   {"inbox/cur/dev", {}, ArchiveMember::Device},
                                   {"inbox/cur/ok", message("ok")},
                                   {"inbox/cur/a/../../../x", message("climb")}});
        ArchiveRun run;
        run.filter.importMails(tar);
        QCOMPARE(run.importer.folderPaths(), QStringList{"inbox"});
        QCOMPARE(run.importer.entries.first().bytes, message("ok"));
        const QStringList& errors = run.log.errorLines;
        QCOMPARE(errors.size(), 5);
        for (const char* entry : {"../evil/cur/1", "/abs/cur/2", "inbox/cur/link", "inbox/cur/dev", "inbox/cur/a/../../../x"}) {
            QCOMPARE(errors.filter(QStringLiteral("Skipped %1 in %2: ").arg(QLatin1String(entry), tar)).size(), 1);
        }
        QCOMPARE(run.info.tally().failedSources, 5);
    }

    // A damaged or truncated archive: the entries before the damage are imported, and
    // an error line says the archive could not be read to its end.
    void damagedArchives_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("cut");
        QTest::newRow("truncated tar.gz") << "cut.tar.gz" << "pax" << "gzip" << 0;
        QTest::newRow("truncated tar") << "cut.tar" << "pax" << "" << 0;
        QTest::newRow("zip without its end") << "cut.zip" << "zip" << "" << 0;
        QTest::newRow("zip with a wrong central directory") << "cd.zip" << "zip" << "" << 1;
    }

    void damagedArchives()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QString, filter);
        QFETCH(int, cut);
        Members members;
        QByteArray noise;
        for (int i = 0; i < 40; ++i) {
            noise.append(char((i * 7919) >> 3));
        }
        for (int i = 0; i < 200; ++i) {
            members.append({"inbox/cur/" + QByteArray::number(i), message("m" + QByteArray::number(i)) + noise.repeated(200)});
        }
        const QString path = write(name, format.toLatin1().constData(), filter.toLatin1().constData(), members);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        if (cut == 0) {
            bytes.truncate(bytes.size() / 2);
        } else {
            // Central directory entries that point at the wrong local headers.
            const qsizetype cd = bytes.indexOf("PK\x01\x02");
            for (qsizetype at = cd; at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
                bytes[at + 42] = char(bytes[at + 42] ^ 0x5a);
                bytes[at + 43] = char(bytes[at + 43] ^ 0x11);
            }
        }
        QVERIFY(f.resize(0) && f.seek(0) && f.write(bytes) == bytes.size());
        f.close();

        ArchiveRun run;
        run.filter.importMails(path);
        // Whatever is imported is sound, and what is lost is reported, naming the archive.
        for (const auto& e : std::as_const(run.importer.entries)) {
            const QByteArray subject = e.bytes.mid(9, e.bytes.indexOf('\n') - 9);
            QCOMPARE(e.bytes, message(subject) + noise.repeated(200));
        }
        QVERIFY(run.importer.entries.size() < 200 || cut == 1);
        if (run.importer.entries.size() < 200) {
            QVERIFY(!(run.log.errorLines + run.log.alerts).filter(path).isEmpty());
        }
        if (cut == 1) {
            QCOMPARE(run.importer.entries.size(), 200); // read by the local headers
        } else {
            QVERIFY(run.importer.entries.size() > 10);
            QCOMPARE(run.log.errorLines.filter(QStringLiteral("could not be read to its end")).size(), 1);
        }
    }

    void duplicatesLowerTheTotal()
    {
        const QString zip = write("dups.zip", "zip", "",
                                  {{"a/cur/1", message("same")}, {"a/cur/2", message("same")}, {"a/cur/3", message("other")}});
        ArchiveRun run;
        run.info.setRemoveDupMessage(true);
        run.filter.importMails(zip);
        QCOMPARE(run.importer.entries.size(), 2);
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("2 messages were imported."));
        QCOMPARE(run.info.tally().duplicates, 1);
        // Three files, one a duplicate: the last progress before the end is 1 of 2.
        QCOMPARE(run.log.overall.at(run.log.overall.size() - 2), 50);
        QCOMPARE(run.log.current.at(run.log.current.size() - 2), 100);

        run.importer.ids.clear();
        run.filter.importMails(zip);
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("2 messages were imported."));
    }

    void refusalOrStopEndsTheWalk()
    {
        const QString zip = write("stop.zip", "zip", "", {{"a/cur/1", message("1")}, {"b/cur/2", message("2")}});
        ArchiveRun refused;
        refused.importer.refuse = true;
        refused.filter.importMails(zip);
        QCOMPARE(refused.log.infoLines.last(), QStringLiteral("Importing the archive failed."));
        // The refused entry is named; the one the walk did not reach is counted.
        QCOMPARE(refused.log.errorLines, refusedLines(zip, QStringLiteral("/a/cur/1"), 1));
        QCOMPARE(refused.info.tally().failed, 2);

        ArchiveRun stopped;
        stopped.importer.onEntry = [&stopped] { stopped.info.terminateASAP(); };
        stopped.filter.importMails(zip);
        QCOMPARE(stopped.importer.entries.size(), 1);
        QCOMPARE(stopped.log.infoLines.last(), QStringLiteral("Finished import, canceled by user."));
        // A stop leaves the rest of the archive alone without counting it as failed.
        QVERIFY(stopped.log.errorLines.isEmpty());
        QCOMPARE(stopped.info.tally().failed, 0);
    }

    // Four entries, the second refused by the store: the first is imported, the second
    // named, the two the walk never reached counted in one line; none goes missing.
    void refusalNamesAndCountsTheRest()
    {
        const QString zip = write("refused.zip", "zip", "",
                                  {{"a/cur/1", message("1")},
                                   {"a/cur/2", message("2")},
                                   {"b/cur/3", message("3")},
                                   {".b.directory/c/cur/4", message("4")},
                                   {"b/cur/.hidden", message("hidden")}});
        ArchiveRun run;
        run.importer.refuseSubject = "2";
        run.filter.importMails(zip);
        QCOMPARE(run.importer.entries.size(), 1);
        QCOMPARE(run.importer.entries.first().bytes, message("1"));
        QCOMPARE(run.log.errorLines, refusedLines(zip, QStringLiteral("/a/cur/2"), 2));
        QCOMPARE(run.info.tally().imported, 1);
        QCOMPARE(run.info.tally().failed, 3);
        QCOMPARE(run.log.infoLines.last(), QStringLiteral("Importing the archive failed."));
        // Nothing after the refusal is announced as if it were imported.
        QVERIFY(!run.log.infoLines.contains(QStringLiteral("Importing folder '/b'...")));
    }
};

QTEST_GUILESS_MAIN(FilterArchiveTest)
#include "tst_filterarchive.moc"
