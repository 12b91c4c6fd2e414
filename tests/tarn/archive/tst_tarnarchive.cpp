// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "archivewriter.h"
#include "tarnarchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

using Member = ArchiveMember;

// Opening WriteOnly truncates, so refusesBadInput() can reuse one path for every row without
// leftover bytes. Empty `bytes` succeeds, as 0 bytes written equals size 0, and leaves an empty
// file, which the rows "empty zip" and "empty tar" need.
bool writeFile(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A linear congruential generator whose quint32 arithmetic wraps at 2^32, so one seed gives the
// same bytes on each call and platform. bigMessage() relies on that: the test builds it once to
// write and again to compare.
QByteArray pseudoRandom(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. With seed 7 the first state is 1025555898, whose top byte is 61.
        out[i] = char(seed >> 24);
    }
    return out;
}

// A message with CR LF, a zero byte and a body larger than any read chunk.
QByteArray bigMessage()
{
    QByteArray m = "From: a@example.org\r\nSubject: big\r\n\r\n";
    // The explicit length 3 is needed: without it the constructor would stop at the leading zero
    // byte and add nothing.
    m += QByteArray("\0\x01\xff", 3);
    m += pseudoRandom(200 * 1024, 7);
    return m;
}

const QByteArray Message1 = "Subject: one\n\nfirst\n";
const QByteArray Message3 = "Subject: three\n\nthird\n";

// Passes null through, so lookups nest: if "inbox" is missing, the inner call gives null and so
// does the outer one. The kind is tested before the static_cast, which checks nothing itself.
const TarnArchiveDirectory* subdirectory(const TarnArchiveDirectory* dir, const QString& name)
{
    const TarnArchiveEntry* e = dir ? dir->entry(name) : nullptr;
    return e && e->isDirectory() ? static_cast<const TarnArchiveDirectory*>(e) : nullptr;
}

// Null for a missing name and for a directory of that name alike. Callers that dereference the
// result at once count on the entry being there.
const TarnArchiveFile* file(const TarnArchiveDirectory* dir, const QString& name)
{
    const TarnArchiveEntry* e = dir ? dir->entry(name) : nullptr;
    return e && e->isFile() ? static_cast<const TarnArchiveFile*>(e) : nullptr;
}

// Any kind but "zip" gives a tar reader, so a misspelt kind in a data row would not be noticed
// here.
std::unique_ptr<TarnArchive> makeArchive(const QString& kind, const QString& fileName)
{
    if (kind == QLatin1String("zip")) {
        return std::make_unique<TarnZip>(fileName);
    }
    return std::make_unique<TarnTar>(fileName, QString());
}

} // namespace

class TarnArchiveTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // When this check fails Qt Test runs none of the test functions, so they can use m_dir without
    // testing it again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readsNestedEntries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("directoryEntries");

        // The file name is a column of its own, apart from format and filter, so that a row can
        // pair a content with a name that contradicts it.
        QTest::newRow("zip") << "zip" << "zip" << "" << "mail.zip" << false;
        QTest::newRow("zip, with directory entries") << "zip" << "zip" << "" << "dirs.zip" << true;
        QTest::newRow("tar.gz") << "tar" << "pax" << "gzip" << "mail.tar.gz" << true;
        QTest::newRow("tar.bz2, no directory entries") << "tar" << "pax" << "bzip2" << "mail.tar.bz2" << false;
        QTest::newRow("plain ustar") << "tar" << "ustar" << "" << "mail.tar" << true;
        // Only the content tells what the file is.
        QTest::newRow("tar.gz named .tar") << "tar" << "pax" << "gzip" << "misnamed.tar" << false;
        QTest::newRow("tar.bz2 named .dat") << "tar" << "pax" << "bzip2" << "misnamed.dat" << true;
    }

    // Takes one archive through its whole life: closed, refused for writing, opened, read, closed
    // and opened again. The expected tree is the same for each row, whatever the container,
    // compression or name.
    void readsNestedEntries()
    {
        QFETCH(QString, kind);
        QFETCH(QString, format);
        QFETCH(QString, filter);
        QFETCH(QString, name);
        QFETCH(bool, directoryEntries);

        QList<Member> members;
        // Without these two members the directories have to be derived from the file paths.
        // "inbox/new" and ".inbox.directory" are derived in every row, since no member is written
        // for them.
        if (directoryEntries) {
            members << Member{"inbox/", {}, Member::Directory} << Member{"inbox/cur/", {}, Member::Directory};
        }
        members << Member{"inbox/cur/1", Message1} << Member{"inbox/cur/2", bigMessage()}
                << Member{"inbox/new/empty", {}}
                << Member{".inbox.directory/Entwürfe/cur/3", Message3};
        const QString path = m_dir.filePath(name);
        QVERIFY(writeArchive(path, format.toLatin1().constData(), filter.toLatin1().constData(), members));

        auto archive = makeArchive(kind, path);
        QVERIFY(!archive->isOpen());
        QCOMPARE(archive->directory(), nullptr);
        // A refused open must leave the object closed but usable, as the next line opens it for
        // reading.
        QVERIFY(!archive->open(QIODevice::WriteOnly));
        QVERIFY2(archive->open(QIODevice::ReadOnly), qPrintable(archive->errorString()));
        QVERIFY(archive->isOpen());
        // A second open is refused while the first holds, and must not disturb it: the tree is
        // read from here on.
        QVERIFY(!archive->open(QIODevice::ReadOnly));

        const TarnArchiveDirectory* root = archive->directory();
        QVERIFY(root);
        // The expected order is that of first appearance in the archive. Sorted by bytes,
        // ".inbox.directory" would come first.
        QCOMPARE(root->entries(), QStringList({"inbox", ".inbox.directory"}));
        const TarnArchiveDirectory* inbox = subdirectory(root, "inbox");
        QVERIFY(inbox);
        QCOMPARE(inbox->name(), QStringLiteral("inbox"));
        QVERIFY(!inbox->isFile());
        QCOMPARE(inbox->entries(), QStringList({"cur", "new"}));
        const TarnArchiveDirectory* cur = subdirectory(inbox, "cur");
        QVERIFY(cur);
        QCOMPARE(cur->entries(), QStringList({"1", "2"}));

        const TarnArchiveFile* one = file(cur, "1");
        QVERIFY(one);
        QCOMPARE(one->name(), QStringLiteral("1"));
        QVERIFY(!one->isDirectory());
        QCOMPARE(one->size(), qint64(Message1.size()));
        QCOMPARE(one->data(), Message1);
        QCOMPARE(file(cur, "2")->data(), bigMessage());
        // Reading again, out of archive order, gives the same bytes.
        QCOMPARE(one->data(), Message1);

        const TarnArchiveFile* empty = file(subdirectory(inbox, "new"), "empty");
        QVERIFY(empty);
        QCOMPARE(empty->size(), qint64(0));
        QVERIFY(empty->data().isEmpty());

        // The writer was given this name as bytes and the lookup uses a QString, so a name decoded
        // wrongly would give null here.
        const TarnArchiveDirectory* drafts = subdirectory(subdirectory(root, ".inbox.directory"), QStringLiteral("Entwürfe"));
        QVERIFY(drafts);
        QCOMPARE(file(subdirectory(drafts, "cur"), "3")->data(), Message3);

        QCOMPARE(cur->entry("missing"), nullptr);
        // entry() takes a single component: "inbox/cur" exists, yet is not found from the root by
        // its path.
        QCOMPARE(root->entry("inbox/cur"), nullptr);

        archive->close();
        QVERIFY(!archive->isOpen());
        QCOMPARE(archive->directory(), nullptr);
        QVERIFY(archive->open(QIODevice::ReadOnly));
        // The tree is fetched anew from directory(), which was null after close(). Entry pointers
        // obtained before the close are not used again.
        QCOMPARE(file(subdirectory(subdirectory(archive->directory(), "inbox"), "cur"), "1")->data(), Message1);
    }

    // Both files hold the same single member, so only the container format can make the wrong
    // reader refuse.
    void zipIsNotTarAndTarIsNotZip()
    {
        const QString zipPath = m_dir.filePath("kind.zip");
        const QString tarPath = m_dir.filePath("kind.tar");
        QVERIFY(writeArchive(zipPath, "zip", "", {Member{"a", "x"}}));
        QVERIFY(writeArchive(tarPath, "ustar", "", {Member{"a", "x"}}));
        QVERIFY(!TarnTar(zipPath).open(QIODevice::ReadOnly));
        QVERIFY(!TarnZip(tarPath).open(QIODevice::ReadOnly));
    }

    // Names are taken apart into components; names that climb out of the root, or
    // nest beyond the limit, are left out; a later member replaces an earlier one.
    void pathsAreNormalisedAndBounded()
    {
        QByteArray deep;
        // The loop includes its upper bound, so the path has MaximumDepth + 1 directories above
        // the file. A limit of 3 would give d/d/d/d/file.
        for (int i = 0; i <= TarnArchive::MaximumDepth; ++i) {
            deep += "d/";
        }
        deep += "file";
        const QList<Member> members{
            {"./a//b", "old"},
            {"/abs/x", "x"},
            {"../evil", "e"},
            {"a/../../evil", "e"},
            {deep, "deep"},
            {"a/c", "c"},
            {"a/link", {}, Member::Symlink, "../../etc/passwd"},
            {"a/hard", {}, Member::Hardlink, "a/c"},
            {"a/b", "new"},
            {"a/c/under-a-file", "u"},
        };
        const QString path = m_dir.filePath("paths.tar");
        QVERIFY(writeArchive(path, "pax", "", members));

        TarnTar tar(path);
        QVERIFY2(tar.open(QIODevice::ReadOnly), qPrintable(tar.errorString()));
        const TarnArchiveDirectory* root = tar.directory();
        // Neither "evil" nor "d" is listed: a member that is left out must not leave behind the
        // directories its path would have needed.
        QCOMPARE(root->entries(), QStringList({"a", "abs"}));
        const TarnArchiveDirectory* a = subdirectory(root, "a");
        // "b" stays first although its last content came late, so a replacement keeps the place of
        // the entry it replaces. The symbolic link is absent, while the hard link is listed as a
        // file.
        QCOMPARE(a->entries(), QStringList({"b", "c", "hard"}));
        QCOMPARE(file(a, "b")->data(), QByteArray("new"));
        QCOMPARE(file(a, "hard")->data(), QByteArray("c"));
        QCOMPARE(file(subdirectory(root, "abs"), "x")->data(), QByteArray("x"));
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");

        const QString good = m_dir.filePath("good");
        const QList<Member> members{{"inbox/cur/1", Message1}, {"inbox/cur/2", bigMessage()}};
        QByteArray zip, tgz, tbz;
        // `out` points at one of the three arrays, so assigning through it fills zip, tgz and tbz
        // although the tuples are temporary. The file is closed at the end of each pass, before
        // the next one writes the same path.
        for (auto [format, filter, out] : {std::make_tuple("zip", "", &zip), std::make_tuple("pax", "gzip", &tgz),
                                           std::make_tuple("pax", "bzip2", &tbz)}) {
            QVERIFY(writeArchive(good, format, filter, members));
            QFile f(good);
            QVERIFY(f.open(QIODevice::ReadOnly));
            *out = f.readAll();
        }

        QTest::newRow("empty zip") << "zip" << QByteArray();
        QTest::newRow("empty tar") << "tar" << QByteArray();
        QTest::newRow("random bytes as zip") << "zip" << pseudoRandom(10000, 1);
        QTest::newRow("random bytes as tar") << "tar" << pseudoRandom(10000, 2);
        // The pseudo-random body hardly compresses, so half of the file ends inside inbox/cur/2.
        // For the zip this also loses the central directory, which stands at the end.
        QTest::newRow("truncated zip") << "zip" << zip.left(zip.size() / 2);
        // A local header has 30 fixed bytes and then the name. "inbox/cur/1" has 11, so 40 bytes
        // hold the fixed part and 10 bytes of the name, but no content.
        QTest::newRow("zip cut after its first header") << "zip" << zip.left(40);
        QTest::newRow("truncated tar.gz") << "tar" << tgz.left(tgz.size() / 2);
        QTest::newRow("truncated tar.bz2") << "tar" << tbz.left(tbz.size() / 2);
        QByteArray corrupt = tgz;
        // Changes bytes 40, 137, 234 and so on. The start lies past the 10-byte fixed gzip header
        // and the end spares the 8-byte trailer, so the file is still recognised as gzip and the
        // damage falls on the compressed data.
        for (int i = 40; i < corrupt.size() - 20; i += 97) {
            corrupt[i] = char(corrupt[i] ^ 0x5a);
        }
        QTest::newRow("corrupt tar.gz") << "tar" << corrupt;
        // Ten bytes keep the fixed gzip header, so the file looks like gzip while what follows is
        // not its data.
        QTest::newRow("gzip of no tar") << "tar" << tgz.left(10) + pseudoRandom(5000, 3);
    }

    void refusesBadInput()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath("bad");
        QVERIFY(writeFile(path, bytes));

        auto archive = makeArchive(kind, path);
        // Salvaging is not switched on, so damage anywhere has to fail the open itself, with no
        // partial tree left and a reason to show.
        QVERIFY(!archive->open(QIODevice::ReadOnly));
        QVERIFY(!archive->isOpen());
        QCOMPARE(archive->directory(), nullptr);
        QVERIFY(!archive->errorString().isEmpty());
    }

    void refusesWhatIsNoFile()
    {
        // The second path is the temporary directory itself: it exists, so a test for existence
        // alone would not refuse it.
        for (const QString& path : {m_dir.filePath("does-not-exist"), m_dir.path()}) {
            TarnZip zip(path);
            QVERIFY(!zip.open(QIODevice::ReadOnly));
            TarnTar tar(path);
            QVERIFY(!tar.open(QIODevice::ReadOnly));
            QVERIFY(!tar.errorString().isEmpty());
        }
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TarnArchiveTest)
#include "tst_tarnarchive.moc"
