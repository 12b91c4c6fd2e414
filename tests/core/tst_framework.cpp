#include <Ferry/Core/filter.h>
#include <Ferry/Core/filterimporterbase.h>
#include <Ferry/Core/filterinfo.h>
#include <Ferry/Core/filterinfogui.h>
#include <Ferry/Core/messagefile.h>
#include <Ferry/Core/messagestatus.h>

#include "mailboxsplitter.h"
#include "progress.h"
#include "recordingimporter.h"
#include "recordingsink.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Ferry;

namespace {

// Bytes read forward only, as from a pipe, or as from a file.
class PipeDevice : public QIODevice
{
public:
    PipeDevice(const QByteArray* bytes, bool sequential)
        : mBytes(bytes)
        , mSequential(sequential)
    {
    }
    bool isSequential() const override { return mSequential; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Short reads, as a pipe gives them.
        const qint64 n = std::min<qint64>({maxSize, mBytes->size() - mOffset, 1000});
        memcpy(data, mBytes->constData() + mOffset, size_t(n));
        mOffset += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray* mBytes;
    bool mSequential;
    qint64 mOffset = 0;
};

// Every message the splitter cuts, each checked against the count it returns.
QList<QByteArray> splitAll(MailboxSplitter& splitter)
{
    QList<QByteArray> got;
    while (!splitter.atEnd() && got.size() < 100) {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        if (splitter.writeNextMessage(&out) != bytes.size()) {
            return {"count differs from bytes written"};
        }
        got << bytes;
    }
    return got;
}

class PlainFilter : public Filter
{
public:
    PlainFilter()
        : Filter(QStringLiteral("name"), QStringLiteral("author"), QStringLiteral("<p>info</p>"))
    {
    }
    void import() override { }
};

QStringList s_debugLines;
void collectDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "org.tarn.pim.ferry") == 0) {
        s_debugLines << message;
    }
}

} // namespace

class FrameworkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relayWithoutSinkDropsEverything()
    {
        FilterInfo info;
        info.setStatusMessage(QStringLiteral("x"));
        info.setCurrent(50);
        info.addErrorLogEntry(QStringLiteral("y"));
        info.alert(QStringLiteral("z"));
        info.clear();
        QCOMPARE(info.parentWidget(), nullptr);
        QVERIFY(!info.removeDupMessage());
    }

    void relayForwardsUnaltered()
    {
        RecordingSink::Log log;
        QWidget* parent = reinterpret_cast<QWidget*>(0x1234);
        FilterInfo info;
        info.setFilterInfoGui(new RecordingSink(&log, parent));
        info.setStatusMessage(QStringLiteral("s"));
        info.setFrom(QStringLiteral("f"));
        info.setTo(QStringLiteral("t"));
        info.setCurrent(QStringLiteral("c"));
        info.setCurrent(150);
        info.setOverall(-3);
        info.addInfoLogEntry(QStringLiteral("i"));
        info.addErrorLogEntry(QStringLiteral("e"));
        info.clear();
        info.alert(QStringLiteral("a"));
        QCOMPARE(log.events,
                 QStringList({"status:s", "from:f", "to:t", "currentText:c", "current:150", "overall:-3", "info:i",
                              "error:e", "clear", "alert:a"}));
        QCOMPARE(info.parentWidget(), parent);
    }

    void stopFlagIsProcessWide()
    {
        FilterInfo first;
        FilterInfo second;
        QVERIFY(!second.shouldTerminate());
        first.terminateASAP();
        QVERIFY(second.shouldTerminate());
        second.clear();
        QVERIFY(first.shouldTerminate());
        // A relay made after the stop keeps it: the run being set up ends as stopped.
        FilterInfo third;
        QVERIFY(third.shouldTerminate());
        // Only the beginning of a run clears it, for every relay.
        FilterInfo::resetStopFlag();
        QVERIFY(!first.shouldTerminate());
        QVERIFY(!third.shouldTerminate());
    }

    void sinkOwnership()
    {
        RecordingSink::Log a;
        RecordingSink::Log b;
        {
            FilterInfo info;
            auto* sinkA = new RecordingSink(&a);
            info.setFilterInfoGui(sinkA);
            info.setFilterInfoGui(sinkA); // the same sink again must not delete it
            QCOMPARE(a.destroyed, 0);
            info.setFilterInfoGui(new RecordingSink(&b));
            QCOMPARE(a.destroyed, 1);
            info.setFilterInfoGui(nullptr);
            QCOMPARE(b.destroyed, 1);
            info.addInfoLogEntry(QStringLiteral("dropped"));
            info.setFilterInfoGui(new RecordingSink(&b));
        }
        QCOMPARE(a.destroyed, 1);
        QCOMPARE(b.destroyed, 2);
        QVERIFY(b.infoLines.isEmpty());
    }

    void messageStatusFieldsAreIndependent_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("read") << 0;
        QTest::newRow("deleted") << 1;
        QTest::newRow("replied") << 2;
        QTest::newRow("forwarded") << 3;
    }

    void messageStatusFieldsAreIndependent()
    {
        QFETCH(int, field);
        MessageStatus status;
        QVERIFY(!status.isRead() && !status.isDeleted() && !status.isReplied() && !status.isForwarded());
        switch (field) {
        case 0: status.setRead(true); break;
        case 1: status.setDeleted(true); break;
        case 2: status.setReplied(true); break;
        case 3: status.setForwarded(true); break;
        }
        const QList<bool> got{status.isRead(), status.isDeleted(), status.isReplied(), status.isForwarded()};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(got.at(i), i == field);
        }
    }

    void freshFilter()
    {
        s_debugLines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("org.tarn.pim.ferry.debug=true"));
        const QtMessageHandler old = qInstallMessageHandler(collectDebug);
        PlainFilter filter;
        QCOMPARE(filter.name(), QStringLiteral("name"));
        QCOMPARE(filter.author(), QStringLiteral("author"));
        QCOMPARE(filter.info(), QStringLiteral("<p>info</p>"));
        QVERIFY(filter.mailDir().isEmpty());
        QCOMPARE(filter.filterImporter(), nullptr);
        QCOMPARE(filter.filterInfo(), nullptr);
        qInstallMessageHandler(old);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(s_debugLines, QStringList{QStringLiteral(" filterInfo must never be null. You forgot to create a filterinfo")});
    }

    void setFilterInfoClearsImporterOnce()
    {
        FilterInfo info;
        RecordingImporter importer(&info);
        PlainFilter filter;
        filter.setFilterImporter(&importer);
        filter.setMailDir(QStringLiteral("/somewhere"));
        importer.duplicates = 4;
        filter.setFilterInfo(&info);
        QCOMPARE(importer.clearCalls, 1);
        QVERIFY(filter.mailDir().isEmpty());
        QCOMPARE(filter.countDuplicates(), 0);
        QCOMPARE(filter.filterInfo(), &info);
    }

    void baseImporterTakesNothing()
    {
        FilterInfo info;
        FilterImporterBase importer(&info);
        PlainFilter filter;
        filter.setFilterImporter(&importer);
        filter.setFilterInfo(&info);
        QVERIFY(!filter.importMessage(QStringLiteral("a"), QStringLiteral("/tmp/x"), false, MessageStatus()));
        int total = 1;
        int imported = 0;
        QVERIFY(!importer.importMessage(nullptr, QStringLiteral("a"), total, imported));
        QCOMPARE(total, 1);
        QCOMPARE(imported, 0);
        QCOMPARE(filter.countDuplicates(), -1);
        QVERIFY(importer.topLevelFolder().isNull());
    }

    void filterWithoutImporter()
    {
        PlainFilter filter;
        FilterInfo info;
        filter.setFilterInfo(&info);
        filter.clear();
        filter.clearCountDuplicate();
        QVERIFY(!filter.importMessage(QStringLiteral("a"), QStringLiteral("b"), true, MessageStatus()));
        QCOMPARE(filter.countDuplicates(), -1);
    }

    void countDirectory_data()
    {
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<bool>("includeHidden");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QStringList() << false << 0;
        QTest::newRow("nested") << QStringList{"a", "b", "b/c"} << false << 3;
        QTest::newRow("hidden left out") << QStringList{"a", ".h", ".h/x"} << false << 1;
        QTest::newRow("hidden counted") << QStringList{"a", ".h", ".h/x"} << true << 3;
        QTest::newRow("files do not count") << QStringList{"a", "file:f", "a/file:g"} << false << 1;
    }

    void countDirectory()
    {
        QFETCH(QStringList, dirs);
        QFETCH(bool, includeHidden);
        QFETCH(int, expected);
        QTemporaryDir tmp;
        for (const QString& d : dirs) {
            if (d.contains(QLatin1String("file:"))) {
                QFile f(tmp.filePath(QString(d).remove(QStringLiteral("file:"))));
                QVERIFY(f.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir(tmp.path()).mkpath(d));
            }
        }
        QCOMPARE(Filter::countDirectory(QDir(tmp.path()), includeHidden), expected);
    }

    void countDirectoryEndsOnLinkCycles()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("a/b")));
        QVERIFY(QFile::link(tmp.path(), tmp.filePath(QStringLiteral("a/b/up"))));
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("a")), tmp.filePath(QStringLiteral("a/self"))));
        // a, a/b, a/b/up (not entered), a/self (not entered)
        QCOMPARE(Filter::countDirectory(QDir(tmp.path()), false), 4);
    }

    void progressArithmetic_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("overall");
        QTest::newRow("first of three, done") << 1 << 3 << 100 << 33;
        QTest::newRow("second of three, half") << 2 << 3 << 50 << 50;
        QTest::newRow("last of three, done") << 3 << 3 << 100 << 100;
        QTest::newRow("only file") << 1 << 1 << 100 << 100;
        QTest::newRow("seventh of seven") << 7 << 7 << 100 << 100;
        QTest::newRow("over the top stays 100") << 3 << 3 << 250 << 100;
    }

    void progressArithmetic()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(int, overall);
        QCOMPARE(Progress::overallPercent(index, count, current), overall);
    }

    void filePercent_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("percent");
        QTest::newRow("start") << qint64(0) << qint64(10) << 0;
        QTest::newRow("half") << qint64(5) << qint64(10) << 50;
        QTest::newRow("truncated") << qint64(2) << qint64(3) << 66;
        QTest::newRow("end") << qint64(10) << qint64(10) << 100;
        QTest::newRow("file grew") << qint64(20) << qint64(10) << 100;
        QTest::newRow("no size") << qint64(7) << qint64(0) << 100;
        QTest::newRow("over 4 GiB") << qint64(3) * 1024 * 1024 * 1024 << qint64(6) * 1024 * 1024 * 1024 << 50;
    }

    void filePercent()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, size);
        QFETCH(int, percent);
        QCOMPARE(Progress::filePercent(position, size), percent);
    }

    void separatorTest_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("separator");
        QTest::newRow("classic") << QByteArray("From a@b Mon Jan  1 00:00:00 2001\n") << true;
        QTest::newRow("bare") << QByteArray("From ") << true;
        QTest::newRow("dash") << QByteArray("From - Mon\n") << true;
        QTest::newRow("header") << QByteArray("From: a@b\n") << false;
        QTest::newRow("short") << QByteArray("From\n") << false;
        QTest::newRow("lower case") << QByteArray("from a\n") << false;
        QTest::newRow("quoted") << QByteArray(">From a\n") << false;
        QTest::newRow("nul inside") << QByteArray("Fr\0m a\n", 7) << false;
        QTest::newRow("nul after five") << QByteArray("From \0x\n", 8) << true;
    }

    void separatorTest()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, separator);
        QCOMPARE(MailboxSplitter::isSeparator(line.constData()), separator);
    }

    // Both separator policies over the same streams: the message bytes in order.
    void splitter_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("keepSeparator");
        QTest::addColumn<QList<QByteArray>>("messages");
        const QByteArray two = "From a\nA: 1\n\nbody\nFrom b\nB: 2\n";
        QTest::newRow("drop: two") << two << false << QList<QByteArray>{"A: 1\n\nbody\n", "B: 2\n"};
        QTest::newRow("keep: two") << two << true << QList<QByteArray>{"From a\nA: 1\n\nbody\n", "From b\nB: 2\n"};
        QTest::newRow("drop: text before first") << QByteArray("junk\nFrom a\nx\n") << false
                                                 << QList<QByteArray>{"junk\n", "x\n"};
        QTest::newRow("drop: two at start") << QByteArray("From a\nFrom b\nx\n") << false
                                            << QList<QByteArray>{"", "x\n"};
        QTest::newRow("drop: two later") << QByteArray("From a\nx\nFrom b\nFrom c\ny\n") << false
                                         << QList<QByteArray>{"x\n", "y\n"};
        QTest::newRow("drop: three later") << QByteArray("From a\nx\nFrom b\nFrom c\nFrom d\ny\n") << false
                                           << QList<QByteArray>{"x\n", "", "y\n"};
        QTest::newRow("keep: two at start") << QByteArray("From a\nFrom b\nx\n") << true
                                            << QList<QByteArray>{"From a\n", "From b\nx\n"};
        QTest::newRow("no final newline, CR LF") << QByteArray("From a\r\nx\r\ny") << false
                                                 << QList<QByteArray>{"x\r\ny"};
        QTest::newRow("nul bytes kept") << QByteArray("From a\nx\0y\n", 11) << false
                                        << QList<QByteArray>{QByteArray("x\0y\n", 4)};
        const QByteArray longLine = QByteArray(5000, 'x') + '\n';
        QTest::newRow("long line kept whole") << QByteArray("From a\n" + longLine) << false
                                              << QList<QByteArray>{longLine};
        // A long line whose later piece begins "From " is one line of the message,
        // never a separator: nobody can forge a message by writing such a line.
        const QByteArray cut = QByteArray(4095, 'y') + "From here\nz\n";
        QTest::newRow("long line never split") << QByteArray("From a\n" + cut) << false << QList<QByteArray>{cut};
        QTest::newRow("keep: long line never split") << QByteArray("From a\n" + cut) << true
                                                     << QList<QByteArray>{"From a\n" + cut};
        const QByteArray longFrom = "From " + QByteArray(5000, 'b') + '\n';
        QTest::newRow("drop: long separator dropped whole") << QByteArray("From a\nx\n" + longFrom + "y\n") << false
                                                            << QList<QByteArray>{"x\n", "y\n"};
        QTest::newRow("keep: long separator opens next whole") << QByteArray("From a\nx\n" + longFrom + "y\n") << true
                                                               << QList<QByteArray>{"From a\nx\n", longFrom + "y\n"};
        QTest::newRow("keep: trailing separator kept") << QByteArray("From a\nx\nFrom b\n") << true
                                                       << QList<QByteArray>{"From a\nx\n", "From b\n"};
    }

    void splitter()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, keepSeparator);
        QFETCH(QList<QByteArray>, messages);
        // A pipe gives the same messages as a file: the source is only read forward.
        for (const bool sequential : {false, true}) {
            PipeDevice source(&input, sequential);
            QVERIFY(source.open(QIODevice::ReadOnly));
            MailboxSplitter::Policy policy;
            policy.separator = keepSeparator ? MailboxSplitter::Separator::OpensNextMessage : MailboxSplitter::Separator::Drop;
            MailboxSplitter splitter(&source, policy);
            QCOMPARE(splitAll(splitter), messages);
            QCOMPARE(splitter.position(), qint64(input.size()));
            QVERIFY(!splitter.readFailed());
        }
    }

    void splitterPolicyHooks()
    {
        QByteArray input("From a\nX-Drop: 1\nkeep\nFrom b\nX-Drop: 2\n");
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        MailboxSplitter::Policy policy;
        policy.separator = MailboxSplitter::Separator::OpensNextMessage;
        policy.rewriteFirstLine = [](QByteArray& line) { line = "Return-Path: <" + line.mid(5).trimmed() + ">\n"; };
        policy.dropLine = [](const char* data, qint64 length) {
            return length >= 7 && qstrncmp(data, "X-Drop:", 7) == 0;
        };
        MailboxSplitter splitter(&source, policy);
        QCOMPARE(splitAll(splitter), (QList<QByteArray>{"Return-Path: <a>\nkeep\n", "Return-Path: <b>\n"}));
    }

    // First-line rewrites and dropped header lines, by policy: an address written
    // "user at host" on a message's first line, private headers of the source program.
    void splitterFirstLineAndDropPolicies_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("keepSeparator");
        QTest::addColumn<bool>("rewriteAt");
        QTest::addColumn<bool>("dropPrivate");
        QTest::addColumn<bool>("keepFirstRead");
        QTest::addColumn<QList<QByteArray>>("messages");
        const QByteArray at = "From a at b Mon\nFrom: a at b\nX: a at b\n\nFrom c at d\nFrom: c at d (C)\n\nbody a at b\n";
        QTest::newRow("rewrite: not the file's separator, each later first line")
            << at << false << true << false << false
            << QList<QByteArray>{"From: a at b\nX: a at b\n\n", "From: c@d (C)\n\nbody a at b\n"};
        QTest::newRow("rewrite: text before the first separator")
            << QByteArray("a at b at c\nx at y\n") << false << true << false << false
            << QList<QByteArray>{"a@b@c\nx at y\n"};
        QTest::newRow("rewrite: a zero byte does not cut the line")
            << QByteArray("From a\nx\nFrom b\nu at v\0w at z\nend\n", 34) << false << true << false << false
            << QList<QByteArray>{"x\n", QByteArray("u@v\0w@z\nend\n", 12)};
        const QByteArray priv = "From a\nX-Priv: 1\nS: 1\nX-Priv: 2\nFrom b\nX-Priv: 3\nS: 2\nX-Priv: 4\n";
        QTest::newRow("drop: every private line")
            << priv << true << false << true << false
            << QList<QByteArray>{"From a\nS: 1\n", "From b\nS: 2\n"};
        QTest::newRow("drop: the first line read is kept")
            << priv << true << false << true << true
            << QList<QByteArray>{"From a\nS: 1\n", "From b\nX-Priv: 3\nS: 2\n"};
        QTest::newRow("drop: a file's first line is read for the first message")
            << QByteArray("X-Priv: 0\nX-Priv: 1\nFrom b\nX-Priv: 2\n") << true << false << true << true
            << QList<QByteArray>{"X-Priv: 0\n", "From b\nX-Priv: 2\n"};
        const QByteArray longPriv = "X-Priv: " + QByteArray(5000, 'p') + "\n";
        QTest::newRow("drop: a long private line, all of it")
            << QByteArray("From a\nS: 1\n" + longPriv + "S: 2\n") << true << false << true << false
            << QList<QByteArray>{"From a\nS: 1\nS: 2\n"};
    }

    void splitterFirstLineAndDropPolicies()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, keepSeparator);
        QFETCH(bool, rewriteAt);
        QFETCH(bool, dropPrivate);
        QFETCH(bool, keepFirstRead);
        QFETCH(QList<QByteArray>, messages);
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        MailboxSplitter::Policy policy;
        policy.separator = keepSeparator ? MailboxSplitter::Separator::OpensNextMessage : MailboxSplitter::Separator::Drop;
        if (rewriteAt) {
            policy.rewriteFirstLine = [](QByteArray& line) { line.replace(" at ", "@"); };
        }
        if (dropPrivate) {
            policy.dropLine = [](const char* data, qint64 length) { return length >= 7 && qstrncmp(data, "X-Priv:", 7) == 0; };
        }
        policy.keepFirstLineRead = keepFirstRead;
        MailboxSplitter splitter(&source, policy);
        QCOMPARE(splitAll(splitter), messages);
    }

    // Messages and lines that straddle the blocks the splitter reads; between messages
    // the splitter has cut up to just after the separator that ended the last one.
    void splitterAcrossReadBlocks()
    {
        QByteArray input;
        QList<QByteArray> bodies;
        QList<qint64> positions;
        for (int i = 0; i < 300; ++i) {
            input += "From sender" + QByteArray::number(i) + "\n";
            positions << input.size();
            QByteArray body = "Subject: " + QByteArray::number(i) + "\n\n";
            for (int line = 0; line < i % 7; ++line) {
                body += QByteArray((i * 37 + line * 1013) % 9000, 'x') + '\n';
            }
            input += body;
            bodies << body;
        }
        positions.removeFirst();
        positions << input.size();
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
        QList<QByteArray> got;
        QList<qint64> seen;
        while (!splitter.atEnd() && got.size() < 1000) {
            QByteArray bytes;
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            splitter.writeNextMessage(&out);
            got << bytes;
            seen << splitter.position();
        }
        QCOMPARE(got, bodies);
        QCOMPARE(seen, positions);
    }

    void messageFile()
    {
        QTemporaryDir dir;
        {
            QString error;
            std::unique_ptr<MessageFile> file = MessageFile::create(dir.path(), &error);
            QVERIFY2(file, qPrintable(error));
            QVERIFY(file->isScratch());
            QVERIFY(file->isBlank());
            const QByteArray message = "Subject: a\r\nX: b\r\n\r\nbody\n";
            QCOMPARE(file->write(message), qint64(message.size()));
            QVERIFY(file->isComplete());
            QVERIFY(!file->isBlank());
            QCOMPARE(file->size(), qint64(message.size()));
            QCOMPARE(file->head(), QByteArray("Subject: a\r\nX: b\r\n\r\n"));
            QFile back(file->path());
            QVERIFY(back.open(QIODevice::ReadOnly));
            QCOMPARE(back.readAll(), message);
            // Nothing of a scratch file is ever left in the directory by name.
            const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            for (const QString& name : left) {
                QVERIFY(QFileInfo(dir.filePath(name)).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
            }
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        std::unique_ptr<MessageFile> blank = MessageFile::create(dir.path(), nullptr);
        QVERIFY(blank);
        blank->write("\r\n\n\n");
        QVERIFY(blank->isBlank());

        QString error;
        QVERIFY(!MessageFile::create(dir.filePath(QStringLiteral("no-such-dir")), &error));
        QVERIFY(error.contains(QStringLiteral("no-such-dir")));

        QFile source(dir.filePath(QStringLiteral("one.eml")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("A: 1\n\nbody\n");
        source.close();
        std::unique_ptr<MessageFile> opened = MessageFile::openSource(source.fileName(), &error);
        QVERIFY(opened);
        QVERIFY(!opened->isScratch());
        QCOMPARE(opened->size(), qint64(11));
        QCOMPARE(opened->head(), QByteArray("A: 1\n\n"));
        QCOMPARE(opened->path(), source.fileName());
        // A source file of line ends alone is no message either.
        QFile blankSource(dir.filePath(QStringLiteral("blank.eml")));
        QVERIFY(blankSource.open(QIODevice::WriteOnly));
        blankSource.write("\n\r\n\n");
        blankSource.close();
        QVERIFY(MessageFile::openSource(blankSource.fileName(), &error)->isBlank());
        QVERIFY(!opened->isBlank());
        // A directory or FIFO is refused without blocking.
        QVERIFY(!MessageFile::openSource(dir.path(), &error));
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(!MessageFile::openSourceNative(fifo, &error));
        QVERIFY(error.contains(QStringLiteral("not a regular file")));
    }

    // How each message ended, when the source's reads fail after `readable` bytes: a
    // message the failure cut short is told apart from a whole one, also when the
    // failure cut the separator line after it.
    void splitterTellsHowMessagesEnded_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("separator");
        QTest::addColumn<int>("readable");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QList<int>>("ends");
        using End = MailboxSplitter::MessageEnd;
        using Sep = MailboxSplitter::Separator;
        const int separator = int(End::Separator);
        const int sourceEnd = int(End::SourceEnd);
        const int failed = int(End::ReadFailed);
        const QByteArray two = "From a\nA: 1\n\nbody\nFrom b\nB: 2\n\nbody\n";
        QTest::newRow("drop: whole source") << two << int(Sep::Drop) << 1000
                                            << QList<QByteArray>{"A: 1\n\nbody\n", "B: 2\n\nbody\n"}
                                            << QList<int>{separator, sourceEnd};
        QTest::newRow("drop: inside the second") << two << int(Sep::Drop) << 32
                                                 << QList<QByteArray>{"A: 1\n\nbody\n", "B: 2\n\nb"}
                                                 << QList<int>{separator, failed};
        QTest::newRow("drop: inside the first") << two << int(Sep::Drop) << 14 << QList<QByteArray>{"A: 1\n\nb"}
                                                << QList<int>{failed};
        // The separator's first five bytes were read: the message before it is whole.
        QTest::newRow("keep: inside the separator after the first")
            << two << int(Sep::OpensNextMessage) << 23 << QList<QByteArray>{"From a\nA: 1\n\nbody\n", "From "}
            << QList<int>{separator, failed};
        QTest::newRow("keep: before the separator's fifth byte")
            << two << int(Sep::OpensNextMessage) << 22 << QList<QByteArray>{"From a\nA: 1\n\nbody\nFrom"}
            << QList<int>{failed};
        QTest::newRow("form feed: whole source") << QByteArray("A\r\n\fB\r") << int(Sep::FormFeed) << 1000
                                                 << QList<QByteArray>{"A\n", "B\n"} << QList<int>{separator, sourceEnd};
        QTest::newRow("form feed: inside the second") << QByteArray("A\r\n\fB\r\nC") << int(Sep::FormFeed) << 7
                                                      << QList<QByteArray>{"A\n", "B\n"} << QList<int>{separator, failed};
    }

    void splitterTellsHowMessagesEnded()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, separator);
        QFETCH(int, readable);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QList<int>, ends);
        // The first `readable` bytes, then a failing read.
        class FailingAfter : public QIODevice
        {
        public:
            FailingAfter(const QByteArray& bytes, qint64 readable)
                : mBytes(bytes)
                , mReadable(std::min<qint64>(readable, bytes.size()))
            {
            }
            bool isSequential() const override { return true; }

        protected:
            qint64 readData(char* data, qint64 maxSize) override
            {
                if (mOffset >= mReadable) {
                    return mReadable < mBytes.size() ? -1 : 0;
                }
                const qint64 n = std::min(maxSize, mReadable - mOffset);
                memcpy(data, mBytes.constData() + mOffset, size_t(n));
                mOffset += n;
                return n;
            }
            qint64 writeData(const char*, qint64) override { return -1; }

        private:
            QByteArray mBytes;
            qint64 mReadable;
            qint64 mOffset = 0;
        } source(input, readable);
        QVERIFY(source.open(QIODevice::ReadOnly));
        MailboxSplitter::Policy policy;
        policy.separator = MailboxSplitter::Separator(separator);
        policy.lineFeedsOnly = policy.separator == MailboxSplitter::Separator::FormFeed;
        MailboxSplitter splitter(&source, policy);
        QList<QByteArray> got;
        QList<int> seen;
        while (!splitter.atEnd() && got.size() < 10) {
            QByteArray bytes;
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            splitter.writeNextMessage(&out);
            got << bytes;
            seen << int(splitter.lastMessageEnd());
        }
        QCOMPARE(got, messages);
        QCOMPARE(seen, ends);
        QCOMPARE(splitter.readFailed(), readable < input.size());
    }

    // A device that claims more data but fails every read must not keep a caller looping.
    void splitterEndsOnFailingDevice()
    {
        class Broken : public QIODevice
        {
        public:
            bool isSequential() const override { return false; }
            bool atEnd() const override { return false; }
            qint64 size() const override { return 1000; }

        protected:
            qint64 readData(char*, qint64) override { return -1; }
            qint64 writeData(const char*, qint64) override { return -1; }
        } broken;
        QVERIFY(broken.open(QIODevice::ReadOnly));
        MailboxSplitter splitter(&broken, MailboxSplitter::Policy{});
        int rounds = 0;
        while (!splitter.atEnd() && rounds < 10) {
            splitter.writeNextMessage(nullptr);
            ++rounds;
        }
        QVERIFY(rounds <= 1);
        QVERIFY(splitter.readFailed());
    }
};

QTEST_GUILESS_MAIN(FrameworkTest)
#include "tst_framework.moc"
