// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filtermailman.h>
#include <Ferry/Filters/filtermbox.h>

#include "corpus.h"
#include "filterrun.h"
#include "sourcefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;

namespace {

using Run = FilterRun<FilterMailmanGzip>;

QString writeArchive(const QTemporaryDir& dir, const QString& name, const QByteArray& mbox)
{
    writeFixture(dir.filePath(name), mbox);
    return SourceFixture::gzip(dir.filePath(name));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class FilterMailmanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The real sample mailboxes, compressed with gzip: every message comes out as the
    // mbox filter cuts it from the uncompressed file, but with "user at host" turned
    // back into "user@host" on each message's first line after the first message.
    void sameMessagesAsTheMboxFilter_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("teaparty") << "teaparty.mbox";
        QTest::newRow("content-length") << "content-length.mbox.txt";
        QTest::newRow("long line") << "issue1189.mbox.txt";
        QTest::newRow("mime") << "mime.mbox";
        QTest::newRow("byte-order mark") << "unmunged.mbox.txt";
    }

    void sameMessagesAsTheMboxFilter()
    {
        QFETCH(QString, file);
        const QByteArray original = readAll(QStringLiteral(FERRY_CORPORA_DIR "/mbox/") + file);
        FERRY_REQUIRE_CORPUS(!original.isEmpty());
        // An archive of the list, with addresses written as the list manager does.
        QByteArray archived = original;
        archived.replace("@", " at ");
        QTemporaryDir dir;
        writeFixture(dir.filePath("list.txt"), archived);
        const QString gz = SourceFixture::gzip(dir.filePath("list.txt"));

        FilterRun<FilterMBox> mbox;
        mbox.filter.importMails({dir.filePath("list.txt")});
        Run run;
        run.filter.importMails({gz});

        QList<QByteArray> expected = mbox.bytes();
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QByteArray& message = expected[i];
            const qsizetype end = message.indexOf('\n');
            const qsizetype lineEnd = end < 0 ? qMin<qsizetype>(message.size(), 4095) : qMin<qsizetype>(end + 1, 4095);
            message.replace(0, lineEnd, message.left(lineEnd).replace(" at ", "@"));
        }
        QCOMPARE(run.bytes(), expected);
        QCOMPARE(run.importer.folderPaths(), QStringList(expected.size(), QStringLiteral("MAILMAN-list.txt")));
        QVERIFY(run.log.errorLines.isEmpty());
        QCOMPARE(run.log.current.last(), 100);
        QCOMPARE(run.log.overall.last(), 100);
    }

    // Only the first line of each message is rewritten, whole, zero bytes and all. The
    // empty line at the end of the archive is the format's.
    void firstLineRewrite()
    {
        QTemporaryDir dir;
        const QByteArray mbox = SourceFixture::bytes("From list\nFrom: a at b (A)\nTo: c at d\n\nsee a at b\n"
                                                     "From list\nFrom: e at f\0g at h\nSubject: z\n\n");
        const QString gz = writeArchive(dir, "list.txt", mbox);
        Run run;
        run.filter.importMails({gz});
        QCOMPARE(run.bytes(), (QList<QByteArray>{"From: a at b (A)\nTo: c at d\n\nsee a at b\n",
                                                  SourceFixture::bytes("From: e@f\0g@h\nSubject: z\n")}));
        QCOMPARE(run.log.infoLines, (QStringList{QStringLiteral("Importing emails from %1...").arg(gz),
                                                 QStringLiteral("Finished importing emails from %1").arg(gz)}));
        QCOMPARE(run.log.to, QStringList{QStringLiteral("MAILMAN-list.txt")});
    }

    // Progress is the share of the compressed file read, and each archive ends at 100.
    void progressOverTwoArchives()
    {
        QTemporaryDir dir;
        const QString a = writeArchive(dir, "a.txt", SourceFixture::mbox(3000, "a"));
        const QString b = writeArchive(dir, "b.txt", SourceFixture::mbox(2, "b"));
        Run run;
        run.filter.importMails({a, b});
        QCOMPARE(run.importer.messages.size(), 3002);
        for (int p : std::as_const(run.log.current)) {
            QVERIFY(p >= 0 && p <= 100);
        }
        // Somewhere in the middle the first archive is part read.
        QVERIFY(run.log.current.contains(50) || run.log.current.count() > 100);
        QVERIFY(run.log.overall.contains(50));
        QCOMPARE(run.log.overall.last(), 100);
        QCOMPARE(run.importer.clearCountDuplicateCalls, 2);
    }

    // Files that are not sound archives are named in a line, never passed off as empty
    // archives; the messages before a cut are imported, the one it cut short is not.
    // Bytes that decode but fail the stream's check at its end may be wrong in any
    // message, so none of them is imported.
    void badArchives_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("not gzip") << "plain" << 0 << "Could not read %1 as a gzip-compressed file: ";
        QTest::newRow("empty") << "empty" << 0 << "Could not read %1 as a gzip-compressed file: the file is empty";
        QTest::newRow("truncated") << "truncated" << -1 << "Could not read %1 past byte ";
        QTest::newRow("damaged") << "damaged" << 0
                                 << "Could not read %1 as a gzip-compressed file: the compressed data fails its check";
    }

    void badArchives()
    {
        QFETCH(QString, kind);
        QFETCH(int, imported);
        QFETCH(QString, errorStart);
        QTemporaryDir dir;
        const QByteArray mbox = SourceFixture::mbox(20000);
        QString path = writeArchive(dir, "list.txt", mbox);
        QByteArray bytes = readAll(path);
        if (kind == "plain") {
            bytes = mbox;
        } else if (kind == "empty") {
            bytes.clear();
        } else if (kind == "truncated") {
            bytes.truncate(bytes.size() / 2);
        } else {
            for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) {
                bytes[i] = char(~bytes[i]);
            }
        }
        writeFixture(path, bytes);
        const QByteArray before = readAll(path);
        Run run;
        run.filter.importMails({path, writeArchive(dir, "next.txt", SourceFixture::mbox(1, "next"))});

        QVERIFY2(!run.log.errorLines.isEmpty(), qPrintable(kind));
        QVERIFY2(run.log.errorLines.last().startsWith(errorStart.arg(path)), qPrintable(run.log.errorLines.last()));
        const QStringList folders = run.importer.folderPaths();
        QCOMPARE(folders.count(QStringLiteral("MAILMAN-next.txt")), 1);
        const qsizetype fromBroken = folders.count(QStringLiteral("MAILMAN-list.txt"));
        if (imported >= 0) {
            QCOMPARE(fromBroken, imported);
        } else {
            // Part of the archive came in, in order: a cut-off stream gives the truth.
            QVERIFY(fromBroken > 0 && fromBroken < 20000);
            for (qsizetype i = 0; i < fromBroken; ++i) {
                QCOMPARE(run.importer.messages.at(i).bytes,
                         "Subject: m " + QByteArray::number(i) + "\n\nbody " + QByteArray::number(i) + "\n");
            }
        }
        QCOMPARE(run.info.tally().failedSources, 1);
        QCOMPARE(readAll(path), before);
    }

    void unopenableArchives()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath("missing.txt.gz");
        QDir().mkpath(dir.filePath("folder.txt.gz"));
        const QString good = writeArchive(dir, "good.txt", SourceFixture::mbox(1));
        Run run;
        run.filter.importMails({missing, dir.filePath("folder.txt.gz"), good});
        QCOMPARE(run.log.alerts, (QStringList{QStringLiteral("Unable to open %1, skipping").arg(missing),
                                              QStringLiteral("Unable to open %1, skipping").arg(dir.filePath("folder.txt.gz"))}));
        QCOMPARE(run.importer.folderPaths(), QStringList{QStringLiteral("MAILMAN-good.txt")});
        QCOMPARE(run.log.overall, (QList<int>{0, 100}));
    }

    // One line of 100 MB, streamed: it arrives whole, and memory does not grow with it.
    void enormousLine()
    {
        QTemporaryDir dir;
        const qint64 size = 100 * 1024 * 1024;
        SourceFixture::writeLongLine(dir.filePath("big.txt"), "From a\nSubject: big\n\n", size, "\nFrom b\nSubject: end\n\nend\n");
        const QString gz = SourceFixture::gzip(dir.filePath("big.txt"));
        QFile::remove(dir.filePath("big.txt"));
        MeasuredRun<FilterMailmanGzip> run;
        run.filter.importMails({gz});
        QCOMPARE(run.importer.messages.size(), 2);
        QCOMPARE(run.importer.messages.at(0).size, qint64(sizeof("Subject: big\n\n") - 1) + size + 1);
        QCOMPARE(run.importer.messages.at(1).head, QByteArray("Subject: end\n\nend\n"));
        QVERIFY2(run.growthKiB() < 32 * 1024, qPrintable(QString::number(run.growthKiB())));
    }
};

QTEST_GUILESS_MAIN(FilterMailmanTest)
#include "tst_filtermailman.moc"
