// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "archivewriter.h"
#include "tarnarchive.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives an empty list for null, so a missing directory shows up as a failed comparison and not as
// a crash.
QStringList names(const TarnArchiveDirectory* dir)
{
    return dir ? dir->entries() : QStringList();
}

// Null in gives null out, so calls can be nested and the result handed straight to names().
const TarnArchiveDirectory* subdirectory(const TarnArchiveDirectory* dir, const QString& name)
{
    const TarnArchiveEntry* e = dir ? dir->entry(name) : nullptr;
    return e && e->isDirectory() ? static_cast<const TarnArchiveDirectory*>(e) : nullptr;
}

// Whatever is not "zip" is read as tar; the compression is not passed on, so the reader has to
// find it itself.
std::unique_ptr<TarnArchive> makeArchive(const QString& kind, const QString& fileName)
{
    if (kind == QLatin1String("zip")) {
        return std::make_unique<TarnZip>(fileName);
    }
    return std::make_unique<TarnTar>(fileName, QString());
}

} // namespace

// Salvaging, the entries left out, and the expansion budget against compression bombs.
class TarnArchiveSalvageTest : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

private Q_SLOTS:
    void expansionBudget_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("filter");
        QTest::newRow("zip") << "zip" << QByteArray("zip") << QByteArray();
        QTest::newRow("tar.gz") << "tar" << QByteArray("pax") << QByteArray("gzip");
        QTest::newRow("tar.bz2") << "tar" << QByteArray("pax") << QByteArray("bzip2");
    }

    // An entry that expands far past the archive's size ends the reading within the
    // budget; salvaging keeps what came before it.
    void expansionBudget()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, filter);
        const QString path = mDir.filePath(QStringLiteral("bomb.") + QString::fromLatin1(format + filter));
        // The bomb is 32 MiB of zero bytes, eight times the 4 MiB budget set below, while the two
        // messages before it have 14 bytes each. Only the bomb can exceed the budget.
        QVERIFY(writeArchive(path, format.constData(), filter.constData(),
                             {{"a/cur/1", "Subject: 1\n\n1\n"},
                              {"a/cur/2", "Subject: 2\n\n2\n"},
                              {"a/cur/bomb", QByteArray(32 << 20, '\0')},
                              {"a/cur/3", "Subject: 3\n\n3\n"}}));
        // Makes sure that the content really was compressed; otherwise the archive would be no
        // bomb and the checks below would prove little.
        QVERIFY(QFileInfo(path).size() < (1 << 20));

        auto strict = makeArchive(kind, path);
        strict->setExpansionBudget(4 << 20);
        QVERIFY(!strict->open(QIODevice::ReadOnly));
        QVERIFY(strict->errorString().contains(QLatin1String("expands")));

        auto salvaging = makeArchive(kind, path);
        salvaging->setExpansionBudget(4 << 20);
        salvaging->setSalvaging(true);
        QVERIFY(salvaging->open(QIODevice::ReadOnly));
        // The bomb is not listed, and neither is "3", which is sound but stands behind the point
        // where reading stopped.
        QCOMPARE(names(subdirectory(subdirectory(salvaging->directory(), "a"), "cur")), (QStringList{"1", "2"}));
        // One problem stands for the whole stop: the entry "3" that was never reached gets none of
        // its own.
        QCOMPARE(salvaging->problems().size(), 1);
        QVERIFY(salvaging->problems().first().stopped);
        QCOMPARE(salvaging->problems().first().path, QStringLiteral("a/cur/bomb"));

        // Within the budget the same archive reads whole.
        auto whole = makeArchive(kind, path);
        // No budget is set here, so the default must let the 32 MiB through. Salvaging is on so
        // that problems() would show anything left out, and "3" is now listed after the bomb.
        whole->setSalvaging(true);
        QVERIFY(whole->open(QIODevice::ReadOnly));
        QCOMPARE(names(subdirectory(subdirectory(whole->directory(), "a"), "cur")), (QStringList{"1", "2", "bomb", "3"}));
        QVERIFY(whole->problems().isEmpty());
    }

    void streaming_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("filter");
        QTest::newRow("zip") << "zip" << QByteArray("zip") << QByteArray();
        QTest::newRow("tar.gz") << "tar" << QByteArray("pax") << QByteArray("gzip");
    }

    // Streaming keeps no content: each entry is read from the archive when asked, in
    // any order, a hard link as what it names, a hidden file from memory.
    void streaming()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, filter);
        const QString path = mDir.filePath(QStringLiteral("stream.") + QString::fromLatin1(format + filter));
        QList<ArchiveMember> members;
        for (int i = 0; i < 50; ++i) {
            // Content and size differ for every entry: "3" holds 1003 bytes, "40" holds 2 * 1040 =
            // 2080. Reading at a wrong position therefore cannot pass unnoticed.
            members.append(ArchiveMember{"a/cur/" + QByteArray::number(i), QByteArray::number(i).repeated(1000 + i)});
        }
        members.append(ArchiveMember{"a/.ferry-flags", "flags\n"});
        if (kind == QLatin1String("tar")) {
            members.append(ArchiveMember{"a/cur/link", {}, ArchiveMember::Hardlink, "a/cur/7"});
        }
        QVERIFY(writeArchive(path, format.constData(), filter.constData(), members));
        auto archive = makeArchive(kind, path);
        // Set before open(), as with the salvaging and budget settings in the other tests.
        archive->setStreaming(true);
        QVERIFY(archive->open(QIODevice::ReadOnly));
        const TarnArchiveDirectory* a = subdirectory(archive->directory(), "a");
        const TarnArchiveDirectory* cur = subdirectory(a, "cur");
        // Covers a step to the next entry (3, 4), jumps ahead (40, 49) and jumps back (2, 0), the
        // last one to the very first entry.
        for (int i : {3, 4, 40, 2, 49, 0}) {
            const auto* file = static_cast<const TarnArchiveFile*>(cur->entry(QString::number(i)));
            // The size is asked for before the content, so it has to be right without data()
            // having been called on that entry.
            QCOMPARE(file->size(), qint64(QByteArray::number(i).size() * (1000 + i)));
            QCOMPARE(file->data(), QByteArray::number(i).repeated(1000 + i));
        }
        QCOMPARE(static_cast<const TarnArchiveFile*>(a->entry(".ferry-flags"))->data(), QByteArray("flags\n"));
        if (kind == QLatin1String("tar")) {
            // Entry 7 holds its digit 1000 + 7 times, and the link, written without content of its
            // own, must give the same 1007 bytes.
            QCOMPARE(static_cast<const TarnArchiveFile*>(cur->entry("link"))->data(), QByteArray("7").repeated(1007));
        }
    }

    // What is left out is listed with its reason, in archive order.
    void problemsNameTheEntries()
    {
        const QString path = mDir.filePath(QStringLiteral("odd.tar"));
        // Each member but the last is left out for a different reason. "ok" comes last to show
        // that none of them ends the reading.
        QVERIFY(writeArchive(path, "pax", "",
                             {{"../up", "x"},
                              {"/abs", "x"},
                              {"l", {}, ArchiveMember::Symlink, "x"},
                              {"d", {}, ArchiveMember::Device},
                              {"h", {}, ArchiveMember::Hardlink, "missing"},
                              {"ok", "x"}}));
        TarnTar tar(path);
        tar.setSalvaging(true);
        QVERIFY(tar.open(QIODevice::ReadOnly));
        QCOMPARE(tar.directory()->entries(), QStringList{"ok"});
        // Path and reason are joined into one list, so that a single comparison checks the
        // wording, the order and that nothing more is reported.
        QStringList listed;
        for (const TarnArchiveProblem& p : tar.problems()) {
            listed << p.path + QLatin1String(": ") + p.reason;
        }
        QCOMPARE(listed, (QStringList{"../up: it leaves the archive's root", "/abs: an absolute path",
                                      "l: a symbolic link", "d: not a file or a directory",
                                      "h: a link to a missing file"}));
    }
};

QTEST_GUILESS_MAIN(TarnArchiveSalvageTest)
#include "tst_tarnarchivesalvage.moc"
