// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filtermbox.h>

#include "filterrun.h"
#include "recordingdialogs.h"
#include "recordingimporter.h"
#include "recordingsink.h"
#include "corpus.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Ferry;

namespace {

using Run = FilterRun<FilterMBox>;

// Puts the bytes in the temporary folder and returns the full path, so a call can be handed
// straight to importMails(). The file lasts only as long as `dir`, which must therefore outlive
// the run.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    writeFixture(dir.filePath(name), bytes);
    return dir.filePath(name);
}

// Each message is a separator and ten lines of 100 bytes: progress lands on round values.
QByteArray messages(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        // "Subject: " (9) plus 90 letters and a line end make 100 bytes, as do the nine lines of
        // 99 letters below. With the 7-byte separator a message is 1007 bytes, so in a file of two
        // the first ends at 1007 of 2014, exactly half. Changing any length here shifts the
        // progress values the tests expect.
        out += "From x\nSubject: " + QByteArray(90, char('a' + i % 26)) + '\n';
        for (int l = 1; l < 10; ++l) {
            out += QByteArray(99, char('a' + i % 26)) + '\n';
        }
    }
    return out;
}

// A separator with a full date, unlike the bare "From x" lines that messages() writes.
QByteArray separator(const QByteArray& sender)
{
    return "From " + sender + " Mon Jan  1 00:00:00 2001\n";
}

// The value of the first header field `name`, in a message's header block.
QByteArray headerOf(const QByteArray& message, const QByteArray& name)
{
    // The + 1 keeps the line end of the last header line: in "Subject: 1\n\nbody" the empty line
    // is found at 10 and 11 bytes are kept. Without an empty line indexOf() gives -1, the block is
    // empty and so is the result.
    const QByteArray header = message.left(message.indexOf("\n\n") + 1);
    for (const QByteArray& line : header.split('\n')) {
        // The colon is part of the match, so a longer field name with the same beginning does not
        // count. The match is case-sensitive, the first hit wins, and folded continuation lines
        // are not joined on.
        if (line.startsWith(name + ':')) {
            return line.mid(name.size() + 1).trimmed();
        }
    }
    return QByteArray();
}

// Kept at file scope because a Qt message handler is a plain function and can't carry state. A
// test that uses it has to clear it first.
QStringList s_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Messages that don't pass this test are dropped, not forwarded, for as long as the handler is
    // installed.
    if (type == QtWarningMsg && qstrcmp(context.category, "org.tarn.pim.ferry") == 0) {
        s_warnings << message;
    }
}

} // namespace

// Runs the mbox filter on files on disk and compares what reached the recording importer, the log
// and the tally. Each test makes its own Run, so counts start afresh; s_warnings is the only state
// that outlives a test. Qt Test calls a slot named with _data first and then runs the slot of the
// same name once per row.
class FilterMBoxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only the last suffix is cut: "lists.2020.mbox" keeps its ".2020".
    void folderNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folder");
        QTest::newRow("suffix") << "inbox.mbox" << "MBOX-inbox";
        QTest::newRow("two dots") << "lists.2020.mbox" << "MBOX-lists.2020";
        QTest::newRow("no suffix") << "Sent" << "MBOX-Sent";
    }

    void folderNames()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, folder);
        QTemporaryDir dir;
        const QString path = writeFile(dir, fileName, "From a\nSubject: 1\n\nbody\nFrom b\nFrom: c\n\nFrom d\n");
        RecordingDialogs dialogs;
        // import() takes its files from a dialog rather than from an argument, so the answer has
        // to be queued before the call.
        dialogs.answers << QStringList{path};
        Run run;
        run.filter.import();
        // "From:" is a header, "From d" in the body is text.
        QCOMPARE(run.bytes(), (QList<QByteArray>{"Subject: 1\n\nbody\n", "From: c\n\nFrom d\n"}));
        QCOMPARE(run.importer.folderPaths(), (QStringList{folder, folder}));
        for (const auto& m : run.importer.messages) {
            // The run leaves the remove-duplicates setting alone and the mailbox has no status
            // headers, so neither the check nor any status flag may be set.
            QVERIFY(!m.duplicateCheck);
            QVERIFY(!m.status.isRead() && !m.status.isDeleted() && !m.status.isReplied() && !m.status.isForwarded());
            QVERIFY(!QFile::exists(m.messageFile)); // temporary files are gone after the run
        }
        // Two messages went into the folder, yet its name is logged once.
        QCOMPARE(run.log.to, QStringList{folder});
        QCOMPARE(run.log.from, QStringList{path});
        QCOMPARE(run.log.infoLines, (QStringList{QStringLiteral("Importing emails from %1...").arg(path),
                                                 QStringLiteral("Finished importing emails from %1").arg(path)}));
    }

    void emptyFileAndZeroSizeMessage()
    {
        QTemporaryDir dir;
        const QString empty = writeFile(dir, "empty.mbox", QByteArray());
        // Two separators in a row: the first message has nothing between them, the second is
        // "x\n".
        const QString zero = writeFile(dir, "zero.mbox", separator("a") + separator("b") + "x\n");
        s_warnings.clear();
        const QtMessageHandler old = qInstallMessageHandler(collectWarnings);
        Run run;
        run.filter.importMails({empty, zero});
        // Restored before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the handler installed for later tests.
        qInstallMessageHandler(old);
        QCOMPARE(run.bytes(), QList<QByteArray>{"x\n"});
        QCOMPARE(s_warnings, QStringList{QStringLiteral("Message size is 0 bytes, not importing it.")});
        // The empty message is named and counted.
        QCOMPARE(run.log.infoLines,
                 (QStringList{QStringLiteral("Importing emails from %1...").arg(empty),
                              QStringLiteral("Finished importing emails from %1").arg(empty),
                              QStringLiteral("Importing emails from %1...").arg(zero),
                              QStringLiteral("Skipped message 1 of %1: it holds no message, only line ends.").arg(zero),
                              QStringLiteral("Finished importing emails from %1").arg(zero)}));
        // Both counts come from zero.mbox. A file without any bytes adds neither an empty nor an
        // imported message.
        QCOMPARE(run.info.tally().empty, 1);
        QCOMPARE(run.info.tally().imported, 1);
        QVERIFY(run.log.errorLines.isEmpty());
        // The empty file gets its initial 0 and nothing more before the second file's 0.
        QCOMPARE(run.log.current.first(), 0);
        QCOMPARE(run.log.current.at(1), 0);
    }

    void duplicateCheckFlagFollowsTheSetting()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.mbox", messages(2));
        Run run;
        // Has to be set before importMails(), which is when the messages are handed over.
        run.info.setRemoveDupMessage(true);
        run.filter.importMails({path});
        // Also keeps the at() calls below within range, since a failure here ends the test.
        QCOMPARE(run.importer.messages.size(), 2);
        QVERIFY(run.importer.messages.at(0).duplicateCheck && run.importer.messages.at(1).duplicateCheck);
    }

    void progressOverThreeFiles()
    {
        QTemporaryDir dir;
        const QString a = writeFile(dir, "a.mbox", messages(1));
        const QString b = writeFile(dir, "b.mbox", messages(2));
        const QString c = writeFile(dir, "c.mbox", messages(1));
        Run run;
        run.filter.importMails({a, b, c});
        // By file: 0, 100 for a; 0, 50, 100 for b with its two equal messages; 0, 100 for c.
        QCOMPARE(run.log.current, (QList<int>{0, 100, 0, 50, 100, 0, 100}));
        // Every file weighs a third, whatever its size: a done is 33, b half done is 1.5 / 3 = 50,
        // b done is 66 (rounded down), c done is 100.
        QCOMPARE(run.log.overall, (QList<int>{0, 33, 50, 66, 100}));
    }

    void unreadableFileKeepsItsPlace()
    {
        QTemporaryDir dir;
        const QString a = writeFile(dir, "a.mbox", messages(1));
        const QString missing = dir.filePath("missing.mbox");
        const QString c = writeFile(dir, "c.mbox", messages(1));
        Run run;
        run.filter.importMails({a, missing, c});
        QCOMPARE(run.log.alerts, QStringList{QStringLiteral("Unable to open %1, skipping").arg(missing)});
        QCOMPARE(run.importer.folderPaths(), (QStringList{"MBOX-a", "MBOX-c"}));
        // The missing file still counts as one of three, so a ends at 33 and not at 50. It adds no
        // step of its own: the next value is 100, when c is done.
        QCOMPARE(run.log.overall, (QList<int>{0, 33, 100}));
    }

    void stopRequestAcrossFiles()
    {
        QTemporaryDir dir;
        const QString a = writeFile(dir, "a.mbox", messages(3));
        const QString b = writeFile(dir, "b.mbox", messages(3));
        const QString c = writeFile(dir, "c.mbox", messages(3));
        Run run;
        // Asks for a stop at every message that arrives, so at the first one of each file.
        run.importer.onMessage = [&run](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter.importMails({a, b, c});
        // A stop ends the file being read, not the list: of three messages in each file one
        // arrives, and the next file is still started.
        QCOMPARE(run.importer.folderPaths(), (QStringList{"MBOX-a", "MBOX-b", "MBOX-c"}));
        QCOMPARE(run.log.infoLines.count(QStringLiteral("Finished import, canceled by user.")), 3);
        // A file that was cut short still gets its closing line.
        QCOMPARE(run.log.infoLines.count(QStringLiteral("Finished importing emails from %1").arg(b)), 1);
    }

    // A refused message is an error line naming the message and its mailbox; a
    // duplicate is counted, never reported as a failure.
    void refusedMessageAndDuplicateLines()
    {
        QTemporaryDir dir;
        const QString a = writeFile(dir, "a.mbox", messages(2));
        const QString b = writeFile(dir, "b.mbox", messages(1));
        Run run;
        // Every message is refused; only the duplicate count tells a duplicate from a failure.
        run.importer.result = false;
        int calls = 0;
        run.importer.onMessage = [&](const RecordingImporter::Message&) {
            // The second call is message 2 of a. Its refusal comes with a raised duplicate count,
            // so it goes to the duplicates, leaving message 1 of a and message 1 of b as the two
            // failures.
            if (++calls == 2) {
                run.importer.duplicates = 1;
            }
        };
        run.filter.importMails({a, b});
        QCOMPARE(run.log.errorLines, (QStringList{QStringLiteral("Could not import message 1 of %1").arg(a),
                                                  QStringLiteral("Could not import message 1 of %1").arg(b)}));
        QCOMPARE(run.info.tally().failed, 2);
        QCOMPARE(run.info.tally().duplicates, 1);
        QVERIFY(run.log.infoLines.contains(QStringLiteral("1 duplicate message not imported to folder MBOX-a in Skiff")));
        // Once per mailbox: two files, two calls.
        QCOMPARE(run.importer.clearCountDuplicateCalls, 2);
    }

    void duplicateSingular()
    {
        QTemporaryDir dir;
        const QString a = writeFile(dir, "a.mbox", messages(1));
        Run run;
        // Unlike the test above, no refusal is set up here; the line follows from the importer's
        // duplicate count alone.
        run.importer.onMessage = [&](const RecordingImporter::Message&) { run.importer.duplicates = 1; };
        run.filter.importMails({a});
        QVERIFY(run.log.infoLines.contains(QStringLiteral("1 duplicate message not imported to folder MBOX-a in Skiff")));
    }

    // Real mailboxes written by other programs: every byte is either in a message or in
    // the framing between two, in order, and there are as many messages as the files hold.
    void corpora_data()
    {
        // The rows must supply the columns "file" and "count", which corpora() fetches by name.
        Corpus::addMailboxRows();
    }

    void corpora()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        const QString path = QStringLiteral(FERRY_CORPORA_DIR "/mbox/") + file;
        QFile f(path);
        FERRY_REQUIRE_CORPUS(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        Run run;
        run.filter.importMails({path});
        QCOMPARE(run.importer.messages.size(), count);
        // The helper returns a description that is empty when the cut fits, so a failing
        // comparison prints what went wrong.
        QCOMPARE(Corpus::cutMismatch(original, run.bytes()), QString());
        for (const QByteArray& message : run.bytes()) {
            // Neither a separator line nor a UTF-8 byte-order mark at the start of the file may
            // end up at the head of a message.
            QVERIFY(!message.startsWith("From ") && !message.startsWith("\xEF\xBB\xBF"));
        }
        QCOMPARE(run.log.overall.last(), 100);
    }

    // Mailboxes Dovecot wrote (tests/data/dovecot): body lines beginning "From ",
    // three of them reading as separators, are left unquoted, and each message's
    // Content-Length says where it ends. Every message comes out whole: its body is
    // the one Dovecot keeps in its maildir for the same message.
    void dovecotMailboxes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        // Each file begins with Dovecot's placeholder message, which is no mail and is
        // skipped; the counts are of the messages after it.
        QTest::newRow("INBOX") << "INBOX" << 8;
        QTest::newRow("Sent") << "Sent" << 1;
        QTest::newRow("Lists/dev") << "Lists/dev" << 2;
    }

    void dovecotMailboxes()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        const QString data = QStringLiteral(FERRY_SOURCE_DIR "/tests/data/dovecot/");
        QFile source(data + "mbox/" + file);
        FERRY_REQUIRE_CORPUS(source.open(QIODevice::ReadOnly));
        const QByteArray original = source.readAll();
        QMap<QByteArray, QByteArray> bodies; // Message-ID -> body, from Dovecot's maildir
        // Maildir++ subfolders have names starting with a dot, and the iterator enters those only
        // with the Hidden flag.
        QDirIterator it(data + "maildir", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // Only cur and new hold delivered messages; the other files in the tree are passed
            // over.
            if (it.filePath().contains(QLatin1String("/cur/")) || it.filePath().contains(QLatin1String("/new/"))) {
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray bytes = f.readAll();
                // The bodies of all folders share one map, so a row needs no matching maildir
                // folder. If a Message-ID occurs twice, the later file replaces the earlier.
                bodies.insert(headerOf(bytes, "Message-ID"), bytes.mid(bytes.indexOf("\n\n") + 2));
            }
        }
        Run run;
        run.filter.importMails({source.fileName()});
        // Hides the helper messages() for the rest of this function.
        const QList<QByteArray> messages = run.bytes();
        QCOMPARE(messages.size(), count);
        // The placeholder is the first message of each file and is tallied as empty, which is why
        // the log line below names message 1.
        QCOMPARE(run.info.tally().empty, 1);
        QCOMPARE(run.log.infoLines.filter(QStringLiteral("Skipped message 1 of")).size(), 1);
        // The messages are all of the file after the placeholder.
        const qsizetype afterPlaceholder = original.indexOf("\nFrom ", original.indexOf("X-IMAP:")) + 1;
        // The offset is 0 if the X-IMAP header or a separator after it is not found, as indexOf()
        // then gives -1. Otherwise it points at the "F" of the first real separator.
        QVERIFY(afterPlaceholder > 0);
        QCOMPARE(Corpus::cutMismatch(original.mid(afterPlaceholder), messages), QString());
        for (const QByteArray& message : messages) {
            QVERIFY(headerOf(message, "X-IMAP").isEmpty());
            const QByteArray id = headerOf(message, "Message-ID");
            // Checked before the lookup, because value() returns an empty body for an unknown id
            // and the comparison below would then mislead.
            QVERIFY2(bodies.contains(id), id.constData());
            QCOMPARE(message.mid(message.indexOf("\n\n") + 2), bodies.value(id));
        }
    }
};

// Creates the application object and runs the slots. The include after it brings in the
// meta-object code, needed here because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(FilterMBoxTest)
#include "tst_filtermbox.moc"
