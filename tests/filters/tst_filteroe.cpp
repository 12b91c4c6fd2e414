// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filteroe.h>

#include "binaryreader.h"
#include "faultinjection.h"
#include "filterrun.h"
#include "oefixture.h"
#include "messagestatus.h"
#include "oereader_p.h"
#include "recordingdialogs.h"
#include "recordingimporter.h"
#include "recordingsink.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;
using namespace OeFixture;

namespace {

using Run = FilterRun<FilterOE>;

void writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    writeFixture(dir.filePath(name), bytes);
}

// Gives `bodySize` bytes, headers included, plus a closing CRLF. With n = 1 and the default 40,
// the headers take 22 bytes, 18 letters follow and the result is 42 bytes long. A `bodySize` below
// the length of the headers adds no letters.
QByteArray message(int n, int bodySize = 40)
{
    QByteArray out = "Subject: message " + QByteArray::number(n) + "\r\n\r\n";
    while (out.size() < bodySize) {
        // The letter depends on both the position and `n`, so neighbouring messages differ in the
        // body too, and a block put in the wrong place shows: for n = 1 the first letter, at
        // position 22, is 'a' + 23 = 'x'.
        out += char('a' + (out.size() + n) % 26);
    }
    return out + "\r\n";
}

// The readers driven from memory, collecting what they give.
struct Collector : OeReaderClient {
    // One buffer serves every message: `beginMessage` lends it out for the reader to write to, and
    // `endMessage` copies its contents to `messages`. The reader must not keep the pointer beyond
    // the message.
    QBuffer current;
    QList<QByteArray> messages;
    QList<OeFolderEntry> folders;
    int damaged = 0;

    QIODevice* beginMessage() override
    {
        // The old contents go before the buffer is opened: QBuffer ignores `setData` while it is
        // open.
        current.setData(QByteArray());
        current.open(QIODevice::WriteOnly);
        return &current;
    }
    void endMessage() override
    {
        current.close();
        messages << current.data();
    }
    // Only the number of failures is kept; the kind of damage is dropped.
    void messageFailed(OeDamage) override { ++damaged; }
    void folderEntry(const OeFolderEntry& entry) override { folders << entry; }
};

// At file level because a Qt message handler is a plain function and cannot capture a local list.
// Whoever installs `collectDebug` clears the list first.
QStringList s_debug;
void collectDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Lines of other categories or levels are dropped, not passed on, for as long as the handler
    // is installed.
    if (type == QtDebugMsg && qstrcmp(context.category, "org.tarn.pim.ferry") == 0) {
        s_debug << message;
    }
}

// Runs `run` over a directory that holds only `name`, with the current row's file,
// and checks the row's messages and error lines ("{dir}" in them stands for the
// directory).
void checkSingleFile(const QString& name, Run& run)
{
    // The row must come from a data function with columns of exactly these three names and types.
    // A QCOMPARE that fails in here returns from this helper only, so a caller with more to check
    // has to ask `QTest::currentTestFailed()` before it goes on.
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(QStringList, errors);
    QTemporaryDir dir;
    writeFile(dir, name, file);
    run.filter.importMails(dir.path());
    QCOMPARE(run.bytes(), expected);
    // The rows are built before the temporary directory exists, so its path can be put in only
    // now.
    errors.replaceInStrings(QStringLiteral("{dir}"), dir.path());
    QCOMPARE(run.log.errorLines, errors);
}

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class FilterOETest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialogRequestAndNothingChosen()
    {
        // Only an address to recognize in the recorded request. There is no widget behind it, so
        // nothing on the way may dereference it.
        QWidget* parent = reinterpret_cast<QWidget*>(0x42);
        // Has to exist before `import()` asks for a directory. No answer is queued here, which
        // stands for a dialog closed without a choice and leads to the alert checked below.
        RecordingDialogs dialogs;
        Run run(parent);
        run.filter.import();
        QCOMPARE(dialogs.requests.size(), 1);
        const auto& r = dialogs.requests.first();
        QCOMPARE(r.kind, RecordingDialogs::ExistingDirectory);
        QCOMPARE(r.parent, parent);
        QVERIFY(r.caption.isEmpty());
        QCOMPARE(r.dir, QDir::homePath());
        QCOMPARE(r.options, QFileDialog::ShowDirsOnly);
        QCOMPARE(run.log.alerts, QStringList{QStringLiteral("No directory selected.")});

        // A directory was given, but nothing in it has a mailbox's name: a different alert, which
        // names the directory.
        QTemporaryDir dir;
        writeFile(dir, "notes.txt", "x");
        Run empty;
        empty.filter.importMails(dir.path());
        QCOMPARE(empty.log.alerts,
                 QStringList{QStringLiteral("No Outlook Express mailboxes found in directory %1.").arg(dir.path())});
        // The filter gives up before it reports any progress; a run that finds files starts with
        // an overall value of 0.
        QVERIFY(empty.log.overall.isEmpty());
    }

    // The reading helpers under the readers: over a device and over bytes alike, a field
    // not wholly inside the data reads as 0, and no offset wraps.
    void binaryReaderBounds()
    {
        // 13 bytes: the numbers 1 to 8 at offsets 0 to 7, then 'a' 'b' NUL 'c' 'd' at 8 to 12. The
        // explicit length 5 keeps what follows the NUL, which would otherwise end the literal.
        const QByteArray data = QByteArray::fromHex("0102030405060708") + QByteArray("ab\0cd", 5);
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        BinaryReader overDevice(&buffer);
        BinaryReader overBytes(data);
        for (BinaryReader* r : {&overDevice, &overBytes}) {
            QCOMPARE(r->size(), 13);
            // Fields are little-endian: the bytes 01 02 03 04 read as 0x04030201, and 06 07 08 at
            // offset 5 as 0x080706.
            QCOMPARE(r->u32At(0), 0x04030201u);
            QCOMPARE(r->u24At(5), 0x080706u);
            QCOMPARE(r->u16At(11), quint16('c' | ('d' << 8)));
            QCOMPARE(r->u16At(12), quint16(0)); // one byte left
            // Needs bytes 10 to 13, but the last is 12. The field reads as 0 as a whole, not as
            // the three bytes that are there.
            QCOMPARE(r->u32At(10), 0u);
            QCOMPARE(r->u32At(-1), 0u);
            // The offset is 2^32. Cut to 32 bits it would become 0 and give 0x04030201.
            QCOMPARE(r->u32At(0xFFFFFFFFll + 1), 0u);
            QCOMPARE(r->u8At(std::numeric_limits<qint64>::max()), quint8(0));
            // 12 plus the largest qint64 overflows, so the check cannot be made by adding offset
            // and length.
            QVERIFY(!r->contains(12, std::numeric_limits<qint64>::max()));
            QCOMPARE(r->cStringAt(8), QByteArray("ab"));
            QCOMPARE(r->cStringAt(11), QByteArray("cd")); // ends with the data
            // Unlike a number, a run of bytes is shortened to what is there: 3 of the 100 asked
            // for.
            QCOMPARE(r->bytesAt(10, 100), QByteArray("\0cd", 3));
            // The same rule for reading in sequence: with three bytes left `readU32` gives 0, and
            // the position moves to the end instead of staying at 10. A loop that reads until
            // `atEnd()` therefore stops.
            r->seek(10);
            QCOMPARE(r->readU32(), 0u);
            QVERIFY(r->atEnd());
            QCOMPARE(r->pos(), 13);
        }
    }

    // Over a file the reader keeps a few windows of it in memory: whatever is read, and
    // in whatever order, reads as it does over the same bytes in memory, also where a
    // field or a block runs over a window's edge or more windows are in use than kept.
    void binaryReaderWindows()
    {
        constexpr qint64 Size = 300000;
        QByteArray data(Size, Qt::Uninitialized);
        for (qint64 i = 0; i < Size; ++i) {
            // The values run from 1 to 251, never 0, so a C string can end only at the two zeros
            // planted below. The `i >> 9` term shifts the pattern every 512 bytes, so that bytes
            // taken from a wrong window do not match by chance of a short period.
            data[i] = char((i * 131 + (i >> 9)) % 251 + 1);
        }
        data[65536 + 5] = 0;
        data[200000] = 0;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.bin"));
        writeFile(dir, "data.bin", data);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        BinaryReader overFile(&file);
        BinaryReader overBytes(data);
        QCOMPARE(overFile.size(), Size);
        // Hopping between six places, two of them on a window's edge.
        for (int round = 0; round < 3; ++round) {
            // 65534 and 131070 lie two bytes before multiples of 65536. From 65534 the 4-byte
            // field covers 65534 to 65537 and the 3-byte one 65535 to 65537, both over the edge,
            // while the 2-byte one starts right on it. From Size - 2 none of the three fits, and
            // both readers must give 0.
            for (const qint64 at : {qint64(0), qint64(65534), qint64(131070), qint64(140000), qint64(250000),
                                    Size - 4, qint64(10), Size - 2}) {
                QCOMPARE(overFile.u32At(at), overBytes.u32At(at));
                QCOMPARE(overFile.u24At(at + 1), overBytes.u24At(at + 1));
                QCOMPARE(overFile.u16At(at + 2), overBytes.u16At(at + 2));
            }
        }
        // In turn: 12 bytes over the edge at 65536; a block inside the first 64 KiB; one over two
        // edges; one that starts and ends on an edge; one that asks for 100 bytes where 10 are
        // left; a short one after the long ones.
        const QList<std::pair<qint64, qint64>> blocks{{65530, 12}, {60000, 4096}, {1000, 140000}, {131072, 65536},
                                                      {Size - 10, 100}, {70000, 20}};
        for (const auto& [at, length] : blocks) {
            QCOMPARE(overFile.bytesAt(at, length), overBytes.bytesAt(at, length));
            QBuffer a;
            QBuffer b;
            a.open(QIODevice::WriteOnly);
            b.open(QIODevice::WriteOnly);
            // The return value is compared as well as the bytes, so a shortened copy has to be
            // reported alike by both readers.
            QCOMPARE(overFile.copyTo(at, length, &a), overBytes.copyTo(at, length, &b));
            QCOMPARE(a.data(), b.data());
        }
        // The zero at 65541 ends the string after 11 bytes, five of them beyond the edge at 65536.
        QCOMPARE(overFile.cStringAt(65530), QByteArray(data.constData() + 65530, 11));
        QCOMPARE(overFile.cStringAt(100000), data.mid(100000, 100000)); // over two edges
        // With a limit the string ends at 170000, before the zero at 200000 is reached.
        QCOMPARE(overFile.cStringAt(100000, 70000), data.mid(100000, 70000));
        // Reads beyond the end, as at Size - 2, are no failure; only an error of the device sets
        // this.
        QVERIFY(!overFile.readFailed());
    }

    // A read that fails inside a window ends the data at the byte it failed at: what
    // lies before it reads as ever, in that window and in others, and nothing after it.
    void binaryReaderFailingRead()
    {
        // Without the fault injection in place the reads would simply succeed, so its absence is
        // reported by name before anything else is checked.
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
        constexpr qint64 Size = 200000;
        constexpr qint64 Fault = 70000; // in the second window
        QByteArray data(Size, Qt::Uninitialized);
        for (qint64 i = 0; i < Size; ++i) {
            // Again no zero bytes: the string read close to the fault can end only because the
            // data ends there.
            data[i] = char(i % 253 + 1);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.bin"));
        writeFile(dir, "data.bin", data);
        BinaryReader overBytes(data);
        // The failure is met in two ways, by a small field and by a long block. Both have to leave
        // the reader in the same state, which the checks after the branch compare. A reader keeps
        // its failure, so each round opens the file and makes a reader anew.
        for (const bool viaField : {true, false}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            FaultInjection fault(path, "read", EIO, Fault);
            BinaryReader reader(&file);
            // A read far from the fault succeeds and reports nothing: the error is found only when
            // its window is read.
            QCOMPARE(reader.u32At(100), overBytes.u32At(100));
            QVERIFY(!reader.readFailed());
            if (viaField) {
                // Covers 69998 to 70001, so the failing byte 70000 is one of the four and the
                // field is 0.
                QCOMPARE(reader.u32At(Fault - 2), 0u); // runs over the failing byte
            } else {
                // Of the 100000 bytes asked for, the 69000 from 1000 up to the fault come back.
                QCOMPARE(reader.bytesAt(1000, 100000), data.mid(1000, Fault - 1000));
            }
            QVERIFY(reader.readFailed());
            // The size shrinks from 200000 to 70000. Code that keeps an earlier `size()` would go
            // on using offsets that now read as 0.
            QCOMPARE(reader.size(), Fault);
            QCOMPARE(reader.u32At(Fault - 4), overBytes.u32At(Fault - 4));
            // In the same window as the fault but before it: the good part of a partly read window
            // stays usable.
            QCOMPARE(reader.u32At(66000), overBytes.u32At(66000));
            QCOMPARE(reader.u32At(Fault + 10), 0u);
            QCOMPARE(reader.bytesAt(60000, 20000), data.mid(60000, Fault - 60000));
            QCOMPARE(reader.cStringAt(Fault - 3), data.mid(Fault - 3, 3));
            // The first window again, now that the failure is known: what was readable before
            // still is.
            QCOMPARE(reader.u32At(100), overBytes.u32At(100));
        }
    }

    void oe4Mailbox_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<QStringList>("errors");
        // The fill is part of the expected text: nothing in the file tells it from the message, so
        // the reader passes it on.
        const QByteArray a = padded("Subject: a\r\n\r\nfirst\r\n", 'X');
        const QByteArray b = "Subject: b\r\n\r\nlast runs to the end";
        QTest::newRow("fill bytes kept, last to end of file") << mbx({a, b}) << QList<QByteArray>{a, b} << QStringList();
        // The count in the header decides, not the records present: two records with a count of 0
        // give no message and no error.
        QTest::newRow("count 0 reads nothing") << mbx({a, b}, 0) << QList<QByteArray>{} << QStringList();
        // The separator bytes at a word boundary inside the text cut it: what follows
        // is read as the next record's header words and text.
        const QByteArray cut = "text" + word(Oe4Separator) + "hdr1hdr2hdr3rest";
        // The separator stands at offset 4 of the text. "text" becomes the first message, the
        // three words hdr1 hdr2 hdr3 are passed over as header words, and "rest" becomes the
        // second.
        QTest::newRow("separator inside text") << mbx({cut}) << QList<QByteArray>{"text", "rest"} << QStringList();
        // Off a word boundary the same bytes are text.
        const QByteArray offBoundary = "ab" + word(Oe4Separator) + "cd";
        // Here the separator starts at offset 2, between two words, so the record stays whole with
        // those bytes in it.
        QTest::newRow("separator off boundary") << mbx({offBoundary}) << QList<QByteArray>{offBoundary} << QStringList();
        // An empty record is no message: it is not handed over.
        QTest::newRow("empty record between") << mbx({a, QByteArray(), b}) << QList<QByteArray>{a, b}
                                              << QStringList();
        // `b` is 34 bytes long, no whole number of words, so it is padded to put the separator
        // after it on a word boundary. That separator opens a third record, but only 2 bytes of
        // its header words follow; the two messages before it are still delivered.
        QTest::newRow("file cut in header words")
            << QByteArray(mbx({a, padded(b)}) + word(Oe4Separator) + "hd") << QList<QByteArray>{a, padded(b)}
            << QStringList{QStringLiteral("Could not import message 3 of {dir}/Mail.mbx (the file ends inside it)")};
    }

    void oe4Mailbox()
    {
        Run run;
        checkSingleFile(QStringLiteral("Mail.mbx"), run);
        // A failed comparison in the helper ends only the helper; without this the checks below
        // would run on a result already known to be wrong.
        if (QTest::currentTestFailed()) {
            return;
        }
        for (const auto& m : run.importer.messages) {
            // There is no Folders.dbx beside the mailbox, so the folder is named after the file,
            // without its extension.
            QCOMPARE(m.folderPath, QStringLiteral("OE-Import/Mail"));
            // Messages are handed over in files of their own, and none of these may be left behind
            // after the import.
            QVERIFY(!QFile::exists(m.messageFile));
        }
        QCOMPARE(run.log.infoLines.first(), QStringLiteral("Importing OE4 Mailbox ../Mail.mbx"));
        // The Outlook Express 4 reader reports no progress of its own.
        QCOMPARE(run.log.current, QList<int>{100});
    }

    void elementKindsAndDebugSummary()
    {
        Dbx dbx(Dbx::Mail);
        const QList<QByteArray> messages{message(1), message(2), message(3)};
        const quint32 b1 = dbx.addMessage(messages[0]);
        // The bool picks the element by which the record points at its message: true gives 0x84,
        // false 0x04. One true and two false make the counts 1 and 2 in the summary below.
        const quint32 r1 = dbx.addMailRecord(b1, true);
        const quint32 r2 = dbx.addMailRecord(dbx.addMessage(messages[1]), false);
        const quint32 r3 = dbx.addMailRecord(dbx.addMessage(messages[2]), false);
        const quint32 root = dbx.addRootOver({r1, r2, r3});
        QTemporaryDir dir;
        writeFile(dir, "Inbox.dbx", dbx.bytes());

        // The rules and the handler apply to the whole process. Both are put back before the first
        // QCOMPARE, since a failed comparison returns at once and would leave them in force for
        // the tests that follow.
        QLoggingCategory::setFilterRules(QStringLiteral("org.tarn.pim.ferry.debug=true"));
        s_debug.clear();
        const QtMessageHandler old = qInstallMessageHandler(collectDebug);
        Run run;
        run.filter.importMails(dir.path());
        qInstallMessageHandler(old);
        QLoggingCategory::setFilterRules(QString());

        QCOMPARE(run.bytes(), messages);
        QVERIFY(run.log.errorLines.isEmpty());
        // The summary has to be the last thing logged for the file, in this order, so only the
        // last three lines are compared.
        QCOMPARE(s_debug.mid(s_debug.size() - 3),
                 (QStringList{"total emails in current file: 3", "0x84 Mails: 1", "0x04 Mails: 2"}));
        QVERIFY(s_debug.contains(QStringLiteral("**** Offset of emaildata (0x84) %1  ****").arg(b1)));
        QVERIFY(s_debug.contains(QStringLiteral("Item count is 3 , Index at %1").arg(root)));
        QVERIFY(s_debug.contains(QStringLiteral("This index has 3 data pointers")));
    }

    // Entry children come before the entry's own record, the further node after all
    // entries; a count of 0 keeps a child or further node from being visited.
    void indexOrder()
    {
        Dbx dbx(Dbx::Mail);
        // `n % 2` switches between the two element kinds from one message to the next, so the
        // order is checked for a mix of both.
        auto mail = [&dbx](int n) { return dbx.addMailRecord(dbx.addMessage(message(n)), n % 2, n); };
        const quint32 m1 = mail(1), m2 = mail(2), m3 = mail(3), m4 = mail(4), m5 = mail(5), m6 = mail(6);
        // Holds message 99, which is missing from the expected list: if either link with a count
        // of 0 were followed, it would turn up.
        const quint32 unvisited = dbx.addNode({{mail(99), 0, 0}});
        const quint32 leaf = dbx.addNode({{m1, 0, 0}, {m2, 0, 0}});
        const quint32 further = dbx.addNode({{m5, 0, 0}}, unvisited, 0);
        // An entry is a record, its child node and the child's count. Traced: the child `leaf`
        // gives 1 and 2, then its entry gives 3; 4 comes without its child; then 6; the further
        // node gives 5 last. Hence 1 2 3 4 6 5.
        const quint32 root = dbx.addNode({{m3, leaf, 2}, {m4, unvisited, 0}, {m6, 0, 0}}, further, 1);
        // Counts the six messages that can be reached, not the seven in the file.
        dbx.setHeader(6, root);
        QTemporaryDir dir;
        writeFile(dir, "Inbox.dbx", dbx.bytes());
        Run run;
        run.filter.importMails(dir.path());
        QCOMPARE(run.bytes(), (QList<QByteArray>{message(1), message(2), message(3), message(4), message(6), message(5)}));
        QVERIFY(run.log.errorLines.isEmpty());
    }

    void chains_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<QStringList>("errors");
        // 1122 bytes plus the closing CRLF make 1124, exactly 512 + 512 + 100, the block sizes
        // used below.
        const QByteArray body = message(7, 1122);
        {
            Dbx dbx(Dbx::Mail);
            dbx.addRootOver({dbx.addMailRecord(dbx.addMessage(body, {512, 512, 100}), true)});
            QTest::newRow("512+512+100") << dbx.bytes() << QList<QByteArray>{body} << QStringList();
        }
        {
            // The chain is followed, not the file.
            Dbx dbx(Dbx::Mail);
            // The third argument is the order in which the blocks are laid down. `addMessage`
            // returns the start of the chain, so the record has to use that value and not the
            // lowest offset.
            const quint32 first = dbx.addMessage(body, {512, 512, 100}, {2, 0, 1});
            dbx.addRootOver({dbx.addMailRecord(first, false)});
            QTest::newRow("blocks out of file order") << dbx.bytes() << QList<QByteArray>{body} << QStringList();
        }
        {
            // Blocks of one message far apart, with another's data between them.
            Dbx dbx(Dbx::Mail);
            const quint32 first = dbx.end();
            // A block is a 16-byte header and its data, so the first one ends 528 bytes after
            // `first`; 256 KiB of other bytes follow before the second.
            const quint32 second = first + 16 + 512 + 256 * 1024;
            dbx.addBlock(body.left(512), second);
            // Fills the gap and brings the end of the file to `second`, so that the next
            // `addBlock` lands where the first block's link already points.
            dbx.data().resize(second, 'z');
            dbx.addBlock(body.mid(512), 0);
            dbx.addRootOver({dbx.addMailRecord(first, false)});
            QTest::newRow("blocks far apart") << dbx.bytes() << QList<QByteArray>{body} << QStringList();
        }
        {
            // Larger than what is gathered for one write.
            const QByteArray large = message(8, 3 * 1024 * 1024 + 77);
            Dbx dbx(Dbx::Mail);
            // A small message follows the large one, so anything left over from the first would
            // show up in the second.
            dbx.addRootOver({dbx.addMailRecord(dbx.addMessage(large), true), dbx.addMailRecord(dbx.addMessage(body), true, 2)});
            QTest::newRow("a message of three megabytes") << dbx.bytes() << QList<QByteArray>{large, body} << QStringList();
        }
        {
            // The last block ends exactly at the end of the file: the message is whole.
            Dbx dbx(Dbx::Mail);
            // Record and index are written first and point ahead, which leaves the block as the
            // last thing in the file. The 256 bytes have to hold both, since the resize below
            // would otherwise cut them off.
            const quint32 block = dbx.end() + 256;
            const quint32 record = dbx.addMailRecord(block, true);
            dbx.addRootOver({record});
            dbx.data().resize(block, '\0');
            dbx.addBlock("ends at the end", 0);
            dbx.data().chop(1); // "ends at the end" is 15 bytes; no fill after it
            QTest::newRow("last block ends at end of file")
                << dbx.bytes() << QList<QByteArray>{"ends at the end"} << QStringList();
        }
        // `n` is the message's place in the mailbox, failed ones included. checkSingleFile fills
        // in "{dir}".
        auto damaged = [](int n, const char* why) {
            return QStringLiteral("Could not import message %1 of {dir}/Inbox.dbx (%2)").arg(n).arg(QLatin1String(why));
        };
        {
            Dbx dbx(Dbx::Mail);
            // The link points 64 KiB beyond the end of this block, which takes 16 + 8 = 24 bytes.
            // The first part is readable, yet the message counts as failed as a whole, and the
            // next one is still imported.
            const quint32 first = dbx.addBlock("part one", dbx.end() + 24 + 0x10000);
            dbx.addRootOver({dbx.addMailRecord(first, true), dbx.addMailRecord(dbx.addMessage("ok"), true, 2)});
            QTest::newRow("next block past end")
                << dbx.bytes() << QList<QByteArray>{"ok"}
                << QStringList{damaged(1, "a block of its text lies outside the file")};
        }
        {
            Dbx dbx(Dbx::Mail);
            const quint32 a = dbx.end();
            // The block takes 16 + 4 = 20 bytes, so the next one starts at a + 20, and that one
            // links back to `a`.
            dbx.addBlock("loop", a + 20);
            dbx.addBlock("back", a);
            dbx.addRootOver({dbx.addMailRecord(a, true), dbx.addMailRecord(dbx.addMessage("ok"), false, 2)});
            QTest::newRow("looping chain") << dbx.bytes() << QList<QByteArray>{"ok"}
                                           << QStringList{damaged(1, "the blocks of its text form a loop")};
        }
        {
            Dbx dbx(Dbx::Mail);
            const quint32 first = dbx.addBlock("into the header", 0x10);
            // Two ways into the header: message 1 gets there by the link of a good block, message
            // 2 starts at offset 0. Both are reported as outside the file, and message 3 still
            // comes through.
            dbx.addRootOver({dbx.addMailRecord(first, true), dbx.addMailRecord(0, true, 2),
                             dbx.addMailRecord(dbx.addMessage("ok"), true, 3)});
            QTest::newRow("chain into header")
                << dbx.bytes() << QList<QByteArray>{"ok"}
                << QStringList{damaged(1, "a block of its text lies outside the file"),
                               damaged(2, "a block of its text lies outside the file")};
        }
        {
            // A block whose length runs past the end of the file is cut short.
            Dbx dbx(Dbx::Mail);
            const quint32 record = dbx.addMailRecord(dbx.end() + 48, false);
            dbx.addRootOver({record});
            dbx.addBlock(QByteArray(40, 'x'), 0);
            // The block is 16 + 40 = 56 bytes long and ends the file, so it starts at end() - 56,
            // with its length at offset 8. The length now says 400 where 40 bytes remain; the
            // message is reported and those 40 bytes are not delivered.
            put16(dbx.data(), dbx.end() - 56 + 8, 400);
            QTest::newRow("block longer than file")
                << dbx.bytes() << QList<QByteArray>{}
                << QStringList{damaged(1, "a block of its text runs past the end of the file")};
        }
    }

    void chains()
    {
        // The error lines in the rows name Inbox.dbx, so the file has to be written under that
        // name.
        Run run;
        checkSingleFile(QStringLiteral("Inbox.dbx"), run);
    }

    void progressOverEightMessages()
    {
        QList<QByteArray> messages;
        for (int i = 1; i <= 8; ++i) {
            messages << message(i);
        }
        QTemporaryDir dir;
        writeFile(dir, "Inbox.dbx", dbxMail(messages));
        Run run;
        run.filter.importMails(dir.path());
        QCOMPARE(run.bytes(), messages);
        // Whole percents, rounded down: 3 of 8 is 37.5 and gives 37. The second 100 comes when the
        // file is done.
        QCOMPARE(run.log.current, (QList<int>{12, 25, 37, 50, 62, 75, 87, 100, 100}));
        // 0 at the start, 100 after the only mail file, 100 again at the end of the import.
        QCOMPARE(run.log.overall, (QList<int>{0, 100, 100}));
    }

    void folderRecords()
    {
        Dbx dbx(Dbx::Folders);
        const quint32 r1 = dbx.addFolderRecord(7, 3, "Entw\xfcrfe \xa9", "Entw\xfcrfe.dbx");
        // A record without any elements still counts and still gives a folder entry, with all four
        // fields empty.
        const quint32 r2 = dbx.addRecord({});
        // An element that is repeated replaces the earlier one: id 2 and "second" remain. The
        // unknown kind 0x55 is passed over.
        const quint32 r3 = dbx.addRecord({{0x80, 1, {}}, {0x80, 2, {}}, {0x02, 0, QByteArrayLiteral("first\0")},
                                          {0x02, 0, QByteArrayLiteral("second\0")}, {0x55, 0, QByteArrayLiteral("ignored\0")}});
        dbx.addRootOver({r1, r2, r3});
        // The reader works on bytes in memory, without the filter, so the entries are seen as they
        // are before any path is made of them.
        BinaryReader reader(dbx.bytes());
        QCOMPARE(oeFileKind(reader), OeFileKind::DbxFolders);
        Collector collector;
        const OeReadReport report = readDbxFile(reader, collector, true, QString());
        QCOMPARE(report.records, 3);
        QCOMPARE(collector.folders.size(), 3);
        // The names in the file are Latin-1: the bytes 0xFC and 0xA9 have to arrive as ü and ©.
        QCOMPARE(collector.folders[0].name, QString::fromUtf8("Entwürfe ©"));
        QCOMPARE(collector.folders[0].fileName, QString::fromUtf8("Entwürfe.dbx"));
        QCOMPARE(collector.folders[0].id, QStringLiteral("7"));
        QCOMPARE(collector.folders[0].parentId, QStringLiteral("3"));
        QVERIFY(collector.folders[1].name.isEmpty() && collector.folders[1].fileName.isEmpty()
                && collector.folders[1].id.isEmpty() && collector.folders[1].parentId.isEmpty());
        QCOMPARE(collector.folders[2].id, QStringLiteral("2"));
        QCOMPARE(collector.folders[2].name, QStringLiteral("second"));
    }

    void folderPaths_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("path");
        // Whether the parents could be followed up to the top of the tree. It is true for a file
        // that is not in the table too: no folder was found, so none was left hanging.
        QTest::addColumn<bool>("traced");
        QTest::newRow("nested") << "2004.dbx" << "Projects/2004/" << true;
        QTest::newRow("case ignored") << "projects.DBX" << "Projects/" << true;
        QTest::newRow("not in table") << "Other.dbx" << "" << true;
        // The child stands before its parent in the table, so the parents cannot be looked up
        // while going through it once from the front.
        QTest::newRow("parent after child") << "Late.dbx" << "Projects/Later/Late/" << true;
        // Parent 31 is not in the table. The path keeps the part that is known.
        QTest::newRow("missing parent") << "Orphan.dbx" << "Orphan/" << false;
        // Loop's parent is 41 (B), B's is 42 (C) and C's is 41 again: the walk stops there, with
        // each name used once.
        QTest::newRow("parent loop") << "Loop.dbx" << "C/B/Loop/" << false;
        // A slash inside a name becomes "_", and ".." becomes "__", so a name stays one path
        // component and cannot lead out of the import folder.
        QTest::newRow("names cannot split or climb") << "Odd.dbx" << "__/a_b/" << true;
    }

    void folderPaths()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, path);
        QFETCH(bool, traced);
        // Name, file name, id, parent id. Root, which has no parent, is the top; its own name does
        // not appear in the paths.
        const QList<OeFolderEntry> table{
            {"Late", "Late.dbx", "20", "21"},
            {"Root", "", "0", ""},
            {"Projects", "Projects.dbx", "5", "0"},
            {"2004", "2004.dbx", "9", "5"},
            {"Later", "", "21", "5"},
            {"Orphan", "Orphan.dbx", "30", "31"},
            {"Loop", "Loop.dbx", "40", "41"},
            {"B", "", "41", "42"},
            {"C", "", "42", "41"},
            {"a/b", "Odd.dbx", "50", "51"},
            {"..", "", "51", "0"},
        };
        // Starts as the opposite of what is expected, so the check fails if the function leaves it
        // unset.
        bool wasTraced = !traced;
        QCOMPARE(oeFolderPathForFile(table, fileName, &wasTraced), path);
        QCOMPARE(wasTraced, traced);
    }

    // Folders.dbx first, the rest in name order, each mail file in its folder.
    void wholeDirectory()
    {
        QTemporaryDir dir;
        writeFile(dir, "Inbox.dbx", dbxMail({message(1), message(2)}));
        writeFile(dir, "Sent Items.dbx", dbxMail({message(3)}));
        writeFile(dir, "ENTW\xc3\x9c" "RFE.DBX", dbxMail({message(4)}));
        writeFile(dir, "Old.Mail.MBX", mbx({padded(message(5))}));
        // Ends in .dbx but holds no mail. It gives neither an info line nor an error line, yet it
        // counts as one of the files in the overall progress.
        writeFile(dir, "Offline.dbx", QByteArray::fromHex("cfad12fec7fd746f66e3d1119a4e00c0") + QByteArray(300, '\0'));
        // Here the order is id, parent, name, file. Old.Mail.MBX is left out on purpose of the
        // table: its folder is named after the file, less only the last extension.
        writeFile(dir, "Folders.dbx",
                  foldersDbx({{0, NoParent, "Outlook Express", ""},
                              {1, 0, "Local Folders", ""},
                              {2, 1, "Inbox", "Inbox.dbx"},
                              {3, 1, "Sent Items", "Sent Items.dbx"},
                              {4, 2, "Entw\xfcrfe", "entw\xfcrfe.dbx"}}));
        // A directory with a mailbox's name: it must not be opened as a file, nor counted in the
        // progress.
        QDir(dir.path()).mkdir("sub.dbx");
        RecordingDialogs dialogs;
        // Queued before `import()`, which takes it as the answer to its one request.
        dialogs.answers << QStringList{dir.path()};
        Run run;
        run.filter.import();

        // The table's Latin-1 name and the file name on disk match without regard to case.
        const QString umlautFile = QString::fromUtf8("ENTW\xc3\x9cRFE.DBX");
        // One path for each message, so Inbox with its two messages appears twice.
        QCOMPARE(run.importer.folderPaths(),
                 (QStringList{QString::fromUtf8("OE-Import/Local Folders/Inbox/Entw\xc3\xbcrfe/"),
                              "OE-Import/Local Folders/Inbox/", "OE-Import/Local Folders/Inbox/",
                              "OE-Import/Old.Mail", "OE-Import/Local Folders/Sent Items/"}));
        QCOMPARE(run.bytes(), (QList<QByteArray>{message(4), message(1), message(2), padded(message(5)), message(3)}));
        QCOMPARE(run.log.infoLines,
                 (QStringList{"Import folder structure...", "Importing OE5+ Folder file ../Folders.dbx",
                              "Importing OE5+ Mailbox ../" + umlautFile, "Importing OE5+ Mailbox ../Inbox.dbx",
                              "Importing OE4 Mailbox ../Old.Mail.MBX", "Importing OE5+ Mailbox ../Sent Items.dbx",
                              "Finished importing Outlook Express emails"}));
        QVERIFY2(run.log.errorLines.isEmpty(), qPrintable(run.log.errorLines.join('\n')));
        // Five files take a step of 20 each: the three .dbx mailboxes, Old.Mail.MBX and
        // Offline.dbx. Folders.dbx takes none. The last 100 marks the end of the import.
        QCOMPARE(run.log.overall, (QList<int>{0, 20, 40, 60, 80, 100, 100}));
        QCOMPARE(run.log.from.first(), QStringLiteral("Folders.dbx"));

        // A second run on the same filter sees only its own folder table.
        QTemporaryDir other;
        writeFile(other, "Inbox.dbx", dbxMail({message(6)}));
        writeFile(other, "Folders.dbx", foldersDbx({{0, NoParent, "Root", ""}, {8, 0, "Post", "Inbox.dbx"}}));
        // The recorder goes on collecting over runs; emptied, it shows only the second one.
        run.importer.messages.clear();
        run.filter.importMails(other.path());
        QCOMPARE(run.importer.folderPaths(), QStringList{"OE-Import/Post/"});
    }

    void lowerCaseFolderFileAndOnlyFolderFile()
    {
        QTemporaryDir dir;
        const QByteArray folders = foldersDbx({{0, NoParent, "Root", ""}, {2, 0, "Inbox", "Inbox.dbx"}});
        writeFile(dir, "folders.dbx", folders);
        writeFile(dir, "Inbox.dbx", dbxMail({message(1)}));
        Run run;
        run.filter.importMails(dir.path());
        // "Inbox.dbx" sorts before "folders.dbx": no tree is known when it is read.
        QCOMPARE(run.importer.folderPaths(), QStringList{"OE-Import/Inbox"});
        QVERIFY(run.log.infoLines.contains("Importing OE5+ Folder file ../folders.dbx"));

        QTemporaryDir only;
        writeFile(only, "Folders.dbx", folders);
        Run alone;
        alone.filter.importMails(only.path());
        QCOMPARE(alone.log.overall, (QList<int>{0, 100}));
        QVERIFY(alone.importer.messages.isEmpty());
        QVERIFY(alone.log.errorLines.isEmpty());
    }

    void refusedMessageAndStop()
    {
        QTemporaryDir dir;
        writeFile(dir, "A.dbx", dbxMail({message(1), message(2)}));
        writeFile(dir, "B.dbx", dbxMail({message(3)}));
        Run run;
        run.importer.result = false;
        run.importer.onMessage = [&run](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter.importMails(dir.path());
        QCOMPARE(run.importer.messages.size(), 1);
        // The line names the message and its mailbox, not the file it was handed over in.
        QCOMPARE(run.log.errorLines,
                 QStringList{QStringLiteral("Could not import message 1 of %1").arg(dir.filePath(QStringLiteral("A.dbx")))});
        QCOMPARE(run.info.tally().failed, 1);
        QCOMPARE(run.log.infoLines.mid(run.log.infoLines.size() - 2),
                 (QStringList{"Finished importing Outlook Express emails", "Finished import, canceled by user."}));
        FilterInfo reset; // clears the stop flag for the tests after this one
    }

    // Each damaged file gives its error lines; the sound files around it are imported.
    void badInputLeavesTheRest()
    {
        QTemporaryDir dir;
        const QByteArray good = dbxMail({message(1), message(2)});
        writeFile(dir, "A good.dbx", good);
        writeFile(dir, "B truncated.dbx", good.left(good.size() - 100));
        writeFile(dir, "C zeros.dbx", QByteArray(20000, '\0'));
        QByteArray huge = Dbx(Dbx::Mail).bytes();
        put32(huge, 0xC4, 0xFFFFFFFF);
        put32(huge, 0xE4, 0x7FFFFFF0);
        writeFile(dir, "D huge count.dbx", huge);
        {
            Dbx dbx(Dbx::Mail);
            const quint32 record = dbx.addMailRecord(dbx.addMessage(message(3)), true);
            const quint32 self = dbx.end();
            dbx.addNode({{record, self, 1}}, self, 1); // its own child and further node
            dbx.setHeader(1, self);
            writeFile(dir, "E cyclic.dbx", dbx.bytes());
        }
        {
            // Offsets near 4 GiB: 64-bit arithmetic keeps them past the end of the file.
            Dbx dbx(Dbx::Mail);
            const quint32 record = dbx.addRecord({{0x04, 0, {}}, {0x84, 0xFFFFFF, {}}});
            dbx.data()[record + 13] = char(0xF0);
            dbx.data()[record + 14] = char(0xFF);
            dbx.data()[record + 15] = char(0xFF);
            dbx.addRootOver({record, 0xFFFFFFF8});
            writeFile(dir, "F far offsets.dbx", dbx.bytes());
        }
        writeFile(dir, "Folders.dbx", foldersDbx({{1, 2, "One", "A good.dbx"}, {2, 1, "Two", ""}}));
        writeFile(dir, "G.mbx", mbx({padded(message(4))}));
        Run run;
        run.filter.importMails(dir.path());
        // The cyclic index gives its one message once.
        QCOMPARE(run.bytes(), (QList<QByteArray>{message(1), message(2), message(3), padded(message(4))}));
        QCOMPARE(run.importer.folderPaths().first(), QStringLiteral("OE-Import/Two/One/"));
        const QString far = dir.filePath("F far offsets.dbx");
        QCOMPARE(run.log.errorLines,
                 (QStringList{
                     "The folder of A good.dbx cannot be traced to the top of the folder tree; its messages go to "
                     "OE-Import/Two/One/.",
                     "The index of B truncated.dbx is damaged: parts of it lead back into itself or outside the "
                     "file, and were skipped.",
                     "B truncated.dbx lists 2 messages, but its index leads to only 0 of them; the other 2 were "
                     "not imported.",
                     "C zeros.dbx is not an Outlook Express mailbox file and was skipped.",
                     "The index of D huge count.dbx is damaged: parts of it lead back into itself or outside the "
                     "file, and were skipped.",
                     "The header of D huge count.dbx counts 4294967295 items, more than the file can hold.",
                     "The index of E cyclic.dbx is damaged: parts of it lead back into itself or outside the file, "
                     "and were skipped.",
                     "Could not import message 1 of " + far + " (a block of its text lies outside the file)",
                     "Could not import message 2 of " + far + " (its index entry points outside the file)",
                     "The index of F far offsets.dbx is damaged: parts of it lead back into itself or outside the "
                     "file, and were skipped.",
                     "1 part of the index of F far offsets.dbx leads nowhere and lies beyond what the index "
                     "counts; it was skipped.",
                 }));
        // The two messages each of B and F count; F's record names a second one, which
        // is not counted.
        QCOMPARE(run.info.tally().failed, 4);
        QCOMPARE(run.log.overall.last(), 100);
    }

    // An independent extractor must find in the generated files exactly the messages
    // this filter finds.
    void independentReaderAgrees()
    {
        const QString undbx = QStandardPaths::findExecutable(QStringLiteral("undbx"));
        QVERIFY2(!undbx.isEmpty(), "undbx is not installed: tools/install-deps.sh installs it");
        QTemporaryDir dir;
        QMap<QString, QByteArray> files;
        files["Inbox"] = dbxMail({message(1, 3000), message(2), message(3, 600)});
        Dbx tree(Dbx::Mail);
        auto mail = [&tree](int n) { return tree.addMailRecord(tree.addMessage(message(n, 700)), n % 2, n); };
        const quint32 m1 = mail(11), m2 = mail(12), m3 = mail(13), m4 = mail(14);
        const quint32 leaf = tree.addNode({{m1, 0, 0}});
        const quint32 further = tree.addNode({{m4, 0, 0}});
        tree.setHeader(4, tree.addNode({{m2, leaf, 1}, {m3, 0, 0}}, further, 1));
        files["Tree"] = tree.bytes();

        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            const QString name = file.key();
            QTemporaryDir in;
            writeFile(in, name + ".dbx", file.value());
            const QString out = dir.filePath("out-" + name);
            QDir().mkpath(out);
            QProcess process;
            process.start(undbx, {in.filePath(name + ".dbx"), out});
            QVERIFY(process.waitForFinished(60000));
            QList<QByteArray> extracted;
            QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                extracted << f.readAll();
            }
            Run run;
            run.filter.importMails(in.path());
            QList<QByteArray> ours = run.bytes();
            std::sort(extracted.begin(), extracted.end());
            std::sort(ours.begin(), ours.end());
            QCOMPARE(extracted, ours);
            QCOMPARE(ours.size(), name == QLatin1String("Inbox") ? 3 : 4);
        }
    }

    void recordFlags_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("status"); // read, replied, forwarded
        QTest::newRow("none") << quint32(0) << "---";
        QTest::newRow("0x80 read") << quint32(0x80) << "R--";
        QTest::newRow("0x80000 replied") << quint32(0x80000) << "-A-";
        QTest::newRow("0x100000 forwarded") << quint32(0x100000) << "--P";
        QTest::newRow("other bits") << quint32(0x01 | 0x10 | 0x4000 | 0x800000) << "---";
    }

    void recordFlags()
    {
        QFETCH(quint32, flags);
        QFETCH(QString, status);
        const MessageStatus s = oeStatusFromFlags(flags);
        QCOMPARE(QString::fromLatin1(s.isRead() ? "R" : "-") + QLatin1String(s.isReplied() ? "A" : "-")
                     + QLatin1String(s.isForwarded() ? "P" : "-"),
                 status);
        QVERIFY(!s.isDeleted());
    }

    // A record's flags are Outlook Express's own record of the state, believed over a
    // message's headers, and its received time dates the message; a record without
    // them leaves both to the headers.
    void recordStateThroughTheFilter()
    {
        Dbx dbx(Dbx::Mail);
        const qint64 t1 = 1000000000;
        const QByteArray replied = "Subject: 1\r\nX-Status: A\r\n\r\none\r\n";
        const QByteArray plain = "Subject: 2\r\nStatus: R\r\nDate: Tue, 2 Mar 2004 10:00:00 +0000\r\n\r\ntwo\r\n";
        const quint32 r1 = dbx.addStatedMailRecord(dbx.addMessage(replied), true, 1, 0x80 | 0x100000, Dbx::fileTime(t1));
        const quint32 r2 = dbx.addStatedMailRecord(dbx.addMessage(replied), false, 2, 0x40000000, 0);
        const quint32 r3 = dbx.addMailRecord(dbx.addMessage(plain), true, 3);
        dbx.addRootOver({r1, r2, r3});
        QTemporaryDir dir;
        writeFile(dir, QStringLiteral("Inbox.dbx"), dbx.bytes());
        Run run;
        run.filter.importMails(dir.path());
        QCOMPARE(run.importer.messages.size(), 3);
        const MessageStatus s1 = run.importer.messages.at(0).status;
        QVERIFY(s1.isRead() && s1.isForwarded() && !s1.isReplied());
        QCOMPARE(run.importer.messages.at(0).received, QDateTime::fromSecsSinceEpoch(t1, Qt::UTC));
        // Flags in the value area (more than 24 bits), none of them known: unread, not replied.
        QVERIFY(run.importer.messages.at(1).status.isEmpty());
        const MessageStatus s3 = run.importer.messages.at(2).status;
        QVERIFY(s3.isRead() && !s3.isReplied());
        QCOMPARE(run.importer.messages.at(2).received,
                 QDateTime(QDate(2004, 3, 2), QTime(10, 0), Qt::UTC));
    }
};

QTEST_MAIN(FilterOETest)
#include "tst_filteroe.moc"
