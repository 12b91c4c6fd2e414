// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Damaged Outlook Express mail files: a folder of 28 messages under a two-level index,
// broken in one place per row. Every message the file holds is imported or named in
// an error line and counted as failed, so imported + failed is 28 in every row but the
// one whose header counts more.
#include "filterinfo.h"
#include "filteroe.h"
#include "filterrun.h"
#include "oefixture.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>

using namespace Ferry;
using namespace OeFixture;

namespace {

constexpr int Messages = 28;

QByteArray message(int n)
{
    QByteArray body;
    while (body.size() < n * 211 % 1500) {
        body += char('a' + body.size() % 26);
    }
    return "Message-ID: <" + QByteArray::number(n) + "@damage.example>\r\nSubject: message " +
           QByteArray::number(n) + "\r\n\r\n" + body + "\r\n";
}

quint32 get32(const QByteArray& data, qint64 at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// Where the parts of the sound file lie, read back from its bytes. The records come in
// walk order, which is the order of the messages: record[k] holds message k + 1.
struct Layout {
    quint32 root = 0;
    QList<quint32> children; // the child node of each root entry
    quint32 further = 0;
    QList<quint32> records;
    QList<qint64> messageElement; // per record, its element naming the first block
    QList<quint32> firstBlock;

    explicit Layout(const QByteArray& data)
    {
        root = get32(data, 0xE4);
        further = get32(data, root + 8);
        auto entries = [&](quint32 node) {
            QList<quint32> out;
            for (int i = 0; i < data.at(node + 17); ++i) {
                out << get32(data, node + 24 + 12 * i);
            }
            return out;
        };
        const QList<quint32> own = entries(root);
        for (int i = 0; i < own.size(); ++i) {
            children << get32(data, root + 24 + 12 * i + 4);
            records << entries(children.last()) << own.at(i);
        }
        records << entries(further);
        for (quint32 r : std::as_const(records)) {
            const int m = data.at(r + 10);
            for (int i = 0; i < m; ++i) {
                const qint64 element = r + 12 + 4 * i;
                const quint8 id = quint8(data.at(element));
                const quint32 value = get32(data, element) >> 8;
                if (id == 0x84 || id == 0x04) {
                    messageElement << element;
                    firstBlock << (id == 0x84 ? value : get32(data, r + 12 + 4 * m + value));
                }
            }
        }
    }
};

// Sets the first block of message `n` (from 1) through its record's own element.
void pointMessageAt(QByteArray& data, const Layout& layout, int n, quint32 block)
{
    const qint64 element = layout.messageElement.at(n - 1);
    if (quint8(data.at(element)) == 0x84) {
        put32(data, element, (block << 8) | 0x84);
    } else {
        const quint32 record = layout.records.at(n - 1);
        const int m = data.at(record + 10);
        put32(data, record + 12 + 4 * m + (get32(data, element) >> 8), block);
    }
}

} // namespace

class OeDamageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedFolder_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("imported");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QStringList>("errors");

        QList<QByteArray> messages;
        for (int n = 1; n <= Messages; ++n) {
            messages << message(n);
        }
        const QByteArray sound = dbxMailTree(messages);
        const Layout at(sound);
        QCOMPARE(at.records.size(), Messages);
        QCOMPARE(at.children.size(), 5);

        const QString index = QStringLiteral(
            "The index of Inbox.dbx is damaged: parts of it lead back into itself or outside the file, and were "
            "skipped.");
        auto lost = [](int n, const char* why) {
            return QStringLiteral("Could not import message %1 of {file} (%2)").arg(n).arg(QLatin1String(why));
        };
        auto reached = [](int found, int missing) {
            return QStringLiteral("Inbox.dbx lists 28 messages, but its index leads to only %1 of them; the other "
                                  "%2 were not imported.")
                .arg(found)
                .arg(missing);
        };
        auto row = [&](const char* name, const std::function<void(QByteArray&)>& damage, int imported, int failed,
                       const QStringList& errors) {
            QByteArray file = sound;
            damage(file);
            QTest::newRow(name) << file << imported << failed << errors;
        };

        row("sound", [](QByteArray&) {}, 28, 0, {});
        row("record names no message", [&](QByteArray& d) { d[at.messageElement.at(5)] = 0x05; }, 27, 1,
            {lost(6, "its record does not say where its text is")});
        row("entry names a record named before", [&](QByteArray& d) { put32(d, at.children.at(1) + 24, at.records.at(0)); },
            27, 1, {lost(6, "its index entry points to the record of another message"), index});
        row("entry points past the end", [&](QByteArray& d) { put32(d, at.root + 24 + 24, 0x7FFFFFF0); }, 27, 1,
            {lost(15, "its index entry points outside the file"), index});
        row("chain loops", [&](QByteArray& d) { put32(d, at.firstBlock.at(1) + 12, at.firstBlock.at(1)); }, 27, 1,
            {lost(2, "the blocks of its text form a loop")});
        row("chain runs into another message", [&](QByteArray& d) { pointMessageAt(d, at, 9, at.firstBlock.at(7)); },
            27, 1, {lost(9, "a block of its text belongs to another message")});
        row("chain into the file header", [&](QByteArray& d) { pointMessageAt(d, at, 5, 0x20); }, 27, 1,
            {lost(5, "a block of its text lies outside the file")});
        row("message of no bytes", [&](QByteArray& d) {
            put16(d, at.firstBlock.at(3) + 8, 0);
            put32(d, at.firstBlock.at(3) + 12, 0);
        }, 27, 1, {lost(4, "it holds no text")});
        // What the store would pass over as an empty file is a damaged message here.
        row("message of a line end only", [&](QByteArray& d) {
            const quint32 block = at.firstBlock.at(6);
            put16(d, block + 8, 2);
            put32(d, block + 12, 0);
            d[block + 16] = '\r';
            d[block + 17] = '\n';
        }, 27, 1, {lost(7, "it holds no text")});
        row("root past the end", [&](QByteArray& d) { put32(d, 0xE4, 0x7FFFFFF0); }, 0, 28, {index, reached(0, 28)});
        row("child node past the end", [&](QByteArray& d) { put32(d, at.root + 24 + 4, 0x7FFFFFF0); }, 24, 4,
            {index, reached(24, 4)});
        row("child node is the root", [&](QByteArray& d) { put32(d, at.root + 24 + 12 + 4, at.root); }, 24, 4,
            {index, reached(24, 4)});
        row("further node's count zeroed", [&](QByteArray& d) { put32(d, at.root + 20, 0); }, 25, 3,
            {reached(25, 3)});
        // The entries past the four the node holds are whatever follows it; those that
        // lead nowhere are not messages.
        row("child node's entry count raised", [&](QByteArray& d) { d[at.children.at(0) + 17] = 40; }, 28, 0,
            {index, QStringLiteral("28 parts of the index of Inbox.dbx lead nowhere and lie beyond what the index "
                                   "counts; they were skipped.")});
        row("file cut inside the index", [&](QByteArray& d) { d.chop(12); }, 23, 5,
            {lost(21, "its index entry points outside the file"), index, reached(24, 4)});
        row("header counts none", [&](QByteArray& d) { put32(d, 0xC4, 0); }, 28, 0,
            {QStringLiteral("The header of Inbox.dbx counts no items, but its index names some; they were read.")});
        // Which of two disagreeing counts is right cannot be known: the header's is taken.
        row("header counts more", [&](QByteArray& d) { put32(d, 0xC4, 40); }, 28, 12,
            {QStringLiteral("Inbox.dbx lists 40 messages, but its index leads to only 28 of them; the other 12 were "
                            "not imported.")});
    }

    void damagedFolder()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, imported);
        QFETCH(int, failed);
        QFETCH(QStringList, errors);
        QTemporaryDir dir;
        writeFixture(dir.filePath(QStringLiteral("Inbox.dbx")), file);
        FilterRun<FilterOE> run;
        run.filter.importMails(dir.path());
        errors.replaceInStrings(QStringLiteral("{file}"), dir.filePath(QStringLiteral("Inbox.dbx")));
        QCOMPARE(run.log.errorLines, errors);
        QCOMPARE(run.info.tally().imported, imported);
        QCOMPARE(run.info.tally().failed, failed);
        // Every message the index names counts once: a damaged one is failed, never also empty.
        QCOMPARE(run.info.tally().empty, 0);
        QCOMPARE(run.importer.messages.size(), imported);
        // No message is handed over twice, and each whole: the ones imported are among the 28.
        QSet<QByteArray> seen;
        for (const QByteArray& bytes : run.bytes()) {
            QVERIFY(!seen.contains(bytes));
            seen.insert(bytes);
            bool known = false;
            for (int n = 1; n <= Messages && !known; ++n) {
                known = bytes == message(n);
            }
            QVERIFY2(known, bytes.left(60).constData());
        }
    }
};

QTEST_MAIN(OeDamageTest)
#include "tst_oedamage.moc"
