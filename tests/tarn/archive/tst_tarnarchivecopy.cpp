// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Copying an entry out a block at a time: the same bytes as data(), from the spool and
// streamed from the archive, in any order of entries; a device that takes less stops
// the copy with its reason.
#include "archivewriter.h"
#include "tarnarchive.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Takes `room` bytes, then refuses.
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 room)
        : mRoom(room)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Accepts what fits and reports a short count, then -1 once the room is used up. With room
    // 100000 and writes of 65536, the first is taken whole, the second gives 34464 and the third
    // -1.
    qint64 writeData(const char*, qint64 size) override
    {
        const qint64 n = qMin(size, mRoom);
        // The reason is set at the short write already, so a copy that stops there finds it as
        // well as one that goes on to the -1.
        if (n < size) {
            setErrorString(QStringLiteral("No space left on device"));
        }
        mRoom -= n;
        return n > 0 ? n : -1;
    }

private:
    qint64 mRoom;
};

// The archive must be open and `dir` must name a directory, since the cast is not checked. A
// missing directory or file gives null.
const TarnArchiveFile* file(const TarnArchive& archive, const QString& dir, const QString& name)
{
    const auto* d = static_cast<const TarnArchiveDirectory*>(archive.directory()->entry(dir));
    const TarnArchiveEntry* e = d ? d->entry(name) : nullptr;
    return e && e->isFile() ? static_cast<const TarnArchiveFile*>(e) : nullptr;
}

} // namespace

class TarnArchiveCopyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copyTo_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("streaming");
        for (const bool streaming : {false, true}) {
            const char* how = streaming ? "streamed" : "spooled";
            // addRow() formats the row name, which keeps the names distinct over both passes of
            // the loop.
            QTest::addRow("zip %s", how) << "zip" << "" << streaming;
            QTest::addRow("tar.gz %s", how) << "pax" << "gzip" << streaming;
        }
    }

    void copyTo()
    {
        QFETCH(QString, format);
        QFETCH(QString, filter);
        QFETCH(bool, streaming);
        QByteArray large;
        // Numbered lines make each stretch of the content different, so a block that is lost,
        // repeated or misplaced shows in the comparison. The loop ends with the first line that
        // reaches 3 MiB.
        for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) {
            large += "line " + QByteArray::number(i) + '\n';
        }
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("a.") + format);
        QVERIFY(writeArchive(path, format.toLatin1().constData(), filter.toLatin1().constData(),
                             {{"d/large", large}, {"d/small", "small\n"}, {"d/empty", ""}}));
        // Both readers are constructed on the same path, but only the one chosen below is opened.
        // They are declared after `tmp` and so destroyed before the directory is removed.
        TarnTar tar(path);
        TarnZip zip(path);
        TarnArchive& archive = format == QLatin1String("zip") ? static_cast<TarnArchive&>(zip) : tar;
        archive.setStreaming(streaming);
        QVERIFY2(archive.open(QIODevice::ReadOnly), qPrintable(archive.errorString()));

        // Out of the archive's order, and back.
        for (const char* name : {"small", "large", "empty", "large"}) {
            const TarnArchiveFile* f = file(archive, QStringLiteral("d"), QLatin1String(name));
            QVERIFY(f);
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            QString error;
            QVERIFY2(f->copyTo(&out, &error), qPrintable(error));
            QCOMPARE(out.data(), f->data());
        }
        // The loop compares copyTo() only with data(), which could both be wrong in the same way;
        // this compares with the bytes that were written.
        QCOMPARE(file(archive, QStringLiteral("d"), QStringLiteral("large"))->data(), large);

        // 100000 bytes are far less than the 3 MiB entry, so the device refuses in the middle of
        // the copy.
        FullDevice full(100000);
        QString error;
        QVERIFY(!file(archive, QStringLiteral("d"), QStringLiteral("large"))->copyTo(&full, &error));
        QCOMPARE(error, QStringLiteral("No space left on device"));
        // The archive reads on after a copy that was refused.
        QBuffer again;
        again.open(QIODevice::WriteOnly);
        QVERIFY(file(archive, QStringLiteral("d"), QStringLiteral("large"))->copyTo(&again));
        QCOMPARE(again.data(), large);
    }
};

QTEST_GUILESS_MAIN(TarnArchiveCopyTest)
#include "tst_tarnarchivecopy.moc"
