// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filterplain.h>

#include "corpus.h"
#include "filterrun.h"
#include "sourcefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ferry;

namespace {

using Run = FilterRun<FilterPlain>;

// Builds a minimal message with CRLF line ends. Tests compare whole messages with its result, so a
// filter that changed the line ends would fail them.
QByteArray message(const QByteArray& subject)
{
    return "Subject: " + subject + "\r\n\r\nbody\r\n";
}

} // namespace

// Checks the filter that imports a directory of single message files. The tests put files of
// various names and contents into a temporary directory, run the filter on it and compare the
// recorded messages, error lines, tallies and progress with what each file should yield. Files are
// expected in name order, so the file names decide which recorded message belongs to which file. A
// file called z often comes last, to show that the run goes on after a file that was rejected or
// could not be read.
class FilterPlainTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Message files are handed over where they lie, in name order; other files,
    // hidden ones and directories are left alone.
    void messageFilesInPlace()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath("Saved Mail");
        // The files are created out of order and with mixed-case extensions. This one holds plain
        // text although it ends in .Msg, and it is imported as text like the others.
        writeFixture(dir + "/c.Msg", message("c"));
        writeFixture(dir + "/a.EML", message("a"));
        writeFixture(dir + "/b.txt", message("b"));
        writeFixture(dir + "/d.mbox", message("d"));
        writeFixture(dir + "/.hidden.eml", message("hidden"));
        // A directory whose name looks like a message file must not be taken for one.
        QDir().mkpath(dir + "/folder.eml");
        Run run;
        run.filter.importMails(dir);
        QCOMPARE(run.bytes(), (QList<QByteArray>{message("a"), message("b"), message("c")}));
        // The recorded path is the source file's own, so no copy was made on the way.
        QCOMPARE(run.importer.messages.first().messageFile, dir + "/a.EML");
        QCOMPARE(run.importer.folderPaths(), QStringList(3, QStringLiteral("PLAIN-Saved Mail")));
        // Progress after each of three files in whole percent: 100 / 3 = 33, 200 / 3 = 66, 300 / 3
        // = 100.
        QCOMPARE(run.log.overall, (QList<int>{33, 66, 100}));
        // The progress of the current file goes to 0 and then to 100 once per file.
        QCOMPARE(run.log.current, (QList<int>{0, 100, 0, 100, 0, 100}));
        QCOMPARE(run.log.infoLines, (QStringList{QStringLiteral("Counting files..."),
                                                 QStringLiteral("Importing new mail files..."),
                                                 QStringLiteral("Finished importing emails from %1").arg(dir)}));
        QCOMPARE(run.importer.clearCountDuplicateCalls, 1);
        // The import leaves the source file where it was.
        QVERIFY(QFile::exists(dir + "/a.EML"));
    }

    // A file whose first bytes show it is no text message is named and counted as a
    // failed source, never stored; the text messages beside it are imported.
    void filesThatAreNoMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        // The lengths are given because these literals contain zero bytes, at which a QByteArray
        // made from the bare literal would end. Named .txt, this file is reported as a compound
        // file, not as an Outlook item that cannot be opened, which is what cut.msg gives in
        // outlookItemFiles().
        QTest::newRow("another compound file") << "letter.txt" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10)
                                               << "%1 is an Office compound file, not a text message";
        QTest::newRow("zip") << "mail.eml" << QByteArray("PK\x03\x04\x14\0\0\0", 8)
                             << "%1 is a zip archive, not a text message";
        QTest::newRow("pdf") << "scan.txt" << QByteArray("%PDF-1.7\n%\xE2\xE3\n") << "%1 is a PDF document, not a text message";
        // The names have the usual message extensions throughout, so the rejection has to come
        // from the bytes.
        QTest::newRow("png") << "photo.msg" << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)
                             << "%1 is an image, not a text message";
        QTest::newRow("jpeg") << "photo.eml" << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)
                              << "%1 is an image, not a text message";
        QTest::newRow("gzip") << "old.eml" << QByteArray("\x1F\x8B\x08\0", 4) << "%1 is a gzip-compressed file, not a text message";
        // Text that only begins like some of them is text.
        QTest::newRow("text") << "note.txt" << QByteArray("PK: 1\nSubject: x\n\nbody\n") << QString();
    }

    void filesThatAreNoMessage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QTemporaryDir tmp;
        writeFixture(tmp.filePath(name), bytes);
        // Sorts after every name in the table, so its import shows that the rejected file did not
        // end the run.
        writeFixture(tmp.filePath("z.eml"), message("z"));
        Run run;
        run.filter.importMails(tmp.path());
        // An empty line marks the row whose file is real text. It must arrive unchanged, ahead of
        // z.eml, with no error logged.
        if (line.isEmpty()) {
            QCOMPARE(run.bytes(), (QList<QByteArray>{bytes, message("z")}));
            QVERIFY(run.log.errorLines.isEmpty());
            return;
        }
        QCOMPARE(run.bytes(), QList<QByteArray>{message("z")});
        QCOMPARE(run.log.errorLines, QStringList{line.arg(tmp.filePath(name))});
        QCOMPARE(run.info.tally().failedSources, 1);
        // A rejected file counts as a source that failed, not as a message that failed.
        QCOMPARE(run.info.tally().failed, 0);
        // The rejected file still moves the progress: one of two files done is 50.
        QCOMPARE(run.log.overall, (QList<int>{50, 100}));
    }

    // An item Outlook saved in its own format is read as the msg filter reads it: a MIME
    // message with its state; one that cannot be read is named and counted.
    void outlookItemFiles()
    {
        QFile outlook(QStringLiteral(FERRY_CORPORA_DIR "/msg/strangeDate.msg"));
        FERRY_REQUIRE_CORPUS(outlook.open(QIODevice::ReadOnly));
        const QByteArray item = outlook.readAll();
        QTemporaryDir tmp;
        writeFixture(tmp.filePath("item.msg"), item);
        // The first 700 bytes are too little for the item to be read. In name order cut.msg comes
        // first, but as it yields no message, item.msg is message 0 and z.eml is message 1.
        writeFixture(tmp.filePath("cut.msg"), item.left(700));
        writeFixture(tmp.filePath("z.eml"), message("z"));
        Run run;
        run.filter.importMails(tmp.path());
        const QList<QByteArray> got = run.bytes();
        QCOMPARE(got.size(), 2);
        QVERIFY(got.at(0).contains("Subject: MSG Test File\n"));
        QVERIFY(got.at(0).contains("Content-Type: text/plain; charset=utf-8"));
        // What arrives is the converted message, not the file, which would begin with the compound
        // file signature.
        QVERIFY(!got.at(0).startsWith("\xD0\xCF\x11\xE0"));
        QVERIFY(run.importer.messages.at(0).status.keywords().contains("\\Draft")); // never sent
        QCOMPARE(got.at(1), message("z"));
        QCOMPARE(run.log.errorLines.size(), 1);
        // Only the start of the line is fixed; if it differs, the whole line is printed with the
        // failure.
        QVERIFY2(run.log.errorLines.first().startsWith(
                     QStringLiteral("Could not open %1 as an Outlook item file: ").arg(tmp.filePath("cut.msg"))),
                 qPrintable(run.log.errorLines.first()));
        QCOMPARE(run.info.tally().failedSources, 1);
        QCOMPARE(run.info.tally().imported, 2);
    }

    // The sample mailboxes' messages written out one per file come back byte for byte.
    void corpusMessagesByteForByte()
    {
        QDir corpora(QStringLiteral(FERRY_CORPORA_DIR "/mbox"));
        const QStringList names = corpora.entryList(QDir::Files, QDir::Name);
        FERRY_REQUIRE_CORPUS(!names.isEmpty());
        QTemporaryDir tmp;
        QList<QByteArray> expected;
        for (const QString& name : names) {
            QFile f(corpora.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Cut at the separator lines; each message keeps its bytes as they are.
            const QList<QByteArray> parts = ("\n" + f.readAll()).split('\n');
            QByteArray current;
            // Writes the collected lines as one file and remembers them as expected. Nothing is
            // written while no lines are collected, as at the first separator of a mailbox. The
            // file number is the count of messages so far, over all mailboxes, padded to five
            // digits: unpadded, 10.eml would sort before 2.eml and the order of the import would
            // no longer match the list.
            auto flush = [&] {
                if (!current.isEmpty()) {
                    const QString file = tmp.filePath(QStringLiteral("%1.eml").arg(expected.size(), 5, 10, QLatin1Char('0')));
                    writeFixture(file, current);
                    expected << current;
                }
                current.clear();
            };
            // The newline put in front makes part 0 empty, so the mailbox's first line is part 1.
            // For "From a", "x" and a final newline the parts are "", "From a", "x" and "", and
            // the message becomes "x" with its newline.
            for (qsizetype i = 1; i < parts.size(); ++i) {
                if (parts.at(i).startsWith("From ")) {
                    flush();
                    continue;
                }
                current += parts.at(i);
                // The last part has no newline after it in the file, so none is added; a mailbox
                // without a final newline keeps that ending.
                if (i + 1 < parts.size()) {
                    current += '\n';
                }
            }
            // No separator follows the last message, so it has to be written here. This also
            // empties the buffer before the next mailbox.
            flush();
        }
        Run run;
        run.filter.importMails(tmp.path());
        QCOMPARE(run.bytes(), expected);
        QVERIFY(run.log.errorLines.isEmpty());
    }

    void stopAfterFirstFile()
    {
        QTemporaryDir tmp;
        for (const char* name : {"1.eml", "2.eml", "3.eml"}) {
            writeFixture(tmp.filePath(name), message(name));
        }
        Run run;
        run.importer.onMessage = [&run](const RecordingImporter::Message&) { run.info.terminateASAP(); };
        run.filter.importMails(tmp.path());
        QCOMPARE(run.importer.messages.size(), 1);
        // Skips the two opening lines about counting and importing. A stopped run logs the usual
        // closing line and then the one about the cancellation.
        QCOMPARE(run.log.infoLines.mid(2), (QStringList{QStringLiteral("Finished importing emails from %1").arg(tmp.path()),
                                                        QStringLiteral("Finished import, canceled by user.")}));
    }

    // A refused message is named by its file; a name that is not UTF-8 is read all the same.
    void refusedAndForeignNames()
    {
        QTemporaryDir tmp;
        // The byte 0xE9 on its own is not valid UTF-8, so the name is built from raw bytes and
        // never passes through a QString.
        SourceFixture::writeNative(QFile::encodeName(tmp.path()) + "/caf\xe9.eml", message("latin-1"));
        writeFixture(tmp.filePath("z.txt"), message("z"));
        Run run;
        // The importer still records the messages it refuses, so the bytes can be compared below
        // although both imports fail.
        run.importer.result = false;
        run.filter.importMails(tmp.path());
        QCOMPARE(run.bytes(), (QList<QByteArray>{message("latin-1"), message("z")}));
        // In the log the byte 0xE9 is shown as the Latin-1 letter it stands for.
        QCOMPARE(run.log.errorLines, (QStringList{QStringLiteral("Could not import caf\u00e9.eml"),
                                                  QStringLiteral("Could not import z.txt")}));
        QCOMPARE(run.info.tally().failed, 2);
        // What the temporary directory cannot name, it cannot remove.
        ::unlink((QFile::encodeName(tmp.path()) + "/caf\xe9.eml").constData());
    }

    // No files, no directory, a directory that cannot be read, a FIFO, an empty file.
    void nothingToImport()
    {
        QTemporaryDir tmp;
        Run empty;
        empty.filter.importMails(tmp.path());
        QCOMPARE(empty.log.infoLines, QStringList{QStringLiteral("Counting files...")});
        QCOMPARE(empty.log.errorLines, QStringList{QStringLiteral("No files found for import.")});

        Run missing;
        missing.filter.importMails(tmp.filePath("missing"));
        // A missing directory counts as a failed source and gets its own line, unlike a directory
        // that exists but has no files to import.
        QCOMPARE(missing.log.errorLines,
                 QStringList{QStringLiteral("Unable to read folder %1, skipping").arg(tmp.filePath("missing"))});
        QCOMPARE(missing.info.tally().failedSources, 1);

        // Opening a FIFO for reading waits for a writer, and there is none here: a filter that
        // tried to read it would hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(tmp.filePath("pipe.eml")).constData(), 0600) == 0);
        writeFixture(tmp.filePath("blank.eml"), QByteArray());
        writeFixture(tmp.filePath("real.eml"), message("real"));
        Run odd;
        odd.filter.importMails(tmp.path());
        QCOMPARE(odd.bytes(), QList<QByteArray>{message("real")});
        // The list holds just the FIFO: the empty file is passed over without a message and
        // without an error.
        QCOMPARE(odd.log.errorLines,
                 QStringList{QStringLiteral("%1 is not a regular file and was not imported.").arg(tmp.filePath("pipe.eml"))});
    }
};

QTEST_GUILESS_MAIN(FilterPlainTest)
#include "tst_filterplain.moc"
