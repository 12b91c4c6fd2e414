#include "maildirtree_p.h"

#include "filter.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferry::MaildirTree {

namespace {

const QByteArray InfoMarker(":2,");
const QByteArray ContainerSuffix(".directory");

// Flag letters of a maildir name that stand for one of the four states; every other
// letter is kept as a keyword.
struct LetterState {
    char letter;
    void (MessageStatus::*set)(bool);
};
const LetterState StateLetters[] = {
    {'S', &MessageStatus::setRead},
    {'R', &MessageStatus::setReplied},
    {'P', &MessageStatus::setForwarded},
    {'T', &MessageStatus::setDeleted},
};
struct LetterKeyword {
    char letter;
    const char* keyword;
};
const LetterKeyword KeywordLetters[] = {
    {'F', "\\Flagged"},
    {'D', "\\Draft"},
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// "%XX" undone; a "%" without two hex digits after it stands for itself.
QByteArray percentDecode(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out.append(char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
            i += 2;
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

bool decodeUtf8(const QByteArray& bytes, QString* text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8.decode(bytes);
    return !utf8.hasError();
}

bool exists(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

// A small file of the tree (a name or flags file); empty when it cannot be read.
QByteArray readSmallFile(const QByteArray& path)
{
    constexpr qint64 Limit = 64 * 1024 * 1024;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > Limit) {
        return QByteArray();
    }
    return file.readAll();
}

bool hasStoreMarks(const QByteArray& dir)
{
    return exists(SourceTree::join(dir, StoreLongNameFile)) || exists(SourceTree::join(dir, StoreFlagsFile))
        || exists(SourceTree::join(dir, StoreRootLock)) || exists(SourceTree::join(SourceTree::join(dir, "tmp"), StoreRunLock));
}

bool isMessageDirName(const QByteArray& name)
{
    return name == "cur" || name == "new" || name == "tmp";
}

// A plain file is split as an mbox file when it begins like one.
bool looksLikeMbox(const QByteArray& native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char head[5] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return n == 5 && MailboxSplitter::isSeparator(head, n);
}

struct Folder {
    QByteArray dir;
    QStringList names; // below the top-level folder
    bool isRoot = false;
    bool isMaildir = false;
    bool storeSpelling = false;
    QList<QByteArray> messageDirs; // cur/ and new/, as far as they were there when walked
};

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

void Walker::scan(const QByteArray& dir, const QStringList& names, bool storeSpelling, bool isRoot)
{
    if (info->shouldTerminate()) {
        return;
    }
    QList<SourceEntry> entries;
    if (!walk.list(dir, &entries)) {
        return;
    }
    Folder folder{dir, names, isRoot, false, storeSpelling, {}};
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.kind == SourceEntry::Kind::Directory && (entry.nativeName == "cur" || entry.nativeName == "new")) {
            folder.isMaildir = true;
            folder.messageDirs << entry.nativePath;
        }
    }
    // The chosen directory counts as a folder only when it holds messages of its own.
    if (!isRoot || folder.isMaildir || options.splitMailboxes) {
        plan.append(folder);
    }

    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.kind != SourceEntry::Kind::Directory || isMessageDirName(entry.nativeName)) {
            continue;
        }
        if (info->shouldTerminate()) {
            return;
        }
        if (!walk.markVisited(entry.nativePath)) {
            continue;
        }
        bool childSpelling = false;
        QByteArray longName;
        if (options.storeSpelling) {
            childSpelling = storeSpelling || hasStoreMarks(entry.nativePath);
            const QByteArray container = options.naming == Naming::DirectoryContainers ? containerOf(entry.nativeName)
                                                                                       : QByteArray();
            // A container's folder is its sibling, whose name file names it as well.
            const QByteArray named = container.isEmpty() ? entry.nativePath : SourceTree::join(dir, container);
            if (childSpelling) {
                longName = readSmallFile(SourceTree::join(named, StoreLongNameFile));
            }
        }
        scan(entry.nativePath, names + partNames(entry.nativeName, options.naming, childSpelling, longName),
             childSpelling, false);
    }
}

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
    QStringList parts{options.topFolder};
    for (const QString& name : names) {
        if (!name.isEmpty()) {
            parts << name;
        }
    }
    return parts.join(QLatin1Char('/'));
}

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
    QFile source;
    if (!walk.openMailbox(file.nativePath, source, path, i18n("Unable to open %1, skipping", path))) {
        return;
    }
    info->addInfoLogEntry(i18n("Import folder %1...", options.shownFolder(folderPath)));
    MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
    delivery.deliverMailbox(splitter, source, folderPath, path);
}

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
            collect(folder.dir, true, true, &loose); // only the mbox files beside cur/ and new/
            files << loose;
        }
    } else {
        collect(folder.dir, true, folder.isRoot, &files);
    }

    QHash<QByteArray, QSet<QByteArray>> storeFlags;
    if (folder.storeSpelling) {
        storeFlags = parseStoreFlags(readSmallFile(SourceTree::join(folder.dir, StoreFlagsFile)));
    }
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
            splitMailbox(file, targetOf(folder.names + QStringList{file.name}));
        } else {
            if (!announced) {
                announced = true;
                const QString shown = options.shownFolder(target);
                info->addInfoLogEntry(i18n("Import folder %1...", shown));
                info->setFrom(shown);
                info->setTo(target);
            }
            MessageStatus status = statusFromFileName(file.nativeName);
            const auto flags = storeFlags.constFind(uniquePart(file.nativeName));
            if (flags != storeFlags.constEnd()) {
                status.setKeywords(status.keywords() | *flags);
            }
            walk.deliverFile(file, target, status);
        }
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
        info->setOverall(Progress::filePercent(done, total));
        info->setCurrent(100);
    }
}

} // namespace

MessageStatus statusFromFileName(const QByteArray& fileName)
{
    MessageStatus status;
    const qsizetype marker = fileName.indexOf(InfoMarker);
    if (marker < 0) {
        return status;
    }
    QSet<QByteArray> keywords;
    for (qsizetype i = marker + InfoMarker.size(); i < fileName.size(); ++i) {
        const char c = fileName.at(i);
        bool known = false;
        for (const LetterState& row : StateLetters) {
            if (row.letter == c) {
                (status.*row.set)(true);
                known = true;
            }
        }
        for (const LetterKeyword& row : KeywordLetters) {
            if (row.letter == c) {
                keywords.insert(row.keyword);
                known = true;
            }
        }
        // Letters are the flags; anything else after the marker (a separator some
        // programs add) carries no state.
        if (!known && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            keywords.insert(QByteArray("$Maildir-") + c);
        }
    }
    status.setKeywords(keywords);
    return status;
}

QByteArray uniquePart(const QByteArray& fileName)
{
    const qsizetype colon = fileName.indexOf(':');
    return colon < 0 ? fileName : fileName.left(colon);
}

QString storeFolderName(const QByteArray& nativeName, const QByteArray& longName)
{
    QString name;
    if (nativeName.contains("%~") && !longName.isEmpty() && decodeUtf8(longName, &name) && !name.isEmpty()
        && !name.contains(QLatin1Char('/'))) {
        return name;
    }
    if (decodeUtf8(percentDecode(nativeName), &name) && !name.isEmpty() && !name.contains(QLatin1Char('/'))) {
        return name;
    }
    return SourceTree::displayName(nativeName);
}

QHash<QByteArray, QSet<QByteArray>> parseStoreFlags(const QByteArray& contents)
{
    QHash<QByteArray, QSet<QByteArray>> flags;
    for (const QByteArray& line : contents.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.isEmpty() || parts.first().isEmpty()) {
            continue;
        }
        QSet<QByteArray> set;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (!parts.at(i).isEmpty()) {
                set.insert(percentDecode(parts.at(i)));
            }
        }
        flags.insert(parts.first(), set);
    }
    return flags;
}

QByteArray containerOf(const QByteArray& part)
{
    if (part.size() > ContainerSuffix.size() + 1 && part.startsWith('.') && part.endsWith(ContainerSuffix)) {
        return part.mid(1, part.size() - ContainerSuffix.size() - 1);
    }
    return QByteArray();
}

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
        return {storeSpelling ? storeFolderName(bare, longName) : SourceTree::displayName(bare)};
    }
    QString name = SourceTree::displayName(part);
    if (name.startsWith(QLatin1Char('.'))) {
        name.remove(0, 1);
        if (name.startsWith(QLatin1Char('.'))) {
            name.replace(0, 1, QStringLiteral("Inbox."));
        }
    }
    return name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

void importMails(Filter* filter, const QString& maildir, const WalkOptions& options)
{
    SourceWalk walk(filter);
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    if (!walk.refuseHome()) {
        walk.info()->setOverall(0);
        Walker(walk, options).run();
        walk.finishRun(filter->mailDir());
    }
    walk.endProgress();
}

} // namespace Ferry::MaildirTree
