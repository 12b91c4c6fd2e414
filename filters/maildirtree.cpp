// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "maildirtree_p.h"

#include "filter.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "maildirformat.h"
#include "messageflags.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferry::MaildirTree {

namespace {

namespace Format = Cellar::MaildirFormat;

// The store's flags that are one of the four states; every other flag is a keyword.
struct FlagState {
    const QByteArray& flag;
    void (MessageStatus::*set)(bool);
};
const FlagState FlagStates[] = {
    {Cellar::MessageFlags::Seen, &MessageStatus::setRead},
    {Cellar::MessageFlags::Answered, &MessageStatus::setReplied},
    {Cellar::MessageFlags::Forwarded, &MessageStatus::setForwarded},
    {Cellar::MessageFlags::Deleted, &MessageStatus::setDeleted},
};

// The four states among the store's flags, and every other flag as a keyword.
MessageStatus statusFromFlags(const QSet<QByteArray>& flags)
{
    MessageStatus status;
    // Starts with all the flags and takes out those that have a row: {Seen, Answered, X} sets read
    // and replied and leaves {X} as the keywords. remove() says whether the flag was there, so a
    // state that is absent keeps its default.
    QSet<QByteArray> keywords = flags;
    for (const FlagState& row : FlagStates) {
        if (keywords.remove(row.flag)) {
            (status.*row.set)(true);
        }
    }
    status.setKeywords(keywords);
    return status;
}

// Any kind of entry counts, not just a directory. A path that cannot be examined is treated as
// absent.
bool exists(const QByteArray& path)
{
    struct stat st;
    return SourceTree::statPath(path, &st);
}

// A small file of the tree (a name or flags file); empty when it cannot be read.
QByteArray readSmallFile(const QByteArray& path)
{
    // The file is read into memory whole, hence a bound of 64 MiB. A larger one is treated like an
    // unreadable one: its names or flags are lost, but the messages can still be imported.
    constexpr qint64 Limit = 64 * 1024 * 1024;
    // Without O_NONBLOCK, opening a named pipe that nobody writes to would hang the import.
    const int fd = SourceTree::openPath(path, O_RDONLY | O_NONBLOCK);
    QFile file;
    // AutoCloseHandle gives the descriptor to the QFile, which closes it on the later returns. It
    // has to be closed by hand just where the QFile did not take it.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return QByteArray();
    }
    if (file.size() > Limit) {
        return QByteArray();
    }
    return file.readAll();
}

// One mark is enough. A mark that names a subdirectory is looked for inside it, the others
// directly in `dir`.
bool hasStoreMarks(const QByteArray& dir)
{
    for (const Format::Marker& mark : Format::StoreMarkers) {
        const QByteArray in = mark.subdirectory ? SourceTree::join(dir, mark.subdirectory) : dir;
        if (exists(SourceTree::join(in, mark.name))) {
            return true;
        }
    }
    return false;
}

// A directory ".name" that is a maildir itself (a container of subfolders holds no
// cur/ or new/).
bool isDottedMaildir(const SourceEntry& entry)
{
    return entry.nativeName.startsWith('.') && (exists(SourceTree::join(entry.nativePath, "cur"))
                                                || exists(SourceTree::join(entry.nativePath, "new")));
}

// A plain file is split as an mbox file when it begins like one.
bool looksLikeMbox(const QByteArray& native)
{
    const int fd = SourceTree::openPath(native, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    // The start of the file is enough to decide, so at most two buffer lengths are read. An empty
    // file and a failed read, where `n` is 0 or -1, both count as no mailbox.
    char head[2 * MailboxSplitter::BufferSize];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return n > 0 && MailboxSplitter::startsMailbox(QByteArrayView(head, n));
}

// One folder of the plan. scan() fills it in and importFolder() uses it after the whole tree has
// been scanned, so the directory may have changed in between.
struct Folder {
    QByteArray dir;
    QStringList names; // below the top-level folder
    bool isRoot = false;
    bool isMaildir = false;
    // Set when the folder's name follows the store's encoding; importFolder() then also reads the
    // store's flags file.
    bool storeSpelling = false;
    QList<QByteArray> messageDirs; // cur/ and new/, as far as they were there when walked
};

// Works in two passes: scan() goes through the tree and fills `plan`, then run() imports the
// planned folders in that order. The total for the overall progress is therefore known before the
// first message is delivered. The walk, its delivery and the options are held by reference and
// must outlive the walker.
class Walker
{
public:
    Walker(SourceWalk& walk, const WalkOptions& options)
        : walk(walk)
        , info(walk.info())
        , delivery(walk.delivery())
        , options(options)
    {
    }

    void run();

private:
    struct MessageFile {
        SourceEntry entry;
        // The file holds a series of messages and is to be split, rather than delivered as one
        // message.
        bool mailbox = false;
    };

    void scan(const QByteArray& dir, const QStringList& names, bool storeSpelling, bool isRoot);
    void importFolder(const Folder& folder);
    void collect(const QByteArray& dir, bool looseFiles, bool isRoot, QList<MessageFile>* files);
    bool isSkipped(const QString& name) const;
    QString targetOf(const QStringList& names) const;
    void splitMailbox(const SourceEntry& file, const QString& folderPath);

    SourceWalk& walk;
    FilterInfo* const info;
    MessageDelivery& delivery;
    const WalkOptions& options;
    QList<Folder> plan;
};

// Plans `dir` and then, by recursion, its subdirectories, so a parent stands before its children.
// `names` is the path of folder names that leads to `dir`, empty for the chosen directory.
// `storeSpelling` is passed down: below a folder with the store's marks, the subfolders are read
// the same way even if they have no marks themselves.
void Walker::scan(const QByteArray& dir, const QStringList& names, bool storeSpelling, bool isRoot)
{
    if (info->shouldTerminate()) {
        return;
    }
    QList<SourceEntry> entries;
    // A directory that cannot be listed is left out of the plan, together with what lies below it.
    if (!walk.list(dir, &entries)) {
        return;
    }
    Folder folder{dir, names, isRoot, false, storeSpelling, {}};
    for (const SourceEntry& entry : std::as_const(entries)) {
        // Either of the two makes the folder a maildir. Just those found are noted, so one that
        // was absent from the start is not reported as unreadable later.
        if (entry.kind == SourceEntry::Kind::Directory && (entry.nativeName == "cur" || entry.nativeName == "new")) {
            folder.isMaildir = true;
            folder.messageDirs << entry.nativePath;
        }
    }
    // The chosen directory counts as a folder only when it holds messages of its own.
    if (!isRoot || folder.isMaildir || options.splitMailboxes) {
        plan.append(folder);
    }
    // The layout of IMAP servers' maildirs (maildir++): the chosen directory is a
    // maildir itself, the inbox, and every other folder lies beside its cur/ as a
    // maildir ".a.b", the folder b inside a.
    const bool dottedBeside = isRoot && folder.isMaildir && !storeSpelling
        && options.naming == Naming::DirectoryContainers;

    for (const SourceEntry& entry : std::as_const(entries)) {
        // Message directories belong to the folder planned above and are not subfolders.
        if (entry.kind != SourceEntry::Kind::Directory || Format::isMessageDirectory(entry.nativeName)) {
            continue;
        }
        if (info->shouldTerminate()) {
            return;
        }
        // A place reached before is not entered again. Without this test, a link to a parent
        // directory could send the recursion round in circles.
        if (!walk.markVisited(entry.nativePath)) {
            continue;
        }
        bool childSpelling = false;
        QByteArray longName;
        if (options.storeSpelling) {
            childSpelling = storeSpelling || hasStoreMarks(entry.nativePath);
            // If containerOf() gives "work", the file with the long name is looked for in the
            // folder "work" beside the container, so that both get the same name and their
            // contents meet in one folder.
            const QByteArray container = options.naming == Naming::DirectoryContainers ? containerOf(entry.nativeName)
                                                                                       : QByteArray();
            // A container's folder is its sibling, whose name file names it as well.
            const QByteArray named = container.isEmpty() ? entry.nativePath : SourceTree::join(dir, container);
            if (childSpelling) {
                longName = readSmallFile(SourceTree::join(named, Format::LongNameFile));
            }
        }
        // Dotted names are split just for maildirs directly below the chosen directory that carry
        // no store marks. There ".a.b" becomes folder b inside a; read as a directory container's
        // name, it would be one folder called "a.b".
        const Naming naming = dottedBeside && !childSpelling && isDottedMaildir(entry) ? Naming::DottedLevels
                                                                                      : options.naming;
        scan(entry.nativePath, names + partNames(entry.nativeName, naming, childSpelling, longName), childSpelling,
             false);
    }
}

// Compares the end of the name with regard to case. With no endings in the options, nothing is
// skipped.
bool Walker::isSkipped(const QString& name) const
{
    for (const QString& ending : options.skippedEndings) {
        if (name.endsWith(ending)) {
            return true;
        }
    }
    return false;
}

QString Walker::targetOf(const QStringList& names) const
{
    // Empty names are dropped so that no double slash appears: the top folder "Import" with the
    // names "a", "" and "b" gives "Import/a/b".
    QStringList parts{options.topFolder};
    for (const QString& name : names) {
        if (!name.isEmpty()) {
            parts << name;
        }
    }
    return parts.join(QLatin1Char('/'));
}

// Appends the files of `dir` that are to be imported. `looseFiles` is false for cur/ and new/,
// where a subdirectory is out of place and worth a line in the log; elsewhere subdirectories are
// expected, and scan() takes care of them. `isRoot` lets nothing but mailboxes through.
void Walker::collect(const QByteArray& dir, bool looseFiles, bool isRoot, QList<MessageFile>* files)
{
    QList<SourceEntry> entries;
    if (!walk.list(dir, &entries)) {
        return;
    }
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.isHidden()) {
            continue;
        }
        if (entry.kind == SourceEntry::Kind::Directory) {
            if (!looseFiles) {
                info->addInfoLogEntry(i18n("Unexpected subfolder %1 in folder %2.", entry.name,
                                           SourceTree::displayName(dir)));
            }
            continue;
        }
        if (entry.kind == SourceEntry::Kind::Other) {
            delivery.reportFailedSource(
                i18n("%1 is not a regular file and was not imported.", SourceTree::displayName(entry.nativePath)));
            continue;
        }
        // The look into the file comes last, as it has to open it. It is spared for the files of
        // cur/ and new/ and when mailboxes are not to be split.
        const bool mailbox = looseFiles && options.splitMailboxes && looksLikeMbox(entry.nativePath);
        if (isRoot && !mailbox) {
            continue; // the chosen directory is a container
        }
        files->append(MessageFile{entry, mailbox});
    }
}

void Walker::splitMailbox(const SourceEntry& file, const QString& folderPath)
{
    const QString path = SourceTree::displayName(file.nativePath);
    // Declared before the splitter, which reads from it through a pointer, and therefore destroyed
    // after it.
    QFile source;
    if (!walk.openMailbox(file.nativePath, source, path, i18n("Unable to open %1, skipping", path))) {
        return;
    }
    info->addInfoLogEntry(i18n("Import folder %1...", options.shownFolder(folderPath)));
    MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
    delivery.deliverMailbox(splitter, source, folderPath, path);
}

// Collects the files first, then what the folder records about their state, and delivers them
// last. Single messages go to the folder's own target and a mailbox file to a subfolder of it.
void Walker::importFolder(const Folder& folder)
{
    QList<MessageFile> files;
    if (folder.isMaildir) {
        // A folder or message directory that has gone since the walk found it is reported.
        if (!exists(folder.dir)) {
            delivery.reportFailedSource(i18n("Unable to read folder %1, skipping", SourceTree::displayName(folder.dir)));
            return;
        }
        for (const QByteArray& dir : folder.messageDirs) {
            collect(dir, false, false, &files);
        }
        if (options.splitMailboxes) {
            QList<MessageFile> loose;
            // The second `true` applies the rule for a container, so a stray file beside cur/ and
            // new/ is not taken for a message.
            collect(folder.dir, true, true, &loose); // only the mbox files beside cur/ and new/
            files << loose;
        }
    } else {
        collect(folder.dir, true, folder.isRoot, &files);
    }

    QHash<QByteArray, QSet<QByteArray>> storeFlags;
    if (folder.storeSpelling) {
        const QByteArray flagsFile = SourceTree::join(folder.dir, Format::FlagsFile);
        // A flags file that is missing or unreadable reaches the parser as empty contents, so it
        // does not stop the folder's import.
        storeFlags = parseStoreFlags(readSmallFile(flagsFile), SourceTree::displayName(flagsFile), info);
    }
    // The names that an IMAP server's keyword letters stand for, ours as well.
    const Format::KeywordLetters keywords
        = folder.isMaildir ? Format::parseKeywordsFile(readSmallFile(SourceTree::join(folder.dir, Format::KeywordsFile)))
                           : Format::KeywordLetters();
    const QString target = targetOf(folder.names);
    bool announced = false;
    const qsizetype n = files.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (delivery.shouldStop()) {
            return;
        }
        const SourceEntry& file = files.at(i).entry;
        if (isSkipped(file.name)) {
            continue;
        }
        if (files.at(i).mailbox) {
            // The mailbox gets a folder named after its file: "old" in the folder "Import/a" is
            // imported to "Import/a/old".
            splitMailbox(file, targetOf(folder.names + QStringList{file.name}));
        } else {
            // The announcement waits for the first message delivered from a file of its own. A
            // folder without any is not announced here, and splitMailbox() writes its own line.
            if (!announced) {
                announced = true;
                const QString shown = options.shownFolder(target);
                info->addInfoLogEntry(i18n("Import folder %1...", shown));
                info->setFrom(shown);
                info->setTo(target);
            }
            MessageStatus status = statusFromFileName(file.nativeName, keywords);
            // The lookup uses the unique part of the file name, because the rest of a maildir name
            // carries the state and changes with it. What is found is added to the keywords from
            // the name and does not replace them.
            const auto flags = storeFlags.constFind(Format::uniquePart(file.nativeName));
            if (flags != storeFlags.constEnd()) {
                status.setKeywords(status.keywords() | *flags);
            }
            // A maildir's file names are its record of the state, an unread message's
            // too; the files of an MH-like folder have none, and their headers tell.
            MessageMetadata metadata = MessageMetadata::fromStatus(status);
            metadata.statusRecorded = folder.isMaildir;
            delivery.deliverNativeFile(target, file.nativePath, SourceTree::displayName(file.nativePath), metadata);
        }
        // Counts the file just handled, so the last one gives n of n.
        info->setCurrent(Progress::filePercent(i + 1, n));
    }
}

void Walker::run()
{
    const QByteArray root = walk.root();
    scan(root, QStringList(), options.storeSpelling && hasStoreMarks(root), true);
    const qsizetype total = plan.size();
    for (qsizetype done = 0; done < total; ++done) {
        if (delivery.shouldStop()) {
            return;
        }
        info->setCurrent(0);
        importFolder(plan.at(done));
        // Counts the folders finished before this one: with four folders, the calls pass 0, 1, 2
        // and 3 of 4.
        info->setOverall(Progress::filePercent(done, total));
        info->setCurrent(100);
    }
}

} // namespace

MessageStatus statusFromFileName(const QByteArray& fileName, const Format::KeywordLetters& keywords)
{
    return statusFromFlags(Format::flagsFromFileName(fileName, keywords));
}

QString storeFolderName(const QByteArray& nativeName, const QByteArray& longName)
{
    // A full name holding "/" would split into levels: the cut name stands then.
    for (const QByteArray& full : {longName, QByteArray()}) {
        // The first round offers the full name, the second none, which leaves the cut name to be
        // decoded. An empty `longName` makes both rounds alike.
        const std::optional<QString> name = Format::decodeFolderName(nativeName, full);
        if (name && !name->contains(QLatin1Char('/'))) {
            return *name;
        }
    }
    // Reached when neither round gives a usable name. The folder then goes by its name on disk, so
    // it is not lost.
    return SourceTree::displayName(nativeName);
}

QHash<QByteArray, QSet<QByteArray>> parseStoreFlags(const QByteArray& contents, const QString& shownPath,
                                                    FilterInfo* info)
{
    Format::FlagsFileContents parsed = Format::parseFlagsFile(contents);
    // A last line cut off in the middle of a write is named in the log, and the flags parsed from
    // the rest are still returned.
    if (!parsed.tornLine.isEmpty()) {
        info->addInfoLogEntry(i18n("Skipping the incomplete last line of %1.", shownPath));
    }
    // The explicit move is needed to avoid a copy, because a member of a local object is not moved
    // out by a plain return.
    return std::move(parsed.flags);
}

QByteArray containerOf(const QByteArray& part)
{
    // sizeof counts the zero that ends the string, hence the minus one.
    const qsizetype prefix = qsizetype(sizeof Format::ContainerPrefix - 1);
    const qsizetype suffix = qsizetype(sizeof Format::ContainerSuffix - 1);
    // The name must be longer than both affixes together. That leaves at least one byte between
    // them, which matters because an empty result tells callers that `part` is no container; it
    // also keeps the two from overlapping in a short name.
    if (part.size() > prefix + suffix && part.startsWith(Format::ContainerPrefix)
        && part.endsWith(Format::ContainerSuffix)) {
        return part.mid(prefix, part.size() - prefix - suffix);
    }
    return QByteArray();
}

// Turns one directory name into the folder names it stands for. With DirectoryContainers that is a
// single name, the same for a container and its folder; with the other namings the dots separate
// levels, so one directory can add several.
QStringList partNames(const QByteArray& part, Naming naming, bool storeSpelling, const QByteArray& longName)
{
    if (naming == Naming::DirectoryContainers) {
        QByteArray bare = containerOf(part);
        if (bare.isEmpty()) {
            bare = part.startsWith('.') ? part.mid(1) : part;
        }
        if (bare.isEmpty()) {
            return {};
        }
        // Text is decoded as a store name just where the store's marks were found. Elsewhere a
        // name that looks encoded is taken literally.
        return {storeSpelling ? storeFolderName(bare, longName) : SourceTree::displayName(bare)};
    }
    QString name = SourceTree::displayName(part);
    if (name.startsWith(QLatin1Char('.'))) {
        name.remove(0, 1);
        if (name.startsWith(QLatin1Char('.'))) {
            // Two leading dots mean a folder below the inbox: "..foo.bar" loses its first dot,
            // becomes "Inbox.foo.bar" and is split into Inbox, foo and bar.
            name.replace(0, 1, QStringLiteral("Inbox."));
        }
    }
    // Empty parts are skipped, so "a..b" gives a and b without a nameless level between them.
    return name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

// The walk must have begun its directory before anything else uses it; if that fails, nothing more
// is done. When the home directory is refused, no folder is read, yet the progress is still
// brought to its end.
void importMails(Filter* filter, const QString& maildir, const WalkOptions& options)
{
    SourceWalk walk(filter);
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    if (!walk.refuseHome()) {
        walk.info()->setOverall(0);
        // The walker is a temporary that is gone after run(), so its references to `walk` and
        // `options` stay valid for as long as it exists.
        Walker(walk, options).run();
        walk.finishRun(filter->mailDir());
    }
    walk.endProgress();
}

} // namespace Ferry::MaildirTree
