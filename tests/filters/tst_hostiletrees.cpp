// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Trees a hostile user hands over, walked by every filter that walks one.
//
// Symbolic links: a tree may hold a link to anywhere on the computer (~/.ssh, /etc);
// only what lies inside the directory the user chose is imported, unless the user
// asks to follow links out of it. Links inside the source are followed, and a link
// back up the tree is named once.
//
// Depth: a tree deeper than the system's path limit is walked to its bottom.
#include "filterinfo.h"
#include "filterregistry.h"
#include "filterrun.h"
#include "filterthunderbird.h"
#include "oefixture.h"
#include "recordingdialogs.h"
#include "sourcefixture.h"
#include "thebatfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Ferry;

namespace {

// How a filter's source holds a message.
enum class Content {
    Mbox,    // an mbox file of one message
    Message, // a file of one message
    Tbb,     // a message container of The Bat!
    OeMbx,   // an Outlook Express .mbx file
    Emlx,    // an Apple Mail .emlx file
};

QByteArray contentOf(Content kind, const QByteArray& tag)
{
    const QByteArray message = "Subject: " + tag + "\n\nbody of " + tag + "\n";
    switch (kind) {
    case Content::Mbox:
        return SourceFixture::mbox(1, tag);
    case Content::Message:
        return message;
    case Content::Tbb:
        return TheBatFixture::container({message});
    case Content::OeMbx:
        return OeFixture::mbx({message});
    case Content::Emlx:
        return QByteArray::number(message.size()) + '\n' + message
            + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
    }
    return QByteArray();
}

void link(const QString& target, const QString& at)
{
    SourceFixture::symlink(target, at);
}

// Makes `levels` nested directories below `root`, each named by `name`(level), and in
// each a file `file`(level) of `bytes`(level), one directory at a time by its
// descriptor: the whole path is longer than the system takes in one call.
void makeDeepTree(const QString& root, int levels, const std::function<QByteArray(int)>& name,
                  const std::function<QByteArray(int)>& file, const std::function<QByteArray(int)>& bytes)
{
    QDir().mkpath(root);
    int dir = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && dir >= 0; ++level) {
        // A file in a directory of its own ("Messages/1.emlx"): that directory first.
        const QByteArray fileName = file(level);
        if (const qsizetype slash = fileName.indexOf('/'); slash > 0) {
            ::mkdirat(dir, fileName.left(slash).constData(), 0755);
        }
        const int fd = ::openat(dir, fileName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const QByteArray data = bytes(level);
        if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size()) {
            qFatal("cannot write level %d below %s", level, qPrintable(root));
        }
        ::close(fd);
        if (::mkdirat(dir, name(level).constData(), 0755) != 0) {
            qFatal("cannot make level %d below %s", level, qPrintable(root));
        }
        const int next = ::openat(dir, name(level).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    if (dir < 0) {
        qFatal("cannot walk down %s", qPrintable(root));
    }
    ::close(dir);
}

} // namespace

class HostileTreesTest : public QObject
{
    Q_OBJECT

    QStringList mRows;

private Q_SLOTS:
    void linksOfEveryTreeFilter_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("content");
        // Where the filter finds a message file or mailbox, and where a second one
        // (the link to a file) is put.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fileLink");
        // A folder of one message (a directory, and its message file below it), and
        // where the link to a folder is put; empty for filters of one flat directory.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("folderFile");
        QTest::addColumn<QString>("dirLink");
        // Where a link back to the chosen directory is put.
        QTest::addColumn<QString>("loopLink");

        const int mbox = int(Content::Mbox);
        const int message = int(Content::Message);
        mRows.clear();
        auto newRow = [this](const char* id) -> QTestData& {
            mRows << QString::fromLatin1(id);
            return QTest::newRow(id);
        };
        for (const char* id : {"thunderbird", "icedove", "seamonkey", "evolution2"}) {
            newRow(id) << id << mbox << "Inbox"
                              << "Linked"
                              << "Inbox.sbd"
                              << "Work"
                              << "Other.sbd"
                              << "Inbox.sbd/Loop.sbd";
        }
        newRow("evolution1") << "evolution1" << mbox << "A/mbox"
                                    << "L/mbox"
                                    << "B"
                                    << "mbox"
                                    << "C"
                                    << "A/subfolders/Loop";
        for (const char* id : {"maildir", "evolution3", "balsa"}) {
            newRow(id) << id << message << "a/cur/1:2,S"
                              << "a/cur/2:2,S"
                              << ".b"
                              << "cur/3:2,S"
                              << ".c"
                              << "a/loop";
        }
        newRow("plain") << "plain" << message << "a.eml"
                               << "linked.eml" << QString() << QString() << QString() << QString();
        newRow("mailapp") << "mailapp" << mbox << "a/mbox"
                                 << "l/mbox"
                                 << "b"
                                 << "mbox"
                                 << "c"
                                 << "a/loop";
        newRow("opera") << "opera" << mbox << "account1/x.mbs"
                               << "account1/linked.mbs"
                               << "account2"
                               << "y.mbs"
                               << "account3"
                               << "deep/loop";
        for (const char* id : {"sylpheed", "claws"}) {
            newRow(id) << id << message << "inbox/1"
                              << "inbox/2"
                              << "work"
                              << "1"
                              << "other"
                              << "inbox/loop";
        }
        newRow("thebat") << "thebat" << int(Content::Tbb) << "Inbox/messages.tbb"
                                << "Linked/messages.tbb"
                                << "Work"
                                << "messages.tbb"
                                << "Other"
                                << "Inbox/loop";
        newRow("pmail") << "pmail" << message << "a.cnm"
                               << "linked.cnm" << QString() << QString() << QString() << QString();
        newRow("oe") << "oe" << int(Content::OeMbx) << "Inbox.mbx"
                            << "Linked.mbx" << QString() << QString() << QString() << QString();
        newRow("applemail") << "applemail" << int(Content::Emlx) << "A.mbox/Messages/1.emlx"
                                   << "A.mbox/Messages/2.emlx"
                                   << "B.mbox"
                                   << "Messages/3.emlx"
                                   << "C.mbox"
                                   << "A.mbox/loop";
        // A row for every filter that walks a directory.
        QStringList walking;
        for (const FilterRegistry::Entry& e : FilterRegistry::entries()) {
            if (e.source == FilterRegistry::Entry::Source::Directory) {
                walking << e.id;
            }
        }
        QStringList rows = mRows;
        walking.sort();
        rows.sort();
        QCOMPARE(rows, walking);
    }

    // For each tree filter: links out of the source to a file and to a folder are
    // named and skipped, and followed on request; links inside it are followed; a link
    // back up the tree is named once and the walk ends.
    void linksOfEveryTreeFilter()
    {
        QFETCH(QString, id);
        QFETCH(int, content);
        QFETCH(QString, message);
        QFETCH(QString, fileLink);
        QFETCH(QString, folder);
        QFETCH(QString, folderFile);
        QFETCH(QString, dirLink);
        QFETCH(QString, loopLink);
        const Content kind = Content(content);
        const FilterRegistry::Entry* entry = FilterRegistry::find(id);
        QVERIFY(entry);

        enum class Links { Outside, OutsideFollowed, Inside };
        for (const Links mode : {Links::Outside, Links::OutsideFollowed, Links::Inside}) {
            QTemporaryDir tmp;
            const QString src = tmp.filePath(QStringLiteral("source"));
            const QString outside = tmp.filePath(QStringLiteral("elsewhere"));
            writeFixture(src + QLatin1Char('/') + message, contentOf(kind, "own"));
            writeFixture(outside + QStringLiteral("/file"), contentOf(kind, "secret file"));
            int base = 1;
            int secrets = 1;
            if (!folder.isEmpty()) {
                writeFixture(src + QLatin1Char('/') + folder + QLatin1Char('/') + folderFile, contentOf(kind, "folder"));
                writeFixture(outside + QStringLiteral("/folder/") + folderFile, contentOf(kind, "secret folder"));
                ++base;
                ++secrets;
            }
            QDir().mkpath(QFileInfo(src + QLatin1Char('/') + fileLink).absolutePath());
            if (mode == Links::Inside) {
                link(src + QLatin1Char('/') + message, src + QLatin1Char('/') + fileLink);
                if (!folder.isEmpty()) {
                    link(folder, src + QLatin1Char('/') + dirLink);
                }
            } else {
                link(outside + QStringLiteral("/file"), src + QLatin1Char('/') + fileLink);
                if (!folder.isEmpty()) {
                    link(outside + QStringLiteral("/folder"), src + QLatin1Char('/') + dirLink);
                }
            }
            if (!loopLink.isEmpty()) {
                link(src, src + QLatin1Char('/') + loopLink);
            }

            RecordingDialogs dialogs;
            dialogs.answers << QStringList{src};
            RecordingHarness run;
            run.info.setFollowLinks(mode == Links::OutsideFollowed);
            std::unique_ptr<Filter> filter = entry->create();
            run.attach(*filter);
            filter->import();

            const QString context = QStringLiteral("%1, mode %2").arg(id).arg(int(mode));
            const QStringList lines = run.log.infoLines;
            const QStringList outsideLines = lines.filter(QStringLiteral(", outside "));
            int secretsImported = 0;
            for (const QByteArray& bytes : run.bytes()) {
                secretsImported += bytes.contains("secret") ? 1 : 0;
            }
            switch (mode) {
            case Links::Outside: {
                QCOMPARE(secretsImported, 0);
                QStringList wanted{QStringLiteral("Skipping %1: it is a link to %2, outside %3.")
                                       .arg(src + QLatin1Char('/') + fileLink, outside + QStringLiteral("/file"), src)};
                if (!folder.isEmpty()) {
                    wanted << QStringLiteral("Skipping %1: it is a link to %2, outside %3.")
                                  .arg(src + QLatin1Char('/') + dirLink, outside + QStringLiteral("/folder"), src);
                }
                std::sort(wanted.begin(), wanted.end());
                QStringList got = outsideLines;
                std::sort(got.begin(), got.end());
                QVERIFY2(got == wanted, qPrintable(context + QLatin1Char(' ') + lines.join(QLatin1Char('|'))));
                QCOMPARE(run.importer.messages.size(), base);
                break;
            }
            case Links::OutsideFollowed:
                QVERIFY2(outsideLines.isEmpty(), qPrintable(context));
                QCOMPARE(secretsImported, secrets);
                QCOMPARE(run.importer.messages.size(), base + secrets);
                break;
            case Links::Inside: {
                QVERIFY2(outsideLines.isEmpty(), qPrintable(context + QLatin1Char(' ') + lines.join(QLatin1Char('|'))));
                // What a link inside leads to is imported through it, or named as
                // imported already through its other path.
                const int named = int(lines.filter(QStringLiteral("already imported through another path")).size());
                QVERIFY2(run.importer.messages.size() + named >= base + (folder.isEmpty() ? 1 : 2),
                         qPrintable(context + QLatin1Char(' ') + lines.join(QLatin1Char('|'))));
                break;
            }
            }
            if (!loopLink.isEmpty()) {
                QVERIFY2(lines.count(QStringLiteral("Skipping %1: already imported through another path.")
                                         .arg(src + QLatin1Char('/') + loopLink))
                             == 1,
                         qPrintable(context + QLatin1Char(' ') + lines.join(QLatin1Char('|'))));
            }
            QCOMPARE(run.log.errorLines, QStringList());
        }
    }

    void treeDeeperThanThePathLimit_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("thunderbird") << "thunderbird";
        QTest::newRow("applemail") << "applemail";
    }

    // 150 levels of folders with long names: far past the path limit, every level's
    // mailbox lands in its own folder, and nothing is failed. Thunderbird keeps a
    // folder's mailbox beside the directory of its subfolders; Apple Mail keeps a
    // mailbox's messages and its submailboxes in one directory.
    void treeDeeperThanThePathLimit()
    {
        QFETCH(QString, id);
        const bool apple = id == QLatin1String("applemail");
        constexpr int Levels = 150;
        const QByteArray longName = "a-folder-whose-name-takes-up-fifty-bytes-of-path-";
        auto folder = [&](int level) { return longName + QByteArray::number(level); };
        QTemporaryDir tmp;
        const QString src = apple ? tmp.filePath(QStringLiteral("top.mbox")) : tmp.path();
        const auto content = [&](int level) {
            const QByteArray tag = "level " + QByteArray::number(level) + ' ';
            return apple ? contentOf(Content::Emlx, tag) : SourceFixture::mbox(1, tag);
        };
        if (apple) {
            makeDeepTree(
                src, Levels, [&](int level) { return folder(level) + ".mbox"; },
                [](int) { return QByteArray("Messages/1.emlx"); }, content);
        } else {
            makeDeepTree(
                src, Levels, [&](int level) { return folder(level) + ".sbd"; }, folder, content);
        }

        RecordingDialogs dialogs;
        dialogs.answers << QStringList{src};
        RecordingHarness run;
        std::unique_ptr<Filter> filter = FilterRegistry::find(id)->create();
        run.attach(*filter);
        filter->import();
        // QTemporaryDir cannot remove a tree this deep; rm walks it by descriptors.
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tmp.path()}), 0);
        QCOMPARE(run.log.errorLines, QStringList());
        QCOMPARE(run.log.alerts, QStringList());
        QCOMPARE(run.importer.messages.size(), Levels);
        QMap<int, QString> got;
        for (const RecordingImporter::Message& m : std::as_const(run.importer.messages)) {
            const qsizetype at = m.bytes.indexOf("Subject: level ");
            QVERIFY(at >= 0);
            got.insert(m.bytes.mid(at + 15).split(' ').first().toInt(), m.folderPath);
        }
        // Apple Mail's level 0 is the chosen mailbox; each level below it is in the
        // mailbox of the level above.
        QString path = apple ? QStringLiteral("AppleMail-Import/top") : QStringLiteral("Thunderbird-Import");
        for (int level = 0; level < Levels; ++level) {
            if (!apple || level > 0) {
                path += QLatin1Char('/') + QString::fromLatin1(folder(apple ? level - 1 : level));
            }
            QCOMPARE(got.value(level), path);
        }
        QVERIFY(QFile::encodeName(path).size() > PATH_MAX - 2 * longName.size());
        QCOMPARE(run.info.tally().failedSources, 0);
    }

    // Below a thousand levels a folder is no longer walked: named once, counted as a
    // source that could not be read, and everything above it imported.
    void treeDeeperThanAnyMailProgramNests()
    {
        constexpr int Levels = 1003;
        QTemporaryDir tmp;
        makeDeepTree(
            tmp.path(), Levels, [](int) { return QByteArray("d.sbd"); }, [](int) { return QByteArray("d"); },
            [](int level) { return SourceFixture::mbox(1, "level " + QByteArray::number(level)); });
        FilterRun<FilterThunderbird> run;
        run.filter.importMails(tmp.path());
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tmp.path()}), 0);
        QCOMPARE(run.log.errorLines.size(), 1);
        QVERIFY2(run.log.errorLines.first().startsWith(QStringLiteral("Unable to read folder %1/d.sbd").arg(tmp.path())),
                 qPrintable(run.log.errorLines.first()));
        QCOMPARE(run.info.tally().failedSources, 1);
        QCOMPARE(run.importer.messages.size(), 1001);
    }
};

QTEST_GUILESS_MAIN(HostileTreesTest)
#include "tst_hostiletrees.moc"
