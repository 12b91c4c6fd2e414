// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The store's one maildir format, both ways: what the store writes for each letter a
// source's message carries, and what the store and the maildir import read back.

#include <Ferry/Core/filterinfo.h>
#include <Ferry/Filters/filtermaildir.h>
#include <Ferry/StoreImporter/filterimportercellar.h>

#include "filterrun.h"
#include "maildirbackend.h"
#include "maildirformat.h"
#include "messageflags.h"
#include "registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace Flags = Cellar::MessageFlags;
namespace Format = Cellar::MaildirFormat;

using FlagsByMessage = QHash<QByteArray, QSet<QByteArray>>;

namespace {

// The message in the fixture files of letters() and oldStoreKeepsItsDrafts(). It carries no state
// of its own, so the flags those tests read back come from the file name or from a flags file.
const QByteArray Message = "Message-ID: <1@format>\nSubject: letters\n\nbody\n";

// The message files of a store, by their paths below `root`.
QStringList storedFiles(const QString& root)
{
    QStringList files;
    // Hidden is needed because children of a folder lie in a dot directory such as
    // ".Skiff-Import.directory", which the iterator would otherwise not enter.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        // Keeps message files and drops keywords and flags files, which lie beside "cur" and
        // "new". The leading slash means that a "cur" directly in `root` does not match:
        // "inbox/cur/1" counts, "cur/1" does not.
        if (path.contains(QLatin1String("/cur/")) || path.contains(QLatin1String("/new/"))) {
            files << path;
        }
    }
    return files;
}

bool hasFlagsFile(const QString& root)
{
    // Searches the whole tree, hidden directories included, so a flags file in any folder counts;
    // the first hit settles it.
    QDirIterator it(root, {QString::fromLatin1(Format::FlagsFile)}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    return it.hasNext();
}

// The maildir import of `source` into a fresh store at `root`, as a host wires it.
void importIntoStore(const QString& source, const QString& root)
{
    auto store = std::make_shared<Cellar::MaildirBackend>(root);
    QString error;
    // A failed check in this helper leaves the helper alone, not the test that called it. The
    // failure is recorded and the caller runs on, so its own checks may fail too.
    QVERIFY2(store->open(&error), qPrintable(error));
    Cellar::setBackend(store);
    Ferry::FilterInfo info;
    Ferry::FilterImporterCellar importer(&info);
    // The root comes from the same store that was set as backend above, so the import's folders
    // are created in the tree at `root`.
    importer.setRootCollection(store->rootCollection());
    Ferry::FilterSkiff_maildir filter;
    filter.setFilterImporter(&importer);
    filter.setFilterInfo(&info);
    filter.importMails(source);
    // Both callers give a source with exactly one message, so a skipped or doubled message shows
    // up here, before any flags are compared.
    QCOMPARE(info.tally().imported, 1);
    // The callers go on to look at the files on disk, and flagsInStore() opens a second backend on
    // them, so the sync has to succeed first.
    QVERIFY(store->sync(&error));
    // The backend is set for the whole process, so it is taken back before the next data row,
    // which imports into a store in another temporary directory.
    Cellar::setBackend(nullptr);
}

// The flags of every message the store at `root` holds, read by the store itself.
QList<QSet<QByteArray>> flagsInStore(const QString& root)
{
    // A backend of its own, not the one that did the import, so the flags come from what lies on
    // disk.
    Cellar::MaildirBackend store(root);
    QString error;
    QList<QSet<QByteArray>> result;
    // The empty result differs from the one-message list the callers expect, so a store that fails
    // to open fails their comparison; the warning gives the cause.
    if (!store.open(&error)) {
        qWarning() << error;
        return result;
    }
    // Walks the tree breadth first: each folder is taken from the front and its children are added
    // at the end, until none is left.
    QList<Cellar::Collection> pending{store.rootCollection()};
    while (!pending.isEmpty()) {
        const Cellar::Collection c = pending.takeFirst();
        QList<Cellar::Collection> children;
        QList<Cellar::Item> items;
        // When listChildren fails, listItems is not called and `items` stays empty. The walk warns
        // and goes on with the folders still pending.
        if (!store.listChildren(c, &children, &error) || !store.listItems(c, false, {}, &items, &error)) {
            qWarning() << error;
        }
        pending << children;
        for (const Cellar::Item& item : std::as_const(items)) {
            // One entry for each message, not a union, so a message stored twice gives two sets
            // and fails a comparison with a single one.
            result << item.flags();
        }
    }
    return result;
}

// What the maildir import hands over for a message, as the store's flags.
QSet<QByteArray> flagsOf(const Ferry::MessageStatus& status)
{
    // A MessageStatus holds its status flags and its keywords apart; their union is one set that
    // can be compared with what the store's items report.
    return Ferry::FilterImporterCellar::convertToCellarMessageStatus(status).statusFlags() | status.keywords();
}

} // namespace

// Qt Test runs a slot once for each row its "_data" partner adds; oldStoreKeepsItsDrafts() has no
// partner and runs once. letters() and oldStoreKeepsItsDrafts() go through real directories and an
// import, while the other tests call the Format functions directly on bytes and names.
class TestMaildirFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void letters_data();
    void letters();
    void oldStoreKeepsItsDrafts();
    void flagsFile_data();
    void flagsFile();
    void modifiedUtf7_data();
    void modifiedUtf7();
    void notModifiedUtf7_data();
    void notModifiedUtf7();
    void layoutEntries_data();
    void layoutEntries();
    void layoutOfAnUnmarkedTree_data();
    void layoutOfAnUnmarkedTree();
    void keywordLetters_data();
    void keywordLetters();
};

void TestMaildirFormat::letters_data()
{
    QTest::addColumn<QByteArray>("letters");
    QTest::addColumn<QSet<QByteArray>>("flags");
    QTest::newRow("D draft") << QByteArray("D") << QSet<QByteArray>{Flags::Draft};
    QTest::newRow("F flagged") << QByteArray("F") << QSet<QByteArray>{Flags::Flagged};
    QTest::newRow("P passed") << QByteArray("P") << QSet<QByteArray>{Flags::Forwarded};
    QTest::newRow("R replied") << QByteArray("R") << QSet<QByteArray>{Flags::Answered};
    QTest::newRow("S seen") << QByteArray("S") << QSet<QByteArray>{Flags::Seen};
    QTest::newRow("T trashed") << QByteArray("T") << QSet<QByteArray>{Flags::Deleted};
    // A set has no order, so this row pins the order lettersFor() must give: the letters sorted,
    // whatever order the flags come in.
    QTest::newRow("all, in ASCII order")
        << QByteArray("DFPRST")
        << QSet<QByteArray>{Flags::Draft, Flags::Flagged, Flags::Forwarded, Flags::Answered, Flags::Seen, Flags::Deleted};
}

// A source message "1:2,<letters>" is stored under the same letters with nothing in a
// flags file, so any maildir reader sees its state; forwarded also under the keyword
// letter that the folder's keywords file gives "$Forwarded", since IMAP servers know
// forwarded by that keyword alone. The store and the maildir import read the same
// flags back.
void TestMaildirFormat::letters()
{
    QFETCH(QByteArray, letters);
    QFETCH(QSet<QByteArray>, flags);
    QCOMPARE(Format::lettersFor(flags), letters);
    QCOMPARE(Format::flagsFromFileName("1.host:2," + letters), flags);
    // Each flag in the table has a letter, so nothing is left over for a flags file. The check
    // after the import that no such file exists rests on this.
    QVERIFY(Format::flagsWithoutLetter(flags).isEmpty());

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString root = dir.filePath(QStringLiteral("store"));
    writeFixture(source + QStringLiteral("/inbox/cur/1.host:2,") + QString::fromLatin1(letters), Message);
    importIntoStore(source, root);
    const QStringList stored = storedFiles(root);
    QCOMPARE(stored.size(), 1);
    // The import puts its folders below one named "Skiff-Import", whose children lie in the
    // container ".Skiff-Import.directory".
    QVERIFY2(stored.first().startsWith(QLatin1String(".Skiff-Import.directory/inbox/cur/")), qPrintable(stored.first()));
    const bool forwarded = flags.contains(Flags::Forwarded);
    // The keyword letter follows the standard ones: the row "P" ends in ":2,Pa" and the full row
    // in ":2,DFPRSTa", while "D" stays ":2,D".
    QVERIFY2(stored.first().endsWith(QLatin1String(":2,") + QString::fromLatin1(letters) + QLatin1String(forwarded ? "a" : "")),
             qPrintable(stored.first()));
    QVERIFY(!hasFlagsFile(root));
    QFile keywords(root + QStringLiteral("/.Skiff-Import.directory/inbox/") + QLatin1String(Format::KeywordsFile));
    // A keywords file that is missing reads as empty here, which is what rows without the
    // forwarded flag expect. Number 0 in the file stands for the letter "a".
    QCOMPARE(keywords.open(QIODevice::ReadOnly) ? keywords.readAll() : QByteArray(),
             forwarded ? QByteArray("0 $Forwarded\n") : QByteArray());

    // For a forwarded message "P" and "a" both read as the same flag, so the set is equal to the
    // source's, with no extra keyword.
    QCOMPARE(flagsInStore(root), QList<QSet<QByteArray>>{flags});
    FilterRun<Ferry::FilterSkiff_maildir> back;
    back.filter.importMails(root);
    QCOMPARE(back.importer.messages.size(), 1);
    QCOMPARE(flagsOf(back.importer.messages.first().status), flags);
}

// A store written before the table knew D kept a draft as "\Draft" in its flags file:
// it still reads as a draft, and an import of that store writes the letter. A last line
// that a failed append left without its end is skipped and named.
void TestMaildirFormat::oldStoreKeepsItsDrafts()
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old"));
    writeFixture(old + QStringLiteral("/Drafts/cur/1.M1P1Q1.host:2,S"), Message);
    // A line is keyed by the file name up to its colon, so the first one belongs to the message
    // above. The second has no newline at its end and names a message that does not exist.
    writeFixture(old + QStringLiteral("/Drafts/.ferry-flags"), "1.M1P1Q1.host \\Draft\n2.M2P2Q2.host $Lab");
    // This tree is opened directly as a store, so the folder gets the other two directories of a
    // maildir as well.
    QDir().mkpath(old + QStringLiteral("/Drafts/new"));
    QDir().mkpath(old + QStringLiteral("/Drafts/tmp"));
    // Seen comes from the letter in the file name and Draft from the flags file; a reader has to
    // join the two.
    const QSet<QByteArray> draft{Flags::Seen, Flags::Draft};

    // Must be set before the store is read, since it applies to messages still to come. The test
    // also fails if the warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("incomplete last line of .*\\.ferry-flags")));
    QCOMPARE(flagsInStore(old), QList<QSet<QByteArray>>{draft});

    FilterRun<Ferry::FilterSkiff_maildir> back;
    back.filter.importMails(old);
    QCOMPARE(back.importer.messages.size(), 1);
    QCOMPARE(flagsOf(back.importer.messages.first().status), draft);
    // The import reports the torn line in its log. Comparing the whole filtered list checks that
    // it is said exactly once and with the full path.
    QCOMPARE(back.log.infoLines.filter(QStringLiteral("Skipping the incomplete last line of")),
             QStringList{QStringLiteral("Skipping the incomplete last line of %1.")
                             .arg(old + QStringLiteral("/Drafts/.ferry-flags"))});

    const QString again = dir.filePath(QStringLiteral("again"));
    importIntoStore(old, again);
    const QStringList stored = storedFiles(again);
    QCOMPARE(stored.size(), 1);
    // The draft flag has moved from the flags file into the name, and "D" sorts before "S".
    QVERIFY2(stored.first().endsWith(QLatin1String(":2,DS")), qPrintable(stored.first()));
    QVERIFY(!hasFlagsFile(again));
}

void TestMaildirFormat::flagsFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<FlagsByMessage>("flags");
    QTest::addColumn<QByteArray>("torn");
    QTest::newRow("empty") << QByteArray() << FlagsByMessage{} << QByteArray();
    // A space separates keywords, so one inside a keyword is written "%20", and the percent sign
    // itself "%25": "100%25%20off" reads as "100% off". The blank line is skipped.
    QTest::newRow("whole lines, escapes undone")
        << QByteArray("a \\Draft\n\nb $X 100%25%20off\n")
        << FlagsByMessage{{"a", {"\\Draft"}}, {"b", {"$X", "100% off"}}} << QByteArray();
    // A later line replaces the earlier one and does not add to it: "a" ends with $Z alone, not
    // with $X and $Z.
    QTest::newRow("the last line of a message counts")
        << QByteArray("a $X\nb $Y\na $Z\n") << FlagsByMessage{{"a", {"$Z"}}, {"b", {"$Y"}}} << QByteArray();
    // Without its newline, "$Lab" could be the start of a longer keyword, so "b" gets no flags and
    // the bytes are handed back in tornLine.
    QTest::newRow("torn last line") << QByteArray("a $X\nb $Lab") << FlagsByMessage{{"a", {"$X"}}}
                                    << QByteArray("b $Lab");
    QTest::newRow("nothing but a torn line") << QByteArray("a $X") << FlagsByMessage{} << QByteArray("a $X");
}

void TestMaildirFormat::flagsFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(FlagsByMessage, flags);
    QFETCH(QByteArray, torn);
    const Format::FlagsFileContents parsed = Format::parseFlagsFile(contents);
    QCOMPARE(parsed.flags, flags);
    QCOMPARE(parsed.tornLine, torn);
    // What the store writes reads back as it was.
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
        // Each message is encoded and parsed by itself. This also shows that the encoded line ends
        // in a newline, since otherwise it would count as torn and give no flags.
        QCOMPARE(Format::parseFlagsFile(Format::encodeFlagsLine(it.key(), it.value())).flags,
                 (FlagsByMessage{{it.key(), it.value()}}));
    }
}

void TestMaildirFormat::modifiedUtf7_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("ascii") << QStringLiteral("Sent Items") << QByteArray("Sent Items");
    // An ampersand opens a base64 run, so a literal one is written as the empty run "&-".
    QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry") << QByteArray("Tom &- Jerry");
    // The examples of the IMAP standard.
    QTest::newRow("japanese") << QStringLiteral("~peter/mail/\u53f0\u5317/\u65e5\u672c\u8a9e")
                              << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
    // U+00E9 is the bytes 00 E9; cut into six-bit groups and padded with zero bits they are 0, 14
    // and 36, which base64 writes as "AOk".
    QTest::newRow("accents") << QStringLiteral("\u00e9t\u00e9") << QByteArray("&AOk-t&AOk-");
    // Characters beyond U+FFFF go in as two UTF-16 surrogates, here D83D DE00, which together
    // encode to "2D3eAA".
    QTest::newRow("astral plane") << QStringLiteral("\U0001F600") << QByteArray("&2D3eAA-");
    QTest::newRow("control characters") << QStringLiteral("a\tb") << QByteArray("a&AAk-b");
}

void TestMaildirFormat::modifiedUtf7()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(Format::encodeModifiedUtf7(text), encoded);
    QCOMPARE(Format::decodeModifiedUtf7(encoded), std::optional<QString>(text));
}

// Input the decoder must refuse instead of returning a best effort, so that a name which is not in
// this encoding can be told from one that is.
void TestMaildirFormat::notModifiedUtf7_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("unterminated") << QByteArray("&AOk");
    QTest::newRow("bad base64") << QByteArray("&A*k-");
    // Two base64 digits carry 12 bits, fewer than the 16 of one UTF-16 unit.
    QTest::newRow("odd length") << QByteArray("&AO-");
    // "AGE" is 00 61, the letter "a", which has to stand for itself. Refusing it leaves each name
    // a single spelling.
    QTest::newRow("printable ascii in base64") << QByteArray("&AGE-");
    // "2D0" is D83D, the first half of a surrogate pair without its second.
    QTest::newRow("lone surrogate") << QByteArray("&2D0-");
    QTest::newRow("eight-bit byte") << QByteArray("\xc3\xa9");
}

void TestMaildirFormat::notModifiedUtf7()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(Format::decodeModifiedUtf7(bytes), std::nullopt);
}

void TestMaildirFormat::layoutEntries_data()
{
    QTest::addColumn<Format::Layout>("layout");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("top");   // the entry of the name as a child of the root
    QTest::addColumn<QByteArray>("below"); // its entry as a child of the folder "A"
    using L = Format::Layout;
    QTest::newRow("skiff") << L::Skiff << QStringLiteral("Inbox") << QByteArray("Inbox") << QByteArray("Inbox");
    // Dot entries in this layout are containers such as ".A.directory", so the leading dot of a
    // name is escaped.
    QTest::newRow("skiff, dot") << L::Skiff << QStringLiteral(".x") << QByteArray("%2Ex") << QByteArray("%2Ex");
    // This layout is flat: the entry of a nested folder spells out its parents, joined by dots.
    QTest::newRow("maildir++") << L::MaildirPlusPlus << QStringLiteral("Inbox") << QByteArray(".Inbox")
                               << QByteArray(".A.Inbox");
    // As the dot separates levels, a dot within a name becomes "\2e"; the slash becomes "\2f" and
    // the backslash, which starts an escape, "\5c".
    QTest::newRow("maildir++, dots and slashes")
        << L::MaildirPlusPlus << QStringLiteral("Notes.2020/a\\b") << QByteArray(".Notes\\2e2020\\2fa\\5cb")
        << QByteArray(".A.Notes\\2e2020\\2fa\\5cb");
    QTest::newRow("maildir++, non-ascii") << L::MaildirPlusPlus << QStringLiteral("\u00e9t\u00e9")
                                          << QByteArray(".&AOk-t&AOk-") << QByteArray(".A.&AOk-t&AOk-");
    // Names stay in UTF-8 here, and a dot that is not the first character is kept.
    QTest::newRow("fs") << L::Fs << QStringLiteral("\u00e9t\u00e9 2020.1") << QByteArray("\xc3\xa9t\xc3\xa9 2020.1")
                        << QByteArray("\xc3\xa9t\xc3\xa9 2020.1");
    QTest::newRow("fs, dot, slash, control") << L::Fs << QStringLiteral(".a/b\nc") << QByteArray("\\2ea\\2fb\\0ac")
                                             << QByteArray("\\2ea\\2fb\\0ac");
    // A folder named "cur" would collide with the maildir's own directory, so its first letter is
    // written as the escape "\63".
    QTest::newRow("fs, cur") << L::Fs << QStringLiteral("cur") << QByteArray("\\63ur") << QByteArray("\\63ur");
    // Escaping the first dot is enough: "\2e." no longer means the parent directory.
    QTest::newRow("fs, dot dot") << L::Fs << QStringLiteral("..") << QByteArray("\\2e.") << QByteArray("\\2e.");
}

// Where each layout puts a folder, and that it reads the name back from there; no
// name reaches out of its container.
void TestMaildirFormat::layoutEntries()
{
    QFETCH(Format::Layout, layout);
    QFETCH(QString, name);
    QFETCH(QByteArray, top);
    QFETCH(QByteArray, below);
    const QByteArray root = "/store";
    const Format::FolderLayout tree(layout, root);
    // The path of folder "A" depends on the layout: "/store/A" in Skiff and Fs, "/store/.A" in
    // Maildir++.
    const QByteArray a = root + '/' + tree.childEntry(root, QStringLiteral("A"));
    QCOMPARE(tree.childEntry(root, name), top);
    QCOMPARE(tree.childEntry(a, name), below);
    for (const auto& [dir, entry] : {std::pair(root, top), std::pair(a, below)}) {
        // Without a slash the entry is a single path component, so a name like "a/b" cannot create
        // a level of its own.
        QVERIFY(!entry.contains('/'));
        const std::optional<QByteArray> part = tree.childPart(dir, entry);
        QVERIFY(part);
        QCOMPARE(tree.decodeName(*part), std::optional<QString>(name));
    }
    // A grandchild's entry is no child of the root.
    QVERIFY(!tree.childPart(root, tree.childEntry(a, name)) || layout != Format::Layout::MaildirPlusPlus);
    // A maildir's own "cur" is not taken for a child folder in any layout.
    QCOMPARE(tree.childPart(root, "cur"), std::nullopt);
    // The Fs rows have backslash escapes as well but expect false: the question is about the
    // Maildir++ layout alone.
    QCOMPARE(tree.hasServerEscapes(*tree.childPart(root, top)),
             layout == Format::Layout::MaildirPlusPlus && top.contains('\\'));
    // Another spelling of the same name, for a file system that folds case.
    const QByteArray other = tree.childEntry(root, QStringLiteral("Inbox"), 1);
    // The last argument asks for an alternative spelling. It has to differ from the usual entry
    // and still decode to "Inbox", so that a folder whose name differs only in case can lie beside
    // it.
    QVERIFY(other != tree.childEntry(root, QStringLiteral("Inbox")));
    QCOMPARE(tree.decodeName(*tree.childPart(root, other)), std::optional<QString>(QStringLiteral("Inbox")));
}

void TestMaildirFormat::layoutOfAnUnmarkedTree_data()
{
    QTest::addColumn<QList<QByteArray>>("entries");
    QTest::addColumn<QList<QByteArray>>("maildirs");
    QTest::addColumn<int>("layout"); // -1 for none
    QTest::newRow("empty") << QList<QByteArray>{"cur", "new", "tmp"} << QList<QByteArray>{} << -1;
    // "A" is written the same way in Skiff and Fs, so a plain folder alone does not decide between
    // layouts.
    QTest::newRow("plain folders") << QList<QByteArray>{"cur", "A"} << QList<QByteArray>{"A"} << -1;
    QTest::newRow("children containers") << QList<QByteArray>{"A", ".A.directory"} << QList<QByteArray>{"A"}
                                         << int(Format::Layout::Skiff);
    QTest::newRow("servers' folders") << QList<QByteArray>{".A", ".A.B"} << QList<QByteArray>{".A", ".A.B"}
                                      << int(Format::Layout::MaildirPlusPlus);
    // A dot entry counts for Maildir++ only when it is itself a maildir, so a stray hidden
    // directory decides nothing.
    QTest::newRow("a dot directory that is no maildir") << QList<QByteArray>{".cache"} << QList<QByteArray>{} << -1;
}

void TestMaildirFormat::layoutOfAnUnmarkedTree()
{
    QFETCH(QList<QByteArray>, entries);
    QFETCH(QList<QByteArray>, maildirs);
    QFETCH(int, layout);
    // The check for a maildir is passed in as a function, so the rows need no directories on disk.
    const std::optional<Format::Layout> found =
        Format::layoutOfTree(entries, [&](const QByteArray& e) { return maildirs.contains(e); });
    QCOMPARE(found ? int(*found) : -1, layout);
    // Independent of the row: each known layout survives being written to its marker file and read
    // back, and an unknown word gives no layout.
    for (const Format::Layout l : Format::layouts()) {
        QCOMPARE(Format::parseLayoutFile(Format::layoutFileContents(l)), std::optional<Format::Layout>(l));
    }
    QCOMPARE(Format::parseLayoutFile("mbox\n"), std::nullopt);
}

void TestMaildirFormat::keywordLetters_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QSet<QByteArray>>("flags");
    QTest::addColumn<QByteArray>("written"); // the letters the store writes for them
    // The numbers count letters from "a": 0 is "a", 1 is "b", 3 is "d". Number 2 is left out, so
    // "c" has no name.
    const QByteArray file = "0 $Forwarded\n1 $Junk\n3 project-x\n";
    // Forwarded reads from "a" alone, but is written as both "P" and "a", so "Sabd" comes back as
    // "PSabd".
    QTest::newRow("named letters") << file << QByteArray("1.host:2,Sabd")
                                   << QSet<QByteArray>{Flags::Seen, Flags::Forwarded, "$Junk", "project-x"}
                                   << QByteArray("PSabd");
    // An unnamed letter is kept as the placeholder keyword "$Maildir-c". The table has no entry
    // for that keyword, so no letter is written for it.
    QTest::newRow("a letter the file does not name") << file << QByteArray("1.host:2,c")
                                                     << QSet<QByteArray>{"$Maildir-c"} << QByteArray();
    QTest::newRow("no file") << QByteArray() << QByteArray("1.host:2,a") << QSet<QByteArray>{"$Maildir-a"}
                             << QByteArray();
    // Skipped are a number that is no number, 26 and -1 outside "a" to "z" (0 to 25), a number
    // without a keyword and an empty line. The good last line still counts.
    QTest::newRow("damaged lines skipped") << QByteArray("x $A\n26 $B\n-1 $C\n2\n\n0 ok\n")
                                           << QByteArray("1.host:2,a") << QSet<QByteArray>{"ok"} << QByteArray("a");
}

// A folder's keywords file names the lower-case letters of its message file names.
void TestMaildirFormat::keywordLetters()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, name);
    QFETCH(QSet<QByteArray>, flags);
    QFETCH(QByteArray, written);
    const Format::KeywordLetters table = Format::parseKeywordsFile(file);
    QCOMPARE(Format::flagsFromFileName(name, table), flags);
    QCOMPARE(Format::lettersFor(flags, table), written);
    // The damaged file, the one that starts with "x", cannot come back as it was because its bad
    // lines never reach the table. The others must be reproduced byte for byte.
    if (!file.startsWith('x')) {
        QCOMPARE(Format::encodeKeywordsFile(table), file);
    }
    // What a letter may stand for.
    QVERIFY(Format::isLetterKeyword("$Forwarded"));
    QVERIFY(Format::isLetterKeyword("NonJunk"));
    // Refused are a system flag with its backslash, the store's attachment flag, a space, a
    // parenthesis, a non-ASCII byte and the empty name.
    for (const QByteArray& no : {QByteArray("\\Seen"), Flags::HasAttachment, QByteArray("two words"),
                                 QByteArray("a(b"), QByteArray("\xc3\xa4"), QByteArray()}) {
        QVERIFY2(!Format::isLetterKeyword(no), no.constData());
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMaildirFormat)
#include "tst_maildirformat.moc"
