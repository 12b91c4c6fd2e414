// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Damage that only a check at the end of the data finds: a gzip member whose bytes
// decode but whose CRC or length does not match, and a zip entry whose CRC fails.
// Nothing of such bytes may pass as sound.
#include "archivewriter.h"
#include "gzipfixture.h"
#include "tarnarchive.h"
#include "tarncompressiondevice.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Changes the byte `offset` bytes into the first occurrence of `marker`.
void damageAt(QByteArray& bytes, const QByteArray& marker, int offset = 4)
{
    const qsizetype at = bytes.indexOf(marker);
    QVERIFY(at >= 0);
    bytes[at + offset] = char(bytes[at + offset] ^ 0x20);
}

QByteArray message(int n)
{
    return "Subject: message " + QByteArray::number(n) + "\nMessage-ID: <" + QByteArray::number(n) + "@checks>\n\n" +
           QByteArray("body ").repeated(100 + n) + "\n";
}

const TarnArchiveFile* fileAt(const TarnArchive& archive, const QString& name)
{
    const TarnArchiveDirectory* dir = archive.directory();
    for (const QString& part : {QStringLiteral("inbox"), QStringLiteral("cur")}) {
        const TarnArchiveEntry* e = dir ? dir->entry(part) : nullptr;
        dir = e && e->isDirectory() ? static_cast<const TarnArchiveDirectory*>(e) : nullptr;
    }
    const TarnArchiveEntry* e = dir ? dir->entry(name) : nullptr;
    return e && e->isFile() ? static_cast<const TarnArchiveFile*>(e) : nullptr;
}

} // namespace

class TarnArchiveChecksTest : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

    QByteArray tarOf(int first, int last)
    {
        QList<ArchiveMember> members;
        for (int n = first; n <= last; ++n) {
            members.append({"inbox/cur/" + QByteArray::number(n), message(n)});
        }
        const QString path = mDir.filePath(QStringLiteral("plain.tar"));
        return writeArchive(path, "ustar", "", members) ? readFile(path) : QByteArray();
    }

    // One gzip member of stored blocks, in memory.
    QByteArray gz(const QByteArray& content)
    {
        const QString scratch = mDir.filePath(QStringLiteral("scratch.gz"));
        return writeGzip(scratch, {content}, "0") ? readFile(scratch) : QByteArray();
    }

private Q_SLOTS:
    void entriesFailTheirChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("damaged");
        QTest::addColumn<QString>("reason");

        const QByteArray tar = tarOf(1, 4);
        QByteArray tgz = gz(tar);
        QVERIFY(!tgz.isEmpty());
        QTest::newRow("sound tar.gz") << "tar" << tgz << QStringList() << QString();
        damageAt(tgz, "body body", 300);
        // The wrong byte lies in entry 2, but nothing says so: every entry of the member
        // is suspect.
        QTest::newRow("tar.gz, a byte of one entry") << "tar" << tgz << QStringList{"1", "2", "3", "4"}
                                                     << "incorrect data check";
        QByteArray cutLength = gz(tar);
        cutLength[cutLength.size() - 1] = char(cutLength.at(cutLength.size() - 1) ^ 1);
        QTest::newRow("tar.gz, a wrong length") << "tar" << cutLength << QStringList{"1", "2", "3", "4"}
                                                << "incorrect length check";
        // Two members, cut at an entry's header: the damage in the second spares the first.
        const QByteArray front = tarOf(1, 2);
        const qsizetype split = tar.indexOf("inbox/cur/3");
        QVERIFY(split > 0 && front.startsWith(tar.left(split)));
        QByteArray second = gz(tar.mid(split));
        damageAt(second, "Subject: message 4", 100);
        QTest::newRow("tar.gz of two members") << "tar" << QByteArray(gz(tar.left(split)) + second)
                                               << QStringList{"3", "4"} << "incorrect data check";

        QList<ArchiveMember> members;
        for (int n = 1; n <= 4; ++n) {
            members.append({"inbox/cur/" + QByteArray::number(n), message(n)});
        }
        const QString zipPath = mDir.filePath(QStringLiteral("good.zip"));
        QVERIFY(writeArchive(zipPath, "zip", "", members));
        QByteArray zip = readFile(zipPath);
        // Half-way into the compressed data of entry 2, between its local header and the next.
        const qsizetype second2 = zip.indexOf("PK\x03\x04", zip.indexOf("inbox/cur/2"));
        const qsizetype first2 = zip.lastIndexOf("PK\x03\x04", second2 - 1);
        zip[(first2 + second2) / 2 + 20] = char(zip.at((first2 + second2) / 2 + 20) ^ 0x5a);
        QTest::newRow("zip, one entry") << "zip" << zip << QStringList{"2"} << "ZIP";
    }

    void entriesFailTheirChecks()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, damaged);
        QFETCH(QString, reason);
        const QString path = mDir.filePath(QStringLiteral("damaged.") + kind);
        QVERIFY(writeFile(path, bytes));

        for (const bool streaming : {false, true}) {
            std::unique_ptr<TarnArchive> archive;
            if (kind == QLatin1String("zip")) {
                archive = std::make_unique<TarnZip>(path);
            } else {
                archive = std::make_unique<TarnTar>(path);
            }
            archive->setSalvaging(true);
            archive->setStreaming(streaming);
            QVERIFY(archive->open(QIODevice::ReadOnly));
            for (int n = 1; n <= 4; ++n) {
                const TarnArchiveFile* file = fileAt(*archive, QString::number(n));
                QVERIFY2(file, qPrintable(QString::number(n)));
                if (damaged.contains(QString::number(n))) {
                    QVERIFY2(file->error().contains(reason), qPrintable(file->error()));
                    QCOMPARE(file->data(), QByteArray());
                } else {
                    QCOMPARE(file->error(), QString());
                    QCOMPARE(file->data(), message(n));
                }
            }
        }

        // Without salvaging a tar whose gzip data fails does not open at all; a zip
        // opens, its damaged entry marked.
        std::unique_ptr<TarnArchive> strict;
        if (kind == QLatin1String("zip")) {
            strict = std::make_unique<TarnZip>(path);
        } else {
            strict = std::make_unique<TarnTar>(path);
        }
        const bool whole = damaged.isEmpty() || kind == QLatin1String("zip");
        QCOMPARE(strict->open(QIODevice::ReadOnly), whole);
        if (!whole) {
            QVERIFY2(strict->errorString().contains(reason), qPrintable(strict->errorString()));
        }
    }

    // Compressed data that breaks off at a damaged header was damaged some way before
    // it, so the entry read last is not trusted either; a zip entry whose type says
    // folder while it holds data is named, not passed over.
    void damageFoundAfterTheEntry()
    {
        QByteArray tar = tarOf(1, 4);
        const qsizetype third = tar.indexOf("inbox/cur/3");
        tar[third + 148] = char(tar.at(third + 148) ^ 0x07); // its header checksum
        const QString tgzPath = mDir.filePath(QStringLiteral("header.tar.gz"));
        QVERIFY(writeGzip(tgzPath, {tar}));
        TarnTar tgz(tgzPath);
        tgz.setSalvaging(true);
        QVERIFY(tgz.open(QIODevice::ReadOnly));
        QCOMPARE(fileAt(tgz, QStringLiteral("1"))->data(), message(1));
        QVERIFY(fileAt(tgz, QStringLiteral("2"))->error().contains(QLatin1String("breaks off after this entry")));
        QCOMPARE(fileAt(tgz, QStringLiteral("3")), nullptr);
        QVERIFY(tgz.problems().last().stopped);

        QList<ArchiveMember> members{{"inbox/cur/1", message(1)}, {"inbox/cur/2", message(2)}};
        const QString zipPath = mDir.filePath(QStringLiteral("folder.zip"));
        QVERIFY(writeArchive(zipPath, "zip", "", members));
        QByteArray zip = readFile(zipPath);
        const qsizetype central = zip.indexOf("PK\x01\x02", zip.indexOf("PK\x01\x02") + 4);
        QVERIFY(central > 0);
        zip[central + 5] = 3;                      // made by Unix, so that the mode counts
        zip[central + 40] = char(0xED);            // external attributes: drwxr-xr-x
        zip[central + 41] = char(0x41);
        QVERIFY(writeFile(zipPath, zip));
        TarnZip folder(zipPath);
        folder.setSalvaging(true);
        QVERIFY(folder.open(QIODevice::ReadOnly));
        QCOMPARE(fileAt(folder, QStringLiteral("1"))->data(), message(1));
        QCOMPARE(folder.problems().size(), 1);
        QCOMPARE(folder.problems().first().path, QStringLiteral("inbox/cur/2/"));
        QVERIFY2(folder.problems().first().reason.startsWith(QLatin1String("a folder that holds")),
                 qPrintable(folder.problems().first().reason));
    }

    // Checking, the device gives nothing of a member whose trailer fails; it fails the
    // first read of it instead. Unchecked, the bytes come through and the read after them fails.
    void deviceChecksMembersFirst_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<int>("delivered");
        QTest::newRow("checking") << true << 1;
        QTest::newRow("not checking") << false << 2;
    }

    void deviceChecksMembersFirst()
    {
        QFETCH(bool, checking);
        QFETCH(int, delivered);
        const QByteArray first = QByteArray("From a\nSubject: 1\n\none\n").repeated(50);
        const QByteArray second = QByteArray("From b\nSubject: 2\n\ntwo\n").repeated(50);
        QByteArray damagedSecond = gz(second);
        damageAt(damagedSecond, "two", 0);
        const QString path = mDir.filePath(QStringLiteral("list.txt.gz"));
        QVERIFY(writeFile(path, gz(first) + damagedSecond));

        TarnCompressionDevice device(path, TarnCompressionDevice::GZip);
        device.setCheckingMembers(checking);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QByteArray read;
        char buffer[4096];
        qint64 n = 0;
        while ((n = device.read(buffer, sizeof buffer)) > 0) {
            read.append(buffer, int(n));
        }
        QCOMPARE(n, qint64(-1));
        QVERIFY2(device.errorString().contains(QLatin1String("incorrect data check")), qPrintable(device.errorString()));
        QCOMPARE(read.size(), first.size() * delivered);
        QVERIFY(read.startsWith(first));
        QVERIFY(device.atEnd());
    }
};

QTEST_GUILESS_MAIN(TarnArchiveChecksTest)
#include "tst_tarnarchivechecks.moc"
