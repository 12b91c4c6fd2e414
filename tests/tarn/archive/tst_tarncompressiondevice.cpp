// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "gzipfixture.h"
#include "tarncompressiondevice.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Text that does not compress away, so that a cut file loses real content.
QByteArray noisyLines(int count)
{
    QByteArray out;
    quint32 seed = 42;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed start value gives the same bytes on
        // each run. The first step yields 42 * 1664525 + 1013904223 = 1083814273.
        seed = seed * 1664525u + 1013904223u;
        // The remainder is 0 to 6, so the number stands one to seven times. The first seed leaves
        // 3 and is written four times: six base-36 digits each, 25 bytes with the newline. No line
        // exceeds 7 * 7 + 1 = 50 bytes.
        out += QByteArray::number(seed, 36).repeated(1 + int(seed % 7)) + '\n';
    }
    return out;
}

// What readLine with a buffer of `bufferSize` bytes must hand out, piece by piece.
QList<QByteArray> expectedPieces(const QByteArray& content, int bufferSize)
{
    QList<QByteArray> pieces;
    int at = 0;
    while (at < content.size()) {
        const int newline = content.indexOf('\n', at);
        int length = (newline < 0 ? content.size() : newline + 1) - at;
        // readLine keeps one byte of the buffer for the terminating zero. With 4096 bytes, a line
        // of 10001 bytes including its newline comes as 4095, 4095 and 1811.
        length = qMin(length, bufferSize - 1);
        pieces << content.mid(at, length);
        at += length;
    }
    return pieces;
}

// Reads the way the mailing-list filter does: a 4096-byte buffer until atEnd().
QList<QByteArray> readPieces(TarnCompressionDevice& device, bool* positionsRight)
{
    QList<QByteArray> pieces;
    char buffer[4096];
    qint64 total = 0;
    *positionsRight = true;
    while (!device.atEnd()) {
        const qint64 n = device.readLine(buffer, sizeof buffer);
        // Stopping on zero or an error keeps the loop finite if atEnd() does not turn true; both
        // callers check atEnd() again afterwards.
        if (n <= 0) {
            break;
        }
        pieces << QByteArray(buffer, int(n));
        // The flag can only go down, so one wrong position early in a long run still shows at the
        // end. buffer[n] stays inside the array, as n is at most 4095.
        total += n;
        *positionsRight = *positionsRight && device.pos() == total && buffer[n] == '\0';
    }
    return pieces;
}

} // namespace

// Slots ending in _data fill a table, and Qt Test runs the slot of the same name once per row. The
// device is created anew in each run, while the temporary directory is shared by the whole class.
class TarnCompressionDeviceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readsLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("members");
        QTest::addColumn<QByteArray>("padding");

        const QByteArray longLine = QByteArray("x").repeated(10000) + '\n';
        const QByteArray hugeLine = QByteArray("y").repeated(70000) + '\n';
        const QByteArray text = "From a@example.org Mon Jan  1 00:00:00 2001\nSubject: hi\n\nbody\r\n";

        QTest::newRow("one member") << QList<QByteArray>{text + longLine + "tail without newline"} << QByteArray();
        QTest::newRow("lines longer than any buffer")
            << QList<QByteArray>{hugeLine + text + hugeLine + longLine} << QByteArray();
        // The 4095 z fill a piece completely, so the newline of that line must come alone,
        // followed by the empty line: three pieces of 4095, 1 and 1 bytes.
        QTest::newRow("exactly one buffer") << QList<QByteArray>{QByteArray("z").repeated(4095) + "\n\n"} << QByteArray();
        // A line that starts in one member and ends in the next.
        QTest::newRow("several members")
            << QList<QByteArray>{text + "split ", "line\n" + longLine, QByteArray(), noisyLines(2000)} << QByteArray();
        QTest::newRow("zero padding after the last member") << QList<QByteArray>{text} << QByteArray(1024, '\0');
        QTest::newRow("empty content") << QList<QByteArray>{QByteArray()} << QByteArray();
    }

    void readsLines()
    {
        QFETCH(QList<QByteArray>, members);
        QFETCH(QByteArray, padding);
        const QString path = m_dir.filePath("lines.gz");
        QVERIFY(writeGzip(path, members));
        if (!padding.isEmpty()) {
            QVERIFY(writeFile(path, readFile(path) + padding));
        }
        // Gzip members written one after another decompress to their contents joined, with nothing
        // marking the seam. "split " and "line" must therefore come out as one line.
        const QByteArray content = members.join();

        TarnCompressionDevice device(path, TarnCompressionDevice::GZip);
        QVERIFY(device.atEnd());
        QVERIFY(device.open(QIODevice::ReadOnly));
        QVERIFY(device.isSequential());
        QCOMPARE(device.pos(), qint64(0));
        bool positionsRight = false;
        const QList<QByteArray> pieces = readPieces(device, &positionsRight);
        // Comparing the pieces, not just the joined bytes, also catches a line that is cut at the
        // wrong place.
        QCOMPARE(pieces, expectedPieces(content, 4096));
        QVERIFY(positionsRight);
        QVERIFY(device.atEnd());
        QCOMPARE(device.pos(), qint64(content.size()));
        // The compressed position stops behind the last member, so padding is not counted: with
        // 1024 zero bytes appended it is the file size less 1024.
        QCOMPARE(device.compressedPos(), QFileInfo(path).size() - padding.size());
        // QIODevice returns "Unknown error" when no error text was set, so both forms mean that
        // nothing went wrong.
        QVERIFY(device.errorString().isEmpty() || device.errorString() == QLatin1String("Unknown error"));
        device.close();
        QVERIFY(device.atEnd());

        // A second run over the same device starts afresh.
        QVERIFY(device.open(QIODevice::ReadOnly));
        QCOMPARE(device.readAll(), content);
    }

    // Damaged files give what could be decompressed, then end with an error text.
    // Deflate data is checked only at the end of a member, so bytes decoded from a
    // corrupt stretch may come through before the error; what precedes it is intact.
    void endsAtDamage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("intact");
        QTest::addColumn<bool>("prefixOnly");

        const QByteArray content = noisyLines(20000);
        const QString good = m_dir.filePath("good.gz");
        QVERIFY(writeGzip(good, {content}));
        const QByteArray gz = readFile(good);
        // The rows below cut and flip bytes at the half, which has to lie well inside the
        // compressed data for the intact quarter to be decodable.
        QVERIFY(gz.size() > 100000);
        QByteArray flipped = gz;
        for (int i = gz.size() / 2; i < gz.size() / 2 + 64; ++i) {
            flipped[i] = char(~flipped[i]);
        }
        QByteArray noise(5000, Qt::Uninitialized);
        // A fixed formula instead of random bytes keeps the row repeatable. It starts with 0x00
        // and 0xdd, which is not the gzip signature 0x1f 0x8b.
        for (int i = 0; i < noise.size(); ++i) {
            noise[i] = char((i * 7919) >> 3);
        }
        // Compressed and plain offsets do not match exactly, so half of the file is only required
        // to give back a quarter of the text.
        const int quarter = content.size() / 4;

        QTest::newRow("truncated") << gz.left(gz.size() / 2) << content << quarter << true;
        // A gzip member ends with a four-byte checksum and a four-byte length. Without the length
        // the text is all there, yet the member is incomplete and must count as damaged.
        QTest::newRow("trailer missing") << gz.left(gz.size() - 4) << content << quarter << true;
        QTest::newRow("corrupt in the middle") << flipped << content << quarter << false;
        QTest::newRow("header only") << gz.left(10) << content << 0 << true;
        QTest::newRow("not gzip") << noise << QByteArray() << 0 << true;
        QTest::newRow("one byte") << QByteArray("\x1f") << QByteArray() << 0 << true;
    }

    void endsAtDamage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, content);
        QFETCH(int, intact);
        QFETCH(bool, prefixOnly);
        const QString path = m_dir.filePath("damaged.gz");
        QVERIFY(writeFile(path, bytes));

        TarnCompressionDevice device(path, TarnCompressionDevice::GZip);
        QVERIFY(device.open(QIODevice::ReadOnly));
        bool positionsRight = false;
        const QByteArray read = readPieces(device, &positionsRight).join();
        QVERIFY(positionsRight);
        QVERIFY(device.atEnd());
        QVERIFY(read.size() >= intact);
        QCOMPARE(read.left(intact), content.left(intact));
        // Flipped bytes may decode to wrong text, so that row is held to its intact part only. In
        // the other rows whatever was read must be the beginning of the content.
        if (prefixOnly) {
            QVERIFY(content.startsWith(read));
        }
        if (intact == 0) {
            QVERIFY(read.isEmpty());
        }
        QVERIFY(!device.errorString().isEmpty());
        QVERIFY(device.errorString() != QLatin1String("Unknown error"));
    }

    void unopenedDeviceIsAtEnd()
    {
        TarnCompressionDevice device(m_dir.filePath("does-not-exist.gz"), TarnCompressionDevice::GZip);
        QVERIFY(!device.open(QIODevice::ReadOnly));
        QVERIFY(device.atEnd());
        QCOMPARE(device.pos(), qint64(0));
        QVERIFY(!device.errorString().isEmpty());
        char buffer[16];
        // The expected warning has to be announced before the call that prints it, and the test
        // fails if it does not come.
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::readLine (TarnCompressionDevice): device not open");
        QCOMPARE(device.readLine(buffer, sizeof buffer), qint64(-1));

        // This file exists and is valid, so the refusals below can only come from the open mode.
        const QString path = m_dir.filePath("writable.gz");
        QVERIFY(writeGzip(path, {"x\n"}));
        TarnCompressionDevice writer(path, TarnCompressionDevice::GZip);
        QVERIFY(!writer.open(QIODevice::WriteOnly));
        QVERIFY(!writer.open(QIODevice::ReadWrite));
        QVERIFY(writer.atEnd());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TarnCompressionDeviceTest)
#include "tst_tarncompressiondevice.moc"
