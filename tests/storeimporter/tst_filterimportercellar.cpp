// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include <Ferry/StoreImporter/filterimportercellar.h>

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Core/messagestatus.h>

#include "memorybackend.h"
#include "messageflags.h"
#include "recordingsink.h"
#include "registry.h"
#include "tarnarchive.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Cellar::MemoryBackend;
using Ferry::FilterImporterCellar;
using Ferry::MessageStatus;
namespace Flags = Cellar::MessageFlags;

namespace {

// Has to equal the error text the store reports for a simulated failure, because the tests compare
// whole alert and info lines that end with it.
const QString Reason = QStringLiteral("simulated store failure");

// A null id leaves the Message-ID line out, while an empty but non-null one writes "Message-ID: "
// with no value; the tests for messages without an id need both forms. Text in extraHeaders must
// end in a newline, since the blank line that closes the header block is appended right after it.
// For example, mail("<1@x>") ends in "Message-ID: <1@x>\n\nbody of <1@x>\n".
QByteArray mail(const QByteArray& messageId, const QByteArray& extraHeaders = QByteArray())
{
    QByteArray m = "From: a@example.org\nSubject: test\n";
    if (!messageId.isNull()) {
        m += "Message-ID: " + messageId + "\n";
    }
    return m + extraHeaders + "\nbody of " + messageId + "\n";
}

// Calls all four setters, also for false. The "unknown" rows in flags_data() need a MessageStatus
// on which no setter was called, so they use a default-constructed one instead of this helper.
MessageStatus status(bool read, bool replied = false, bool forwarded = false, bool deleted = false)
{
    MessageStatus s;
    s.setRead(read);
    s.setReplied(replied);
    s.setForwarded(forwarded);
    s.setDeleted(deleted);
    return s;
}

} // namespace

// Runs FilterImporterCellar against an in-memory store and checks what ends up there, how many
// store calls it took and what was logged. A typical test passes bytes to import(), which writes
// them to a temporary file and gives that file to the importer, then reads the result back through
// bytesIn() or storedItems(). The call counters show whether a folder or message id came from the
// importer's own records or from the store, so many tests reset them between two phases. Failures
// are simulated by setting one of the store's fail members just before the import that should meet
// it.
class TestFilterImporterCellar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no folder
    // cache, known id or log line carries over.
    void init();
    void cleanup();

    void newImporterTouchesNoStore();
    void createsPathAndServesItFromCache();
    void siblingsListTheirParentOnce();
    void slashVariantsReachOneFolder_data();
    void slashVariantsReachOneFolder();
    void emptyPathGoesToRootWithoutStoreAccess_data();
    void emptyPathGoesToRootWithoutStoreAccess();
    void namesAreCaseSensitive();
    void firstOfSameNamedChildrenWins();
    void failedLevelFailsEveryDeeperLevel();
    void failedListingCreatesNothing();
    void clearForgetsFoldersButFindsThemByName();

    void emptyMessagePathIsIgnored();
    void unreadableOrEmptyFileIsRefused();

    void noDuplicateCheckReadsNothing();
    void duplicateWithinRun();
    void duplicateOfStoredMessage();
    void messagesWithoutIdAreNeverDuplicates_data();
    void messagesWithoutIdAreNeverDuplicates();
    void scopeIsFolderPathNotFolder();
    void unresolvedFolderStillRecordsId();
    void failedFetchIsReportedAndImportGoesOn();
    void invalidAndPayloadlessItemsInFolder();

    void flags_data();
    void flags();
    void refusedStoreIsAlertedAndStillTrue();

    void archiveEntries();

private:
    QString writeFile(const QByteArray& bytes);
    // The duplicate check is on by default. Tests about folders pass false, so that their messages
    // are stored whether or not an id repeats.
    bool import(const QString& path, const QByteArray& bytes, bool dup = true, const MessageStatus& s = MessageStatus());
    QList<QByteArray> bytesIn(const QString& path) const;

    std::shared_ptr<MemoryBackend> mStore;
    // The importer is built from a raw pointer to this object, so it must outlive mImporter;
    // cleanup() and the order of these members both keep to that.
    std::unique_ptr<Ferry::FilterInfo> mInfo;
    // The sink made in init() writes through a pointer to this member, so a test can read the log
    // without holding the sink.
    RecordingSink::Log mLog;
    std::unique_ptr<FilterImporterCellar> mImporter;
    std::unique_ptr<QTemporaryDir> mDir;
    // Number of the last message file written. It restarts at 0 for each test, which makes the
    // first file "msg1"; noDuplicateCheckReadsNothing() relies on that name.
    int mFiles = 0;
};

void TestFilterImporterCellar::init()
{
    mStore = std::make_shared<MemoryBackend>(QStringLiteral("Local"));
    // The store is registered before the importer is built and used, so the importer's store calls
    // reach this test's counters.
    Cellar::setBackend(mStore);
    // Assigned in place rather than replaced by another object, because the sink created below
    // keeps the address of mLog.
    mLog = RecordingSink::Log();
    mInfo = std::make_unique<Ferry::FilterInfo>();
    mInfo->setFilterInfoGui(new RecordingSink(&mLog));
    mImporter = std::make_unique<FilterImporterCellar>(mInfo.get());
    mImporter->setRootCollection(mStore->rootCollection());
    mDir = std::make_unique<QTemporaryDir>();
    mFiles = 0;
}

void TestFilterImporterCellar::cleanup()
{
    // The importer goes first because it was given a raw pointer to the object that mInfo owns.
    mImporter.reset();
    mInfo.reset();
    // Ends the global registration before the fixture gives up its own reference, so one test's
    // store does not stay registered for the next.
    Cellar::setBackend(nullptr);
    mStore.reset();
}

// Each call makes a new file, so importing the same bytes twice really offers two separate files.
// The QFile closes on return, which flushes the data before the importer opens the path.
QString TestFilterImporterCellar::writeFile(const QByteArray& bytes)
{
    const QString path = mDir->filePath(QStringLiteral("msg%1").arg(++mFiles));
    QFile f(path);
    // A short write counts as a failure too. The run is aborted here because an incomplete message
    // file would make later assertions fail for the wrong reason.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// Passes on the importer's own result: false for a duplicate or an unreadable file, but true for a
// message the store refused, as refusedStoreIsAlertedAndStillTrue() shows. A test that must know
// whether a message arrived has to look in the store.
bool TestFilterImporterCellar::import(const QString& path, const QByteArray& bytes, bool dup, const MessageStatus& s)
{
    return mImporter->importMessage(path, writeFile(bytes), dup, s);
}

// An empty path stands for the root collection, where messages whose folder could not be resolved
// end up.
QList<QByteArray> TestFilterImporterCellar::bytesIn(const QString& path) const
{
    QList<QByteArray> result;
    const Cellar::Collection c = path.isEmpty() ? mStore->rootCollection() : mStore->collectionByPath(path);
    for (const MemoryBackend::StoredItem& item : mStore->storedItems(c)) {
        result << item.bytes;
    }
    return result;
}

void TestFilterImporterCellar::newImporterTouchesNoStore()
{
    QCOMPARE(mImporter->topLevelFolder(), QStringLiteral("Local"));
    QCOMPARE(mImporter->countDuplicates(), 0);
    // clear() is called before the total is checked, so it is also held to making no store call,
    // and the root collection must survive it.
    mImporter->clear();
    QCOMPARE(mImporter->rootCollection(), mStore->rootCollection());
    QCOMPARE(mStore->calls().total(), 0);
}

void TestFilterImporterCellar::createsPathAndServesItFromCache()
{
    QVERIFY(import(QStringLiteral("Bird-Import/Inbox/Sub"), mail("<1@x>"), false));
    // One listing and one creation per level: the root is listed before Bird-Import is made,
    // Bird-Import before Inbox, and Inbox before Sub.
    QCOMPARE(mStore->calls().listing, 3);
    QCOMPARE(mStore->calls().creating, 3);
    QCOMPARE(bytesIn(QStringLiteral("Bird-Import/Inbox/Sub")), QList<QByteArray>{mail("<1@x>")});

    // The path itself and both of its parents are cached now.
    mStore->resetCalls();
    QVERIFY(import(QStringLiteral("Bird-Import/Inbox/Sub"), mail("<2@x>"), false));
    QVERIFY(import(QStringLiteral("Bird-Import/Inbox"), mail("<3@x>"), false));
    QVERIFY(import(QStringLiteral("Bird-Import"), mail("<4@x>"), false));
    QCOMPARE(mStore->calls().listing, 0);
    QCOMPARE(mStore->calls().creating, 0);
    QCOMPARE(mStore->calls().storing, 3);
    // Unlike the call counters, the statistics are not affected by resetCalls(), so the three
    // folders from the first import still count here.
    QCOMPARE(mStore->statistics().collectionsCreated, 3);
    QVERIFY(mLog.alerts.isEmpty());
}

// Each new folder among many siblings is made without listing the folders made before
// it: the parent is listed once, so the store's work per folder stays the same however
// many siblings there are.
void TestFilterImporterCellar::siblingsListTheirParentOnce()
{
    // Folders added directly to the store are not counted as creations, which is why the loop
    // below is expected to make 199 and not 201.
    const Cellar::Collection old = mStore->addCollection(mStore->rootCollection(), QStringLiteral("Old"));
    mStore->addCollection(old, QStringLiteral("b7"));
    for (int i = 0; i < 200; ++i) {
        QVERIFY(import(QStringLiteral("Old/b%1").arg(i), mail("<1@x>"), false));
    }
    QCOMPARE(mStore->calls().listing, 2); // the root and Old
    QCOMPARE(mStore->calls().creating, 199); // b7 was there
    QCOMPARE(mStore->children(old).size(), 200);
    QCOMPARE(mStore->storedItems(mStore->collectionByPath(QStringLiteral("Old/b7"))).size(), 1);

    // Below a folder made in this run, and after clear(), a folder is listed again.
    mStore->resetCalls();
    // Old and b3 are both known by now, so the single listing is that of b3, whose children have
    // not been asked for yet.
    QVERIFY(import(QStringLiteral("Old/b3/c"), mail("<2@x>"), false));
    QCOMPARE(mStore->calls().listing, 1);
    mImporter->clear();
    mStore->resetCalls();
    QVERIFY(import(QStringLiteral("Old/b4"), mail("<3@x>"), false));
    // After clear() both the root and Old must be listed again; b4 is then found by name, so
    // nothing is created.
    QCOMPARE(mStore->calls().listing, 2);
    QCOMPARE(mStore->calls().creating, 0);
    QVERIFY(mLog.alerts.isEmpty());
}

void TestFilterImporterCellar::slashVariantsReachOneFolder_data()
{
    QTest::addColumn<QString>("variant");
    QTest::newRow("leading") << QStringLiteral("/Inbox");
    QTest::newRow("trailing") << QStringLiteral("Inbox/");
    QTest::newRow("doubled") << QStringLiteral("Inbox//");
}

void TestFilterImporterCellar::slashVariantsReachOneFolder()
{
    QFETCH(QString, variant);
    QVERIFY(import(QStringLiteral("Inbox"), mail("<1@x>"), false));
    mStore->resetCalls();
    QVERIFY(import(variant, mail("<2@x>"), false));
    QVERIFY(import(variant, mail("<3@x>"), false));
    // The first message for the spelling walks from the root and finds the existing
    // folder by name among the root's children, known since the first message; the
    // next is served by the exact text at once.
    QCOMPARE(mStore->calls().listing, 0);
    QCOMPARE(mStore->calls().creating, 0);
    // A single child shows that the empty parts around the slashes made no folder of their own.
    QCOMPARE(mStore->children(mStore->rootCollection()).size(), 1);
    QCOMPARE(bytesIn(QStringLiteral("Inbox")).size(), 3);
}

void TestFilterImporterCellar::emptyPathGoesToRootWithoutStoreAccess_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << QString();
    // Splitting this text leaves no folder name at all, so it has to behave exactly like the empty
    // path.
    QTest::newRow("slashes only") << QStringLiteral("///");
}

void TestFilterImporterCellar::emptyPathGoesToRootWithoutStoreAccess()
{
    QFETCH(QString, path);
    QVERIFY(import(path, mail("<1@x>")));
    QCOMPARE(mStore->calls().listing, 0);
    QCOMPARE(mStore->calls().creating, 0);
    // Comparing the whole list also proves that the warning is given once and that nothing else is
    // reported.
    QCOMPARE(mLog.alerts, QStringList{QStringLiteral("<b>Warning:</b> Got a bad message folder, adding to root folder.")});
    QCOMPARE(bytesIn(QString()), QList<QByteArray>{mail("<1@x>")});
}

void TestFilterImporterCellar::namesAreCaseSensitive()
{
    QVERIFY(import(QStringLiteral("Inbox"), mail("<1@x>"), false));
    QVERIFY(import(QStringLiteral("inbox"), mail("<2@x>"), false));
    QCOMPARE(mStore->children(mStore->rootCollection()).size(), 2);
    QCOMPARE(bytesIn(QStringLiteral("inbox")), QList<QByteArray>{mail("<2@x>")});
}

// The second import spells the path differently so that it is not answered by the exact text of
// the first. Both ways of finding the folder must agree on the same one of the two, or one mail
// folder would be spread over both.
void TestFilterImporterCellar::firstOfSameNamedChildrenWins()
{
    const Cellar::Collection first = mStore->addCollection(mStore->rootCollection(), QStringLiteral("Inbox"));
    const Cellar::Collection second = mStore->addCollection(mStore->rootCollection(), QStringLiteral("Inbox"));
    QVERIFY(import(QStringLiteral("Inbox"), mail("<1@x>"), false));
    QVERIFY(import(QStringLiteral("/Inbox"), mail("<2@x>"), false)); // walks again
    QCOMPARE(mStore->storedItems(first).size(), 2);
    QCOMPARE(mStore->storedItems(second).size(), 0);
    QCOMPARE(mStore->calls().creating, 0);
}

void TestFilterImporterCellar::failedLevelFailsEveryDeeperLevel()
{
    // Only one creation fails, so the second import further down can build the whole path.
    mStore->failCreating = 1;
    QVERIFY(import(QStringLiteral("A/B/C"), mail("<1@x>"), false));
    // A is refused; B and C are asked of an invalid parent and refused in turn.
    QCOMPARE(mLog.alerts.size(), 4);
    QCOMPARE(mLog.alerts.at(0), QStringLiteral("<b>Error:</b> Could not create folder. Reason: ") + Reason);
    // Just the start is compared, because the reason given for an invalid parent is not the
    // simulated one in Reason.
    QVERIFY(mLog.alerts.at(1).startsWith(QStringLiteral("<b>Warning:</b> Could not check that the folder already exists. Reason: ")));
    QVERIFY(mLog.alerts.at(2).startsWith(QStringLiteral("<b>Warning:</b> Could not check that the folder already exists. Reason: ")));
    QCOMPARE(mLog.alerts.at(3), QStringLiteral("<b>Warning:</b> Got a bad message folder, adding to root folder."));
    QCOMPARE(bytesIn(QString()).size(), 1);

    // Invalid entries are not served: the next message walks the whole path again.
    mStore->resetCalls();
    QVERIFY(import(QStringLiteral("A/B/C"), mail("<2@x>"), false));
    // The listings are those of the root, A and B. The root is read again although the first
    // message had already listed it.
    QCOMPARE(mStore->calls().listing, 3);
    QCOMPARE(mStore->calls().creating, 3);
    QCOMPARE(bytesIn(QStringLiteral("A/B/C")), QList<QByteArray>{mail("<2@x>")});
}

// Without the list of children the importer cannot tell whether the folder is there, and creating
// it anyway could give the parent two children of the same name.
void TestFilterImporterCellar::failedListingCreatesNothing()
{
    mStore->failListing = 1;
    QVERIFY(import(QStringLiteral("A"), mail("<1@x>"), false));
    QCOMPARE(mStore->calls().creating, 0);
    QCOMPARE(mLog.alerts.first(),
             QStringLiteral("<b>Warning:</b> Could not check that the folder already exists. Reason: ") + Reason);
}

void TestFilterImporterCellar::clearForgetsFoldersButFindsThemByName()
{
    QVERIFY(import(QStringLiteral("A/B"), mail("<1@x>")));
    mImporter->clear();
    mStore->resetCalls();
    // The ids were forgotten too, so the folder is fetched again and the message found there.
    QVERIFY(!import(QStringLiteral("A/B"), mail("<1@x>")));
    // The two listings are of the root, to find A, and of A, to find B.
    QCOMPARE(mStore->calls().listing, 2);
    QCOMPARE(mStore->calls().creating, 0);
    QCOMPARE(mStore->calls().fetching, 1);
    QCOMPARE(mImporter->rootCollection(), mStore->rootCollection());
    QCOMPARE(bytesIn(QStringLiteral("A/B")).size(), 1);
}

void TestFilterImporterCellar::emptyMessagePathIsIgnored()
{
    // Qt Test also fails the test if an announced message never appears, so this line requires the
    // warning as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Url is not temporary file: ")));
    // The folder is resolved before the message path is looked at: the call returns true and
    // stores nothing, yet Made/Anyway exists afterwards.
    QVERIFY(mImporter->importMessage(QStringLiteral("Made/Anyway"), QString(), true, MessageStatus()));
    QCOMPARE(mStore->calls().storing, 0);
    QVERIFY(mStore->collectionByPath(QStringLiteral("Made/Anyway")).isValid());
    QVERIFY(mLog.infoLines.isEmpty());
    QVERIFY(mLog.errorLines.isEmpty());
    QVERIFY(mLog.alerts.isEmpty());
}

// A missing file and an empty one give the same result and the same error line. Empty archive
// entries are treated differently, see archiveEntries().
void TestFilterImporterCellar::unreadableOrEmptyFileIsRefused()
{
    const QString missing = mDir->filePath(QStringLiteral("gone"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to read temporary file: ")));
    QVERIFY(!mImporter->importMessage(QStringLiteral("A"), missing, true, MessageStatus()));
    const QString empty = writeFile(QByteArray());
    QVERIFY(!mImporter->importMessage(QStringLiteral("A"), empty, true, MessageStatus()));
    // The extra parentheses are needed because the preprocessor would otherwise take the comma
    // inside the braces as a separator between macro arguments.
    QCOMPARE(mLog.errorLines, (QStringList{QStringLiteral("Error: failed to read temporary file at ") + missing,
                                           QStringLiteral("Error: failed to read temporary file at ") + empty}));
    QCOMPARE(mStore->calls().storing, 0);
    QCOMPARE(mImporter->countDuplicates(), 0);
}

void TestFilterImporterCellar::noDuplicateCheckReadsNothing()
{
    QVERIFY(import(QStringLiteral("A"), mail("<1@x>"), false));
    QVERIFY(import(QStringLiteral("A"), mail("<1@x>"), false));
    QCOMPARE(mStore->calls().fetching, 0);
    QCOMPARE(bytesIn(QStringLiteral("A")).size(), 2);
    // The message file goes with the item, so a store may take the bytes from there.
    QCOMPARE(mStore->storedItems(mStore->collectionByPath(QStringLiteral("A"))).first().sourceFile,
             mDir->filePath(QStringLiteral("msg1")));
    QCOMPARE(mImporter->countDuplicates(), 0);
    // Nothing was recorded either: a checked import now still stores it a third time,
    // since the folder's messages are fetched only now.
    QVERIFY(!import(QStringLiteral("A"), mail("<1@x>"), true));
}

void TestFilterImporterCellar::duplicateWithinRun()
{
    QVERIFY(import(QStringLiteral("A"), mail("<1@x>")));
    QVERIFY(!import(QStringLiteral("A"), mail("<1@x>")));
    QVERIFY(!import(QStringLiteral("A"), mail("1@x"))); // the same id without brackets
    QCOMPARE(mImporter->countDuplicates(), 2);
    // The folder is read once, for the first checked message; later ones are compared with the ids
    // recorded since then.
    QCOMPARE(mStore->calls().fetching, 1);
    QCOMPARE(bytesIn(QStringLiteral("A")).size(), 1);
    mImporter->clearCountDuplicate();
    QCOMPARE(mImporter->countDuplicates(), 0);
    QVERIFY(!import(QStringLiteral("A"), mail("<1@x>"))); // the known ids stay
}

void TestFilterImporterCellar::duplicateOfStoredMessage()
{
    const Cellar::Collection a = mStore->addCollection(mStore->rootCollection(), QStringLiteral("A"));
    mStore->addMessage(a, mail("<old@x>"));
    // The id stands on a continuation line, so it is only found if the folded header is joined
    // before its value is read.
    mStore->addMessage(a, "Message-ID:\n  <folded@x>\n\n");
    QVERIFY(!import(QStringLiteral("A"), mail("<old@x>")));
    QVERIFY(!import(QStringLiteral("A"), mail("<folded@x>")));
    QVERIFY(import(QStringLiteral("A"), mail("<new@x>")));
    QCOMPARE(mStore->calls().fetching, 1);
    // The two messages put there beforehand plus the new one; both duplicates were left out.
    QCOMPARE(mStore->storedItems(a).size(), 3);
}

void TestFilterImporterCellar::messagesWithoutIdAreNeverDuplicates_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Passes a null id, so the header line is missing altogether; the two rows below keep the line
    // but give it no usable value.
    QTest::newRow("no header") << mail(QByteArray());
    QTest::newRow("empty header") << mail("");
    QTest::newRow("blank header") << mail("   ");
}

void TestFilterImporterCellar::messagesWithoutIdAreNeverDuplicates()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(import(QStringLiteral("A"), bytes));
    QVERIFY(import(QStringLiteral("A"), bytes));
    QCOMPARE(bytesIn(QStringLiteral("A")), (QList<QByteArray>{bytes, bytes}));
    // Without an id there is nothing to compare, so the folder is not even read although the check
    // is on.
    QCOMPARE(mStore->calls().fetching, 0);
}

void TestFilterImporterCellar::scopeIsFolderPathNotFolder()
{
    QVERIFY(import(QStringLiteral("A"), mail("<1@x>")));
    QVERIFY(import(QStringLiteral("B"), mail("<1@x>")));
    // "/A" is another path to the same folder: its own fetch finds the message stored via "A".
    QVERIFY(!import(QStringLiteral("/A"), mail("<1@x>")));
    // One fetch for each path text: "A", "B" and "/A". Known ids are kept per text, so the id
    // recorded for "A" does not stop the same message from going into B.
    QCOMPARE(mStore->calls().fetching, 3);
    QCOMPARE(bytesIn(QStringLiteral("A")).size(), 1);
    QCOMPARE(bytesIn(QStringLiteral("B")).size(), 1);
}

// With no valid folder there is nothing to fetch and the message goes to the root. Its id is still
// recorded under the path "A", so the second import is refused even though no folder A exists.
void TestFilterImporterCellar::unresolvedFolderStillRecordsId()
{
    mStore->failCreating = -1;
    QVERIFY(import(QStringLiteral("A"), mail("<1@x>")));
    QVERIFY(!import(QStringLiteral("A"), mail("<1@x>")));
    QCOMPARE(mStore->calls().fetching, 0);
    QCOMPARE(bytesIn(QString()).size(), 1);
    QCOMPARE(mImporter->countDuplicates(), 1);
}

void TestFilterImporterCellar::failedFetchIsReportedAndImportGoesOn()
{
    mStore->failFetching = 1;
    QVERIFY(import(QStringLiteral("A"), mail("<1@x>")));
    // A failed fetch goes to the info lines and not to the alerts, and the message is stored all
    // the same.
    QCOMPARE(mLog.infoLines, QStringList{QStringLiteral("<b>Warning:</b> Could not fetch mail in folder A. Reason: ")
                                         + Reason + QStringLiteral(" You may have duplicate messages.")});
    QVERIFY(!import(QStringLiteral("A"), mail("<1@x>"))); // recorded all the same
    // Still one: the failed fetch is not repeated for the next message to that path, which is
    // checked only against the ids recorded during this run.
    QCOMPARE(mStore->calls().fetching, 1);
}

void TestFilterImporterCellar::invalidAndPayloadlessItemsInFolder()
{
    const Cellar::Collection a = mStore->addCollection(mStore->rootCollection(), QStringLiteral("A"));
    mStore->addRawItem(a, Cellar::Item());    // invalid
    mStore->addRawItem(a, Cellar::Item(77)); // valid, no payload
    // Placed after the two odd items, so the import is refused only if the scan carries on past
    // both of them.
    mStore->addMessage(a, mail("<1@x>"));
    QVERIFY(!import(QStringLiteral("A"), mail("<1@x>")));
    // Exactly one line is expected: the invalid item is reported, while the valid one without
    // payload is passed over silently.
    QCOMPARE(mLog.infoLines, QStringList{QStringLiteral("<b>Warning:</b> Got an invalid message in folder A.")});
}

void TestFilterImporterCellar::flags_data()
{
    QTest::addColumn<MessageStatus>("status");
    QTest::addColumn<QByteArray>("extraHeaders");
    QTest::addColumn<QSet<QByteArray>>("flags");
    const MessageStatus unknown;
    QTest::newRow("unknown, no X-Status") << unknown << QByteArray() << QSet<QByteArray>{};
    QTest::newRow("unknown, empty X-Status") << unknown << QByteArray("X-Status: \n") << QSet<QByteArray>{};
    // Each of the five letters contributes one flag. Flagged can be reached only through this
    // header here, as the status() helper has no argument for it.
    QTest::newRow("unknown, X-Status decides")
        << unknown << QByteArray("X-Status: RAPDF\n")
        << QSet<QByteArray>{Flags::Seen, Flags::Answered, Flags::Forwarded, Flags::Deleted, Flags::Flagged};
    // The two sources are not merged: the header's A would add Answered, but only Seen from the
    // given status is expected.
    QTest::newRow("known status wins over X-Status") << status(true) << QByteArray("X-Status: A\n")
                                                     << QSet<QByteArray>{Flags::Seen};
    QTest::newRow("all four") << status(true, true, true, true) << QByteArray()
                              << QSet<QByteArray>{Flags::Seen, Flags::Answered, Flags::Forwarded, Flags::Deleted};
    // Flags derived from the content are added on top of a known status. The message is replied to
    // but unread, so Seen must be absent.
    QTest::newRow("content flag added")
        << status(false, true) << QByteArray("Content-Type: text/calendar\n")
        << QSet<QByteArray>{Flags::Answered, Flags::HasInvitation};
}

void TestFilterImporterCellar::flags()
{
    // Inside this function the fetched variable hides the helper function of the same name, so
    // status() cannot be called here.
    QFETCH(MessageStatus, status);
    QFETCH(QByteArray, extraHeaders);
    QFETCH(QSet<QByteArray>, flags);
    QVERIFY(import(QStringLiteral("A"), mail("<1@x>", extraHeaders), false, status));
    const QList<MemoryBackend::StoredItem> items = mStore->storedItems(mStore->collectionByPath(QStringLiteral("A")));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().flags, flags);
    QCOMPARE(items.first().mimeType, QStringLiteral("message/rfc822"));
    // The bytes must come back unchanged, with headers such as X-Status still in place after they
    // were turned into flags.
    QCOMPARE(items.first().bytes, mail("<1@x>", extraHeaders));
}

void TestFilterImporterCellar::refusedStoreIsAlertedAndStillTrue()
{
    mStore->failStoring = 1;
    QVERIFY(import(QStringLiteral("Parent/Child"), mail("<1@x>")));
    // The alert names only the last part of the path, Child, and not Parent/Child.
    QCOMPARE(mLog.alerts, QStringList{QStringLiteral("<b>Error:</b> Could not add message to folder Child. Reason: ") + Reason});
    QCOMPARE(mImporter->countDuplicates(), 0);
    QCOMPARE(mStore->statistics().itemsRefused, 1);
}

void TestFilterImporterCellar::archiveEntries()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // A missing interpreter fails the test rather than skipping it, so the archive import cannot
    // go untested unnoticed.
    QVERIFY2(!python.isEmpty(), "python3 builds the zip fixture: tools/install-deps.sh installs it");
    const QString zipPath = mDir->filePath(QStringLiteral("mail.zip"));
    // The doubled backslashes reach Python as \n inside its own byte strings, so the line breaks
    // are made there and do not split the script's source lines.
    const QByteArray script = "import sys, zipfile\n"
                              "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                              "z.writestr('a', b'Message-ID: <1@x>\\nX-Status: R\\n\\none\\n')\n"
                              "z.writestr('b', b'Message-ID: <1@x>\\n\\nagain\\n')\n"
                              "z.writestr('c', b'Subject: no id\\n\\nthree\\n')\n"
                              "z.writestr('d', b'')\n"
                              "z.close()\n";
    QCOMPARE(QProcess::execute(python, {QStringLiteral("-c"), QString::fromLatin1(script), zipPath}), 0);
    TarnZip zip(zipPath);
    QVERIFY2(zip.open(QIODevice::ReadOnly), qPrintable(zip.errorString()));
    auto entry = [&](const char* name) {
        // The cast relies on the script above, which writes a to d as plain files at the top
        // level; another name would need its own entry there.
        return static_cast<const TarnArchiveFile*>(zip.directory()->entry(QLatin1String(name)));
    };

    // This overload of importMessage() has no argument for the duplicate check and follows this
    // setting instead.
    mInfo->setRemoveDupMessage(true);
    int total = 4;
    int imported = 0;
    QVERIFY(mImporter->importMessage(entry("a"), QStringLiteral("Arch"), total, imported));
    // A duplicate returns true here, unlike in the file overload. It shows only in the counters:
    // total drops from 4 to 3 and imported does not rise.
    QVERIFY(mImporter->importMessage(entry("b"), QStringLiteral("Arch"), total, imported)); // duplicate
    QVERIFY(mImporter->importMessage(entry("c"), QStringLiteral("Arch"), total, imported));
    QVERIFY(mImporter->importMessage(entry("d"), QStringLiteral("Arch"), total, imported)); // empty is stored
    QCOMPARE(total, 3);
    // Entries a, c and d. The duplicate b is not added to countDuplicates() either, which stays at
    // 0.
    QCOMPARE(imported, 3);
    QCOMPARE(mImporter->countDuplicates(), 0);
    const auto items = mStore->storedItems(mStore->collectionByPath(QStringLiteral("Arch")));
    QCOMPARE(items.size(), 3);
    // Entry a carries "X-Status: R", which becomes Seen; no status is passed to this overload.
    QCOMPARE(items.at(0).flags, QSet<QByteArray>{Flags::Seen});
    QCOMPARE(items.at(2).bytes, QByteArray());

    // Without the setting, nothing is fetched and the duplicate is stored.
    mInfo->setRemoveDupMessage(false);
    // Drops the ids recorded above, so that the stored duplicate below depends on the setting
    // alone.
    mImporter->clear();
    mStore->resetCalls();
    QVERIFY(mImporter->importMessage(entry("b"), QStringLiteral("Arch"), total, imported));
    QCOMPARE(mStore->calls().fetching, 0);
    QCOMPARE(imported, 4);

    // An unresolved folder leaves both counters alone; a refused store returns false.
    mStore->failCreating = 1;
    // Here the message does not fall back to the root folder as it does in the file overload; the
    // call fails and writes an error line.
    QVERIFY(!mImporter->importMessage(entry("a"), QStringLiteral("Elsewhere"), total, imported));
    QCOMPARE(mLog.errorLines.last(), QStringLiteral("Unable to retrieve folder for folder path Elsewhere."));
    mStore->failStoring = 1;
    // The check is still off, so the entry reaches the store although its id is already in Arch.
    // With the check on it would be skipped as a duplicate and the refusal would never happen.
    QVERIFY(!mImporter->importMessage(entry("a"), QStringLiteral("Arch"), total, imported));
    QCOMPARE(total, 3);
    QCOMPARE(imported, 4);
}

// Gives the tests a QCoreApplication without any GUI, so they run without a display. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestFilterImporterCellar)
#include "tst_filterimportercellar.moc"
