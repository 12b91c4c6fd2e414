// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterregistry.h>

#include "faultinjection.h"
#include "filterrun.h"
#include "pmailfixture.h"
#include "recordingdialogs.h"
#include "thebatfixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <zlib.h>

using namespace Ferry;

namespace {

constexpr int Messages = 4;
const QByteArray Separator = "From sender@example.org Mon Jan  1 00:00:00 2024\n";

// Message `n` (from 1); its body holds a mark that no other message or header has.
QByteArray message(int n)
{
    const QByteArray number = QByteArray::number(n);
    return "Subject: message " + number + "\nMessage-ID: <" + number + "@example.org>\n\nbody mark-" + number
        + "-here\nsecond line\n";
}

QByteArray markOf(int n)
{
    return "mark-" + QByteArray::number(n) + "-here";
}

QList<QByteArray> messages()
{
    QList<QByteArray> out;
    for (int n = 1; n <= Messages; ++n) {
        out << message(n);
    }
    return out;
}

QByteArray joined(const QList<QByteArray>& parts, const QByteArray& before, const QByteArray& after = QByteArray())
{
    QByteArray out;
    for (const QByteArray& part : parts) {
        out += before + part + after;
    }
    return out;
}

// The gzip file of `bytes` without compression, so that the mark of each message
// lies in the file as it is.
QByteArray storedGzip(const QByteArray& bytes)
{
    z_stream z{};
    if (deflateInit2(&z, Z_NO_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        qFatal("deflateInit2 failed");
    }
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        qFatal("deflate failed");
    }
    out.truncate(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// A source for one filter: what its dialog is answered, the file whose read fails,
// and the messages the importer gets when nothing fails.
struct Fixture {
    QStringList answer;
    QString mailbox;
    QList<QByteArray> expected;
};

Fixture build(const QString& id, const QString& root)
{
    auto at = [&root](const char* relative) { return root + QLatin1Char('/') + QLatin1String(relative); };
    const QList<QByteArray> plain = messages();
    const QByteArray mbox = joined(plain, Separator);
    Fixture f;
    f.answer = {root};
    f.expected = plain;
    if (id == QLatin1String("mbox") || id == QLatin1String("mailman") || id == QLatin1String("lnotes")) {
        f.mailbox = at("box.txt");
        QByteArray bytes = mbox;
        if (id == QLatin1String("lnotes")) {
            bytes = joined(plain, QByteArray(), "\f").replace("\n", "\r\n");
        } else if (id == QLatin1String("mailman")) {
            f.mailbox = at("list.txt.gz");
            bytes = storedGzip(mbox);
        }
        writeFixture(f.mailbox, bytes);
        f.answer = {f.mailbox};
    } else if (id == QLatin1String("thunderbird") || id == QLatin1String("seamonkey")
               || id == QLatin1String("evolution2")) {
        f.mailbox = at("Inbox");
        writeFixture(f.mailbox, mbox);
    } else if (id == QLatin1String("evolution1")) {
        f.mailbox = at("Inbox/mbox");
        writeFixture(f.mailbox, mbox);
    } else if (id == QLatin1String("mailapp")) {
        f.mailbox = at("INBOX.mbox/mbox");
        writeFixture(f.mailbox, mbox);
    } else if (id == QLatin1String("opera")) {
        f.mailbox = at("inbox.mbs");
        writeFixture(f.mailbox, mbox);
    } else if (id == QLatin1String("balsa")) {
        // An mbox file where the maildir folders are.
        f.mailbox = at("outbox");
        writeFixture(f.mailbox, mbox);
    } else if (id == QLatin1String("pmail/pmm")) {
        f.mailbox = at("folder.pmm");
        writeFixture(f.mailbox, PmailFixture::pmmFolder("Folder", "F1", plain));
    } else if (id == QLatin1String("pmail/mbx")) {
        f.mailbox = at("unix.mbx");
        writeFixture(f.mailbox, mbox);
        writeFixture(at("unix.pmg"), PmailFixture::pmgCompanion("Unix", "U1"));
    } else if (id == QLatin1String("thebat")) {
        f.mailbox = at("Inbox/messages.tbb");
        writeFixture(f.mailbox, TheBatFixture::container(plain));
    } else {
        qFatal("no fixture for %s", qPrintable(id));
    }
    return f;
}

} // namespace

// A mailbox whose read fails part way (a bad sector, a share gone): the messages before
// the failure are imported, the message it cuts short is named and counted as failed,
// and no fragment of it reaches the store.
class FailingReadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The test means nothing without the shim that makes the reads fail.
        QVERIFY2(FaultInjection::active(), FaultInjection::notLoaded());
    }

    void cutShort_data()
    {
        QTest::addColumn<QString>("id");
        // The message whose read fails (from 1), or 0 when nothing fails.
        QTest::addColumn<int>("failing");
        for (const char* id : {"mbox", "thunderbird", "seamonkey", "evolution1", "evolution2", "balsa", "mailapp",
                               "opera", "mailman", "lnotes", "pmail/pmm", "pmail/mbx", "thebat"}) {
            for (const int failing : {0, 1, 2, Messages}) {
                const QByteArray name = QByteArray(id) + (failing == 0 ? QByteArray(": whole")
                                                                       : ": in message " + QByteArray::number(failing));
                QTest::newRow(name.constData()) << QString::fromLatin1(id) << failing;
            }
        }
    }

    void cutShort()
    {
        QFETCH(QString, id);
        QFETCH(int, failing);
        QTemporaryDir dir;
        const Fixture fixture = build(id, dir.path());
        const FilterRegistry::Entry* entry = FilterRegistry::find(id.section(QLatin1Char('/'), 0, 0));
        QVERIFY(entry);

        QFile written(fixture.mailbox);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const qint64 offset = failing == 0 ? -1 : written.readAll().indexOf(markOf(failing));
        QVERIFY(failing == 0 || offset > 0);

        if (id == QLatin1String("mailman") && failing > 0) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("decompressing .* failed")));
        }
        RecordingDialogs dialogs;
        dialogs.answers << fixture.answer;
        RecordingHarness run;
        std::unique_ptr<Filter> filter = entry->create();
        run.attach(*filter);
        {
            std::unique_ptr<FaultInjection> fault;
            if (failing > 0) {
                fault = std::make_unique<FaultInjection>(fixture.mailbox, "read", EIO, offset);
            }
            filter->import();
        }

        const int whole = failing == 0 ? Messages : failing - 1;
        QCOMPARE(run.bytes(), fixture.expected.first(whole));
        const ImportTally& tally = run.info.tally();
        QCOMPARE(tally.imported, qint64(whole));
        QCOMPARE(tally.failed, qint64(failing == 0 ? 0 : 1));
        QCOMPARE(tally.empty, qint64(0));

        const QStringList cut = run.log.errorLines.filter(QStringLiteral("Could not import"));
        const QStringList unreadable = run.log.errorLines.filter(QStringLiteral("Could not read"));
        if (failing == 0) {
            QCOMPARE(run.log.errorLines, QStringList());
            return;
        }
        QCOMPARE(cut.size(), 1);
        QVERIFY2(cut.first().startsWith(QStringLiteral("Could not import message %1 of %2 (").arg(failing).arg(
                     fixture.mailbox)),
                 qPrintable(cut.first()));
        // The source is named too, with the byte its reading stopped at.
        QCOMPARE(unreadable.size(), 1);
        QVERIFY2(unreadable.first().startsWith(QStringLiteral("Could not read %1 past byte ").arg(fixture.mailbox)),
                 qPrintable(unreadable.first()));
        QCOMPARE(tally.failedSources, qint64(1));
    }
};

QTEST_GUILESS_MAIN(FailingReadTest)
#include "tst_failingread.moc"
