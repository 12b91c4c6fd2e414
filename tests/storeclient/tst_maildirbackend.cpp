// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "collectionfetchjob.h"
#include "faultinjection.h"
#include "itemcreatejob.h"
#include "itemfetchjob.h"
#include "maildirbackend.h"
#include "messageflags.h"
#include "registry.h"
#include "tarnmimemessage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Cellar;
namespace Flags = MessageFlags;

namespace {

TarnMime::Message::Ptr message(const QByteArray& bytes)
{
    auto m = std::make_shared<TarnMime::Message>();
    m->setContent(bytes);
    m->parse();
    return m;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString hostileLongName()
{
    return QString(300, QLatin1Char('x'));
}

} // namespace

class TestMaildirBackend : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void openCreatesRootMaildir();
    void openRefusesFileAndUnwritableRoot();
    void layoutOfNestedFolders();
    void otherLayoutsOfNestedFolders_data();
    void otherLayoutsOfNestedFolders();
    void layoutIsKeptAndAnotherRefused();
    void folderNamesComeBackExactly_data();
    void folderNamesComeBackExactly();
    void takenNameGetsAnotherSpelling();
    void folderMadeMeanwhileIsReused();
    void flagsInFileNameAndFlagsFile_data();
    void flagsInFileNameAndFlagsFile();
    void failedWriteLeavesNothingVisible();
    void tornFlagsLineIsSkippedAndTakenBack();
    void linksOnlyItsOwnMessageFiles_data();
    void linksOnlyItsOwnMessageFiles();
    void scratchDirectoriesOfEndedRunsAreRemoved();
    void readsBackThroughJobsHeadersOnly();
    void pythonMailboxReadsEveryFolder();
    void datedAndKeywordLetters();

private:
    Collection create(const Collection& parent, const QString& name);
    // The items of the root's first child as another backend reads them, from the disk alone.
    QList<Item> readBack();
    Item store(const Collection& c, const QByteArray& bytes, const QSet<QByteArray>& flags = {});

    std::unique_ptr<QTemporaryDir> mTemp;
    QString mRoot;
    std::shared_ptr<MaildirBackend> mStore;
};

void TestMaildirBackend::init()
{
    mTemp = std::make_unique<QTemporaryDir>();
    mRoot = mTemp->filePath(QStringLiteral("Mail"));
    mStore = std::make_shared<MaildirBackend>(mRoot);
    QString error;
    QVERIFY2(mStore->open(&error), qPrintable(error));
    setBackend(mStore);
}

void TestMaildirBackend::cleanup()
{
    setBackend(nullptr);
    mStore.reset();
    mTemp.reset();
}

Collection TestMaildirBackend::create(const Collection& parent, const QString& name)
{
    Collection c;
    QString error;
    if (!mStore->createChild(parent, name, &c, &error)) {
        qWarning() << "create" << name << "failed:" << error;
    }
    return c;
}

QList<Item> TestMaildirBackend::readBack()
{
    QString error;
    MaildirBackend again(mRoot);
    QList<Collection> children;
    QList<Item> items;
    if (!again.open(&error) || !again.listChildren(again.rootCollection(), &children, &error) || children.isEmpty()
        || !again.listItems(children.first(), false, {}, &items, &error)) {
        qWarning() << "reading the store back failed:" << error;
    }
    return items;
}

Item TestMaildirBackend::store(const Collection& c, const QByteArray& bytes, const QSet<QByteArray>& flags)
{
    Item item;
    item.setMimeType(QStringLiteral("message/rfc822"));
    item.setFlags(flags);
    item.setPayload(message(bytes));
    ItemCreateJob job(item, c);
    job.setAutoDelete(false);
    if (!job.exec()) {
        qWarning() << "store failed:" << job.errorString();
    }
    return job.item();
}

void TestMaildirBackend::openCreatesRootMaildir()
{
    QCOMPARE(entries(mRoot), (QStringList{QStringLiteral(".ferry-layout"), QStringLiteral("cur"), QStringLiteral("new"),
                                          QStringLiteral("tmp")}));
    QCOMPARE(mStore->layout(), MaildirFormat::Layout::Skiff);
    QVERIFY(mStore->rootCollection().isValid());
    QCOMPARE(mStore->rootCollection().name(), QStringLiteral("Mail"));
    QCOMPARE(mStore->pathOf(mStore->rootCollection()), QDir(mRoot).absolutePath());
    QCOMPARE(mStore->itemCount(mStore->rootCollection()), 0);
    QString error;
    QVERIFY(mStore->sync(&error));
}

void TestMaildirBackend::openRefusesFileAndUnwritableRoot()
{
    const QString file = mTemp->filePath(QStringLiteral("plain"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    MaildirBackend onFile(file);
    QString error;
    QVERIFY(!onFile.open(&error));
    QVERIFY2(error.contains(file), qPrintable(error));

    // A store below a directory the user may not write to.
    QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
    const QString locked = mTemp->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(locked));
    FaultInjection readOnlyParent(locked, "mkdir", EACCES);
    MaildirBackend readOnly(locked + QStringLiteral("/store"));
    QVERIFY(!readOnly.open(&error));
    QVERIFY2(error.contains(locked), qPrintable(error));
}

void TestMaildirBackend::layoutOfNestedFolders()
{
    const Collection a = create(mStore->rootCollection(), QStringLiteral("A"));
    const Collection b = create(a, QStringLiteral("B"));
    const Collection c = create(b, QStringLiteral("C"));
    QCOMPARE(mStore->pathOf(a), mRoot + QStringLiteral("/A"));
    QCOMPARE(mStore->pathOf(b), mRoot + QStringLiteral("/.A.directory/B"));
    QCOMPARE(mStore->pathOf(c), mRoot + QStringLiteral("/.A.directory/.B.directory/C"));
    for (const Collection& folder : {a, b, c}) {
        QCOMPARE(entries(mStore->pathOf(folder)),
                 (QStringList{QStringLiteral("cur"), QStringLiteral("new"), QStringLiteral("tmp")}));
    }
    QCOMPARE(c.parentCollection(), b);
    QCOMPARE(mStore->statistics().collectionsCreated, 3);

    store(b, "Subject: x\n\nbody\n", {Flags::Seen, Flags::Answered});
    const QStringList cur = entries(mStore->pathOf(b) + QStringLiteral("/cur"));
    QCOMPARE(cur.size(), 1);
    QVERIFY2(cur.first().endsWith(QStringLiteral(":2,RS")), qPrintable(cur.first()));
    QVERIFY(entries(mStore->pathOf(b) + QStringLiteral("/tmp")).isEmpty());
    QCOMPARE(mStore->itemCount(b), 1);
    QCOMPARE(mStore->statistics().collectionsWritten, QSet<Collection::Id>{b.id()});
}

void TestMaildirBackend::otherLayoutsOfNestedFolders_data()
{
    QTest::addColumn<MaildirFormat::Layout>("layout");
    QTest::addColumn<QStringList>("paths"); // of A, B inside A, and "x.y" inside B, below the root
    QTest::newRow("maildir++") << MaildirFormat::Layout::MaildirPlusPlus
                               << QStringList{QStringLiteral(".A"), QStringLiteral(".A.B"), QStringLiteral(".A.B.x\\2ey")};
    QTest::newRow("fs") << MaildirFormat::Layout::Fs
                        << QStringList{QStringLiteral("A"), QStringLiteral("A/B"), QStringLiteral("A/B/x.y")};
}

// Each layout puts the folders where the servers and mail programs look, and a store
// opened again finds them there, with their names.
void TestMaildirBackend::otherLayoutsOfNestedFolders()
{
    QFETCH(MaildirFormat::Layout, layout);
    QFETCH(QStringList, paths);
    const QString root = mTemp->filePath(QStringLiteral("Other"));
    {
        MaildirBackend store(root, layout);
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        QCOMPARE(store.layout(), layout);
        Collection a, b, c;
        QVERIFY(store.createChild(store.rootCollection(), QStringLiteral("A"), &a, &error));
        QVERIFY(store.createChild(a, QStringLiteral("B"), &b, &error));
        QVERIFY(store.createChild(b, QStringLiteral("x.y"), &c, &error));
        const QList<Collection> folders{a, b, c};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(store.pathOf(folders.at(i)), root + QLatin1Char('/') + paths.at(i));
            QVERIFY(QFileInfo(root + QLatin1Char('/') + paths.at(i) + QStringLiteral("/cur")).isDir());
        }
        QCOMPARE(QFileInfo::exists(store.pathOf(a) + QStringLiteral("/maildirfolder")),
                 layout == MaildirFormat::Layout::MaildirPlusPlus);
        QCOMPARE(store.hasServerEscapes(), layout == MaildirFormat::Layout::MaildirPlusPlus);
        QVERIFY(store.sync(&error));
    }
    MaildirBackend again(root);
    QString error;
    QVERIFY2(again.open(&error), qPrintable(error));
    QCOMPARE(again.layout(), layout);
    QStringList names;
    QList<Collection> level{again.rootCollection()};
    while (!level.isEmpty()) {
        QList<Collection> children;
        QVERIFY(again.listChildren(level.takeFirst(), &children, &error));
        for (const Collection& child : std::as_const(children)) {
            names << child.name();
        }
        level << children;
    }
    QCOMPARE(names, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x.y")}));
}

// The layout a store was made with holds for every later run; another is refused with
// the reason, unless the store holds nothing yet. A store of before the layouts were
// noted is taken for what its folders show.
void TestMaildirBackend::layoutIsKeptAndAnotherRefused()
{
    using L = MaildirFormat::Layout;
    const QString root = mTemp->filePath(QStringLiteral("Kept"));
    QString error;
    {
        MaildirBackend empty(root, L::Fs);
        QVERIFY(empty.open(&error));
    }
    MaildirBackend fs(root, L::MaildirPlusPlus);
    QVERIFY2(fs.open(&error), qPrintable(error)); // still empty: it may change
    QCOMPARE(fs.layout(), L::MaildirPlusPlus);
    Collection folder;
    QVERIFY(fs.createChild(fs.rootCollection(), QStringLiteral("Inbox"), &folder, &error));

    MaildirBackend other(root, L::Fs);
    QVERIFY(!other.open(&error));
    QVERIFY2(error.contains(root) && error.contains(QLatin1String("maildir++ layout"))
                 && error.contains(QLatin1String("fs layout")),
             qPrintable(error));
    MaildirBackend asItIs(root);
    QVERIFY(asItIs.open(&error));
    QCOMPARE(asItIs.layout(), L::MaildirPlusPlus);

    // Before the layout file: the old store's containers say what it is.
    QVERIFY(QDir().mkpath(mRoot + QStringLiteral("/.A.directory/B/cur")));
    QVERIFY(QFile::remove(mRoot + QStringLiteral("/.ferry-layout")));
    MaildirBackend old(mRoot, L::MaildirPlusPlus);
    QVERIFY(!old.open(&error));
    QVERIFY2(error.contains(QLatin1String("skiff layout")), qPrintable(error));

    // A layout file of a later version is not guessed at.
    QFile later(root + QStringLiteral("/.ferry-layout"));
    QVERIFY(later.open(QIODevice::WriteOnly | QIODevice::Truncate));
    later.write("mbox\n");
    later.close();
    MaildirBackend unknown(root);
    QVERIFY(!unknown.open(&error));
    QVERIFY2(error.contains(QLatin1String("mbox")), qPrintable(error));
}

void TestMaildirBackend::folderNamesComeBackExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("Inbox");
    QTest::newRow("non-ascii") << QStringLiteral("Entw\u00fcrfe \u65e5\u672c \U0001F600");
    QTest::newRow("leading dot") << QStringLiteral(".hidden");
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("cur") << QStringLiteral("cur");
    QTest::newRow("tmp") << QStringLiteral("tmp");
    QTest::newRow("slash") << QStringLiteral("../../etc/passwd");
    QTest::newRow("percent and escapes") << QStringLiteral("100% %2E%~abc");
    QTest::newRow("control characters") << QStringLiteral("tab\there\nnewline");
    QTest::newRow("like a children dir") << QStringLiteral("x.directory");
    QTest::newRow("too long") << hostileLongName();
    QTest::newRow("too long, multibyte") << QString(200, QChar(0x00e9));
}

void TestMaildirBackend::folderNamesComeBackExactly()
{
    QFETCH(QString, name);
    const Collection parent = create(mStore->rootCollection(), QStringLiteral("Parent"));
    const Collection top = create(mStore->rootCollection(), name);
    const Collection below = create(parent, name);
    QVERIFY(top.isValid());
    QVERIFY(below.isValid());
    QCOMPARE(top.name(), name);
    // A child of the hostile folder must still work, beside it in ".<name>.directory".
    const Collection grandchild = create(top, QStringLiteral("child"));
    QVERIFY(grandchild.isValid());

    const QString root = QDir(mRoot).canonicalPath() + QLatin1Char('/');
    for (const Collection& c : {top, below, grandchild}) {
        const QFileInfo info(mStore->pathOf(c));
        QVERIFY2(info.isDir(), qPrintable(info.filePath()));
        QVERIFY2(info.canonicalFilePath().startsWith(root), qPrintable(info.canonicalFilePath()));
        QVERIFY(!info.fileName().startsWith(QLatin1Char('.')));
        QVERIFY(info.fileName().toUtf8().size() <= 244);
    }
    // Nothing was made outside the root.
    QCOMPARE(entries(mTemp->path()), QStringList{QStringLiteral("Mail")});
    // The root's own maildir is untouched by a folder named like its parts.
    QCOMPARE(mStore->itemCount(mStore->rootCollection()), 0);

    // A fresh backend on the same directory reads the names back.
    MaildirBackend again(mRoot);
    QString error;
    QVERIFY(again.open(&error));
    QList<Collection> children;
    QVERIFY(again.listChildren(again.rootCollection(), &children, &error));
    QStringList names;
    Collection againParent;
    Collection againTop;
    for (const Collection& c : std::as_const(children)) {
        names << c.name();
        if (c.name() == QLatin1String("Parent")) {
            againParent = c;
        } else if (c.name() == name) {
            againTop = c;
        }
    }
    names.sort();
    QStringList expected{QStringLiteral("Parent"), name};
    expected.sort();
    QCOMPARE(names, expected);
    QVERIFY(again.listChildren(againParent, &children, &error));
    QCOMPARE(children.size(), 1);
    QCOMPARE(children.first().name(), name);
    QVERIFY(again.listChildren(againTop, &children, &error));
    QCOMPARE(children.size(), 1);
    QCOMPARE(children.first().name(), QStringLiteral("child"));
}

void TestMaildirBackend::takenNameGetsAnotherSpelling()
{
    // A stray file where the folder would go: the folder gets another spelling of its name.
    QFile stray(mRoot + QStringLiteral("/Inbox"));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    const Collection inbox = create(mStore->rootCollection(), QStringLiteral("Inbox"));
    QVERIFY(inbox.isValid());
    QVERIFY(mStore->pathOf(inbox) != stray.fileName());
    QList<Collection> children;
    QString error;
    QVERIFY(mStore->listChildren(mStore->rootCollection(), &children, &error));
    QCOMPARE(children.size(), 1);
    QCOMPARE(children.first().name(), QStringLiteral("Inbox"));
}

void TestMaildirBackend::folderMadeMeanwhileIsReused()
{
    MaildirBackend other(mRoot);
    QString error;
    QVERIFY(other.open(&error));
    Collection theirs;
    QVERIFY(other.createChild(other.rootCollection(), QStringLiteral("Inbox"), &theirs, &error));
    const Collection ours = create(mStore->rootCollection(), QStringLiteral("Inbox"));
    QCOMPARE(mStore->pathOf(ours), other.pathOf(theirs));
    QCOMPARE(mStore->statistics().collectionsCreated, 0);
}

void TestMaildirBackend::flagsInFileNameAndFlagsFile_data()
{
    QTest::addColumn<QSet<QByteArray>>("flags");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<bool>("inFlagsFile");
    QTest::newRow("none") << QSet<QByteArray>{} << QString() << false;
    QTest::newRow("read") << QSet<QByteArray>{Flags::Seen} << QStringLiteral("S") << false;
    QTest::newRow("replied") << QSet<QByteArray>{Flags::Answered} << QStringLiteral("R") << false;
    // Forwarded also by the keyword letter the folder's keywords file names "$Forwarded".
    QTest::newRow("forwarded") << QSet<QByteArray>{Flags::Forwarded} << QStringLiteral("Pa") << false;
    QTest::newRow("deleted") << QSet<QByteArray>{Flags::Deleted} << QStringLiteral("T") << false;
    QTest::newRow("flagged") << QSet<QByteArray>{Flags::Flagged} << QStringLiteral("F") << false;
    QTest::newRow("all, sorted") << QSet<QByteArray>{Flags::Seen, Flags::Deleted, Flags::Flagged, Flags::Answered,
                                                     Flags::Forwarded}
                                 << QStringLiteral("FPRSTa") << false;
    QTest::newRow("no letter") << QSet<QByteArray>{Flags::Seen, Flags::HasAttachment, Flags::Signed}
                               << QStringLiteral("S") << true;
    QTest::newRow("odd flag") << QSet<QByteArray>{QByteArray("with space%\n")} << QString() << true;
}

void TestMaildirBackend::flagsInFileNameAndFlagsFile()
{
    QFETCH(QSet<QByteArray>, flags);
    QFETCH(QString, letters);
    QFETCH(bool, inFlagsFile);
    const Collection a = create(mStore->rootCollection(), QStringLiteral("A"));
    const Item stored = store(a, "Subject: x\n\nbody\n", flags);
    QVERIFY(stored.remoteId().endsWith(QStringLiteral(":2,") + letters));
    QString error;
    QVERIFY(mStore->sync(&error));
    QCOMPARE(QFileInfo::exists(mStore->pathOf(a) + QStringLiteral("/.ferry-flags")), inFlagsFile);

    const QList<Item> items = readBack();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().flags(), flags);
}

void TestMaildirBackend::failedWriteLeavesNothingVisible()
{
    const Collection a = create(mStore->rootCollection(), QStringLiteral("A"));
    const QString tmp = mStore->pathOf(a) + QStringLiteral("/tmp");
    QVERIFY(QDir(tmp).removeRecursively());
    QFile blocker(tmp);
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // tmp/ is now a file: the write must fail
    blocker.close();
    Item item;
    item.setPayload(message("Subject: x\n\nbody\n"));
    ItemCreateJob job(item, a);
    job.setAutoDelete(false);
    QVERIFY(!job.exec());
    QVERIFY2(job.errorString().contains(tmp), qPrintable(job.errorString()));
    QVERIFY(entries(mStore->pathOf(a) + QStringLiteral("/cur")).isEmpty());
    QCOMPARE(mStore->statistics().itemsRefused, 1);
    QCOMPARE(mStore->statistics().itemsStored, 0);

    // A half-written file left in tmp/ by a crash is never listed.
    QVERIFY(QFile::remove(tmp));
    QVERIFY(QDir().mkdir(tmp));
    QFile partial(tmp + QStringLiteral("/1.M1P1Q1.host"));
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.write("Subject: half");
    partial.close();
    QCOMPARE(mStore->itemCount(a), 0);
}

// A flags line that a failed write left without its end (its message was never stored)
// is skipped by the reader, and dropped before the next line is appended, so that the
// next message's flags stand on a line of their own.
void TestMaildirBackend::tornFlagsLineIsSkippedAndTakenBack()
{
    const Collection a = create(mStore->rootCollection(), QStringLiteral("A"));
    const QString flagsPath = mStore->pathOf(a) + QStringLiteral("/.ferry-flags");
    QFile flags(flagsPath);
    QVERIFY(flags.open(QIODevice::WriteOnly));
    flags.write("gone.host $Old\nlost.host $HasAtt");
    flags.close();

    QList<Item> items;
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Skipped the incomplete last line of ")));
    QVERIFY(mStore->listItems(a, false, {}, &items, &error));
    QVERIFY(items.isEmpty());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Dropping the incomplete last line of ")));
    const Item stored = store(a, "Subject: x\n\nbody\n", {Flags::Seen, Flags::HasAttachment});
    QVERIFY(stored.isValid());
    QVERIFY(flags.open(QIODevice::ReadOnly));
    const QByteArray unique = stored.remoteId().section(QLatin1Char(':'), 0, 0).toLatin1();
    QCOMPARE(flags.readAll(), "gone.host $Old\n" + unique + " $HasAttachment\n");
    QVERIFY(mStore->listItems(a, false, {}, &items, &error));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().flags(), (QSet<QByteArray>{Flags::Seen, Flags::HasAttachment}));
}

void TestMaildirBackend::linksOnlyItsOwnMessageFiles_data()
{
    QTest::addColumn<bool>("inScratch");
    QTest::addColumn<QString>("tweak");
    QTest::addColumn<bool>("linked");
    QTest::newRow("message file in the scratch directory") << true << QString() << true;
    QTest::newRow("file outside, such as a source file") << false << QString() << false;
    QTest::newRow("scratch file with a second name") << true << QStringLiteral("second name") << false;
    QTest::newRow("scratch file of another size") << true << QStringLiteral("other size") << false;
    QTest::newRow("symbolic link in scratch to a file outside") << true << QStringLiteral("symlink") << false;
}

void TestMaildirBackend::linksOnlyItsOwnMessageFiles()
{
    QFETCH(bool, inScratch);
    QFETCH(QString, tweak);
    QFETCH(bool, linked);
    QString error;
    const QString scratch = mStore->scratchDirectory(&error);
    QVERIFY2(!scratch.isEmpty(), qPrintable(error));
    QCOMPARE(mStore->scratchDirectory(&error), scratch);
    QVERIFY(scratch.startsWith(QFileInfo(mRoot).canonicalFilePath() + QStringLiteral("/tmp/")));

    const QByteArray bytes = "Subject: s\n\nbody\n";
    const QString outside = mTemp->filePath(QStringLiteral("source.eml"));
    const QString file = inScratch ? scratch + QStringLiteral("/ferry-mbox-test") : outside;
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    if (tweak == QLatin1String("symlink")) {
        QVERIFY(write(outside, bytes));
        QVERIFY(QFile::link(outside, file));
    } else {
        QVERIFY(write(file, tweak == QLatin1String("other size") ? bytes + "more" : bytes));
    }
    if (tweak == QLatin1String("second name")) {
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(mTemp->filePath("other")).constData()), 0);
    }
    struct stat source;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &source), 0);

    Item item;
    item.setPayload(message(bytes));
    item.setFlags({Flags::Seen});
    item.setSourceFile(file);
    item.setSourceScratch(true);
    ItemCreateJob job(item, mStore->rootCollection());
    job.setAutoDelete(false);
    QVERIFY2(job.exec(), qPrintable(job.errorString()));
    const QString path = mRoot + QStringLiteral("/cur/") + job.item().remoteId();
    struct stat kept;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &kept), 0);
    QCOMPARE(kept.st_ino == source.st_ino, linked);

    // The filter deletes its file; what the store holds stays as it was handed over.
    QVERIFY(QFile::remove(file));
    QFile back(path);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), bytes);
    QVERIFY(path.endsWith(QStringLiteral(":2,S")));
    QCOMPARE(entries(mRoot + QStringLiteral("/cur")).size(), 1);
}

void TestMaildirBackend::scratchDirectoriesOfEndedRunsAreRemoved()
{
    QString error;
    const QString mine = mStore->scratchDirectory(&error);
    QVERIFY2(!mine.isEmpty(), qPrintable(error));
    QFile inUse(mine + QStringLiteral("/message"));
    QVERIFY(inUse.open(QIODevice::WriteOnly));
    inUse.close();
    const QString left = mRoot + QStringLiteral("/tmp/ferry-run.left");
    QVERIFY(QDir().mkpath(left + QStringLiteral("/sub")));
    QFile(left + QStringLiteral("/message")).open(QIODevice::WriteOnly);

    QString theirs;
    {
        // Another run on the same store: it clears what an ended run left, not what
        // a run that goes on still uses.
        MaildirBackend other(mRoot);
        QVERIFY(other.open(&error));
        theirs = other.scratchDirectory(&error);
        QVERIFY2(!theirs.isEmpty(), qPrintable(error));
        QVERIFY(theirs != mine);
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(inUse.exists());
    }
    QVERIFY(!QFileInfo::exists(theirs));
    setBackend(nullptr);
    mStore.reset();
    QVERIFY(!QFileInfo::exists(mine));
    QCOMPARE(entries(mRoot + QStringLiteral("/tmp")), QStringList{QStringLiteral("ferry-run.lock")});
}

void TestMaildirBackend::readsBackThroughJobsHeadersOnly()
{
    const Collection a = create(mStore->rootCollection(), QStringLiteral("A"));
    create(a, QStringLiteral("B"));
    QByteArray big = "Message-ID:\n <big@x>\nSubject: big\n\n";
    big += QByteArray(200000, 'b');
    const QByteArray crlf = "Message-ID: <crlf@x>\r\nX-Status: RA\r\n\r\nbody\r\n";
    store(a, big, {Flags::Seen});
    store(a, crlf);
    // A message delivered by another program into new/: listed, unread.
    QFile delivered(mStore->pathOf(a) + QStringLiteral("/new/12345.outside"));
    QVERIFY(delivered.open(QIODevice::WriteOnly));
    delivered.write("Message-ID: <new@x>\n\nnew\n");
    delivered.close();

    auto* folders = new CollectionFetchJob(mStore->rootCollection(), CollectionFetchJob::Recursive);
    QVERIFY(folders->exec());
    QCOMPARE(folders->collections().size(), 2);
    QCOMPARE(mStore->itemCount(a), 3);

    ItemFetchJob fetch(a);
    fetch.setAutoDelete(false);
    fetch.fetchScope().fetchPayloadPart(MessagePart::Header, true);
    QVERIFY(fetch.exec());
    QHash<QString, Item> byId;
    for (const Item& item : fetch.items()) {
        QVERIFY(item.isValid());
        QVERIFY(item.hasMessagePayload());
        byId.insert(item.payload()->messageID()->asUnicodeString(), item);
    }
    QCOMPARE(byId.size(), 3);
    QCOMPARE(byId.value(QStringLiteral("big@x")).payload()->encodedContent(), QByteArray("Message-ID:\n <big@x>\nSubject: big\n\n"));
    QCOMPARE(byId.value(QStringLiteral("big@x")).flags(), QSet<QByteArray>{Flags::Seen});
    QCOMPARE(byId.value(QStringLiteral("crlf@x")).payload()->encodedContent(), QByteArray("Message-ID: <crlf@x>\r\nX-Status: RA\r\n\r\n"));
    QVERIFY(byId.value(QStringLiteral("new@x")).flags().isEmpty());

    // The stored bytes are exactly those given.
    QDir cur(mStore->pathOf(a) + QStringLiteral("/cur"));
    QSet<QByteArray> onDisk;
    for (const QString& name : cur.entryList(QDir::Files)) {
        QFile f(cur.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        onDisk.insert(f.readAll());
    }
    QCOMPARE(onDisk, (QSet<QByteArray>{big, crlf}));
}

void TestMaildirBackend::pythonMailboxReadsEveryFolder()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QVERIFY2(!python.isEmpty(), "python3 is not installed: tools/install-deps.sh installs it");
    struct Expected {
        Collection folder;
        QByteArray bytes;
        QString letters;
    };
    const Collection inbox = create(mStore->rootCollection(), QStringLiteral("Inbox"));
    const Collection cur = create(mStore->rootCollection(), QStringLiteral("cur"));
    const Collection dot = create(inbox, QStringLiteral(".."));
    const Collection unicode = create(dot, QStringLiteral("\u00c4rger/\u00dcbel"));
    const Collection longName = create(inbox, hostileLongName());
    const QList<Expected> expected{
        {mStore->rootCollection(), "Subject: in root\n\nroot\n", QStringLiteral("S")},
        {inbox, "Subject: a\r\n\r\ncrlf body\r\n", QStringLiteral("RS")},
        {inbox, "From someone\nSubject: b\n\n>From quoted\n", QString()},
        {cur, "Subject: c\n\nc\n", QStringLiteral("FPT")},
        {dot, "Subject: d\n\nd\n", QStringLiteral("S")},
        {unicode, "Subject: =?utf-8?q?=C3=A4?=\n\n\xc3\xa4\n", QStringLiteral("P")},
        {longName, "Subject: e\n\ne\n", QStringLiteral("T")},
    };
    auto toFlags = [](const QString& letters) {
        QSet<QByteArray> flags;
        for (const QChar c : letters) {
            flags.insert(c == QLatin1Char('S')   ? Flags::Seen
                         : c == QLatin1Char('R') ? Flags::Answered
                         : c == QLatin1Char('P') ? Flags::Forwarded
                         : c == QLatin1Char('T') ? Flags::Deleted
                                                 : Flags::Flagged);
        }
        return flags;
    };
    for (const Expected& e : expected) {
        store(e.folder, e.bytes, toFlags(e.letters));
    }
    QString error;
    QVERIFY(mStore->sync(&error));

    QStringList folders;
    for (const Expected& e : expected) {
        if (!folders.contains(mStore->pathOf(e.folder))) {
            folders << mStore->pathOf(e.folder);
        }
    }
    const QString script = QStringLiteral(
        "import json, mailbox, sys\n"
        "out = {}\n"
        "for path in sys.argv[1:]:\n"
        "    box = mailbox.Maildir(path, factory=None, create=False)\n"
        "    out[path] = sorted([box.get_bytes(k).hex(), box.get_message(k).get_flags()] for k in box.keys())\n"
        "print(json.dumps(out))\n");
    QProcess proc;
    proc.start(python, QStringList{QStringLiteral("-c"), script} + folders);
    QVERIFY(proc.waitForFinished(-1));
    QVERIFY2(proc.exitCode() == 0, proc.readAllStandardError().constData());
    const QJsonObject result = QJsonDocument::fromJson(proc.readAllStandardOutput()).object();
    QCOMPARE(result.size(), folders.size());
    for (const QString& folder : std::as_const(folders)) {
        QList<QPair<QString, QString>> want;
        for (const Expected& e : expected) {
            if (mStore->pathOf(e.folder) == folder) {
                // Forwarded, "P", is also the keyword letter "a" of "$Forwarded".
                want << qMakePair(QString::fromLatin1(e.bytes.toHex()),
                                  e.letters + QLatin1String(e.letters.contains(QLatin1Char('P')) ? "a" : ""));
            }
        }
        std::sort(want.begin(), want.end());
        QList<QPair<QString, QString>> got;
        for (const QJsonValue& v : result.value(folder).toArray()) {
            got << qMakePair(v.toArray().at(0).toString(), v.toArray().at(1).toString());
        }
        QCOMPARE(got, want);
    }
}

// A stored message's file is dated by its arrival, whichever way it is written (a file
// of the caller's copied, or bytes in memory). Its keywords get the letters that the
// folder's keywords file names, the names already there kept; all of them stay in the
// flags file, and a flag that no IMAP atom spells gets no letter.
void TestMaildirBackend::datedAndKeywordLetters()
{
    const Collection a = create(mStore->rootCollection(), QStringLiteral("A"));
    const QString dir = mStore->pathOf(a);
    QFile existing(dir + QStringLiteral("/dovecot-keywords"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("0 $Junk\n");
    existing.close();

    const QDateTime received = QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC);
    const QString sourcePath = mTemp->filePath(QStringLiteral("message"));
    QFile source(sourcePath);
    QVERIFY(source.open(QIODevice::ReadWrite));
    source.write("Subject: in a file\n\nbody\n");
    source.flush();
    auto inFile = std::make_shared<TarnMime::Message>();
    inFile->setContentFile("Subject: in a file\n\n", int(source.handle()), source.size());
    inFile->parse();

    struct Case {
        TarnMime::Message::Ptr payload;
        QSet<QByteArray> flags;
        QString letters;
    };
    const QList<Case> cases{
        {inFile, {Flags::Seen, QByteArray("work"), QByteArray("$Junk")}, QStringLiteral("Sab")},
        {message("Subject: in memory\n\nbody\n"), {QByteArray("odd(name"), QByteArray("work")}, QStringLiteral("b")},
    };
    for (const Case& c : cases) {
        Item item;
        item.setFlags(c.flags);
        item.setPayload(c.payload);
        item.setReceived(received);
        ItemCreateJob job(item, a);
        job.setAutoDelete(false);
        QVERIFY2(job.exec(), qPrintable(job.errorString()));
        QVERIFY2(job.item().remoteId().endsWith(QStringLiteral(":2,") + c.letters), qPrintable(job.item().remoteId()));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dir + QStringLiteral("/cur/") + job.item().remoteId()).constData(), &st), 0);
        QCOMPARE(qint64(st.st_mtime), received.toSecsSinceEpoch());
    }
    QFile keywords(dir + QStringLiteral("/dovecot-keywords"));
    QVERIFY(keywords.open(QIODevice::ReadOnly));
    QCOMPARE(keywords.readAll(), QByteArray("0 $Junk\n1 work\n"));

    QSet<QSet<QByteArray>> flags;
    for (const Item& item : readBack()) {
        flags.insert(item.flags());
    }
    QCOMPARE(flags, (QSet<QSet<QByteArray>>{cases.at(0).flags, cases.at(1).flags}));
}

QTEST_GUILESS_MAIN(TestMaildirBackend)
#include "tst_maildirbackend.moc"
