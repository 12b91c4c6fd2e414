// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mboxtree_p.h"

#include "filter.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSet>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ferry {

namespace {
const QLatin1String subFolderMarker(".sbd");

QString withoutSubFolderMarkers(QString text)
{
    return text.remove(subFolderMarker);
}

// A hidden file is taken for a mailbox only when it reads like one; the tree's other
// files are read as mailboxes whatever they hold.
bool looksLikeMailbox(const QByteArray& native)
{
    const int fd = SourceTree::openPath(native, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return true; // opening it reports the problem
    }
    char head[2 * MailboxSplitter::BufferSize];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return n <= 0 || MailboxSplitter::startsMailbox(QByteArrayView(head, n));
}
} // namespace

class MboxTreeImport::Private
{
public:
    Private(Filter* filter, const QString& installFolder, std::function<bool(const QString&)> isSkippedFile)
        : q(filter)
        , installFolder(installFolder)
        , isSkippedFile(std::move(isSkippedFile))
        , walk(filter)
        , install(installFolder)
    {
    }

    // One tree of mailboxes and the folder it goes below.
    struct Tree {
        QByteArray dir;
        QString install;
    };

    // The top-level directories of a tree, then its top-level mailbox files. False when
    // the tree holds no mailbox at all.
    bool importTree(const QList<SourceEntry>& entries);
    // Files of `dir` first, then its subdirectories, depth first.
    void walkMboxTree(const QByteArray& dir, const QString& rootFolder, const QString& subFolder);
    // The mailbox files among `entries`, in order; `subFolder` null at the top level.
    void importFiles(const QList<SourceEntry>& entries, const QString& rootFolder, const QString& subFolder);
    void splitMailbox(const SourceEntry& file, const QString& mailboxName, const QString& rootFolder,
                      const QString& subFolder);
    QString shown(const QByteArray& native) const { return SourceTree::displayName(native); }
    // Whether `entry`, a file of the tree, is read as a mailbox.
    bool isMailboxFile(const SourceEntry& entry) const;
    // Whether `entry`, a directory of the tree, is walked.
    static bool isWalked(const SourceEntry& entry) { return !entry.isHidden() || entry.name.endsWith(subFolderMarker); }
    // The bytes of the mailboxes below `dir` that a walk would read (links followed
    // once): what the overall progress is the share of.
    qint64 mailboxBytes(const QByteArray& dir, QSet<QPair<quint64, quint64>>& seen) const;
    // The messages of the mailboxes below `dir`, cut as an import would cut them and
    // written nowhere; -1 when the run was stopped meanwhile.
    qint64 countMessages(const QByteArray& dir, QSet<QPair<quint64, quint64>>& seen);
    void showOverall(qint64 position);

    Filter* const q;
    const QString installFolder;
    const std::function<bool(const QString&)> isSkippedFile;
    SourceWalk walk;
    QString install;        // the folder the tree in hand goes below
    bool foundMailbox = false;
    qint64 bytesOfFilesDone = 0; // of the mailboxes read to their end
};

bool MboxTreeImport::Private::isMailboxFile(const SourceEntry& entry) const
{
    return entry.kind == SourceEntry::Kind::File && !isSkippedFile(entry.name)
        && (!entry.isHidden() || looksLikeMailbox(entry.nativePath));
}

namespace {
// The entries of `dir` for a look at the tree before or beside the walk: nothing for a
// directory met before (a link back into the tree) or one that cannot be read (the walk
// names it). `*size` is the size of what `native` leads to.
bool firstVisit(const QByteArray& native, QSet<QPair<quint64, quint64>>& seen, qint64* size = nullptr)
{
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || seen.contains({quint64(st.st_dev), quint64(st.st_ino)})) {
        return false;
    }
    seen.insert({quint64(st.st_dev), quint64(st.st_ino)});
    if (size) {
        *size = st.st_size;
    }
    return true;
}

QList<SourceEntry> entriesOnce(const QByteArray& dir, QSet<QPair<quint64, quint64>>& seen)
{
    QList<SourceEntry> entries;
    QString error;
    if (!firstVisit(dir, seen) || !SourceTree::list(dir, &entries, &error)) {
        entries.clear();
    }
    return entries;
}
} // namespace

qint64 MboxTreeImport::Private::mailboxBytes(const QByteArray& dir, QSet<QPair<quint64, quint64>>& seen) const
{
    qint64 bytes = 0;
    for (const SourceEntry& entry : entriesOnce(dir, seen)) {
        qint64 size = 0;
        if (entry.kind == SourceEntry::Kind::Directory) {
            if (isWalked(entry)) {
                bytes += mailboxBytes(entry.nativePath, seen);
            }
        } else if (isMailboxFile(entry) && firstVisit(entry.nativePath, seen, &size)) {
            bytes += size;
        }
    }
    return bytes;
}

qint64 MboxTreeImport::Private::countMessages(const QByteArray& dir, QSet<QPair<quint64, quint64>>& seen)
{
    const QList<SourceEntry> entries = entriesOnce(dir, seen);
    qint64 count = 0;
    for (const SourceEntry& entry : std::as_const(entries)) {
        if (walk.shouldStop()) {
            return -1;
        }
        if (entry.kind == SourceEntry::Kind::Directory) {
            if (isWalked(entry)) {
                const qint64 below = countMessages(entry.nativePath, seen);
                if (below < 0) {
                    return -1;
                }
                count += below;
            }
            continue;
        }
        QFile source(QFile::decodeName(entry.nativePath));
        if (!isMailboxFile(entry) || !source.open(QIODevice::ReadOnly)) {
            continue;
        }
        MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
        while (!splitter.atEnd()) {
            splitter.writeNextMessage(nullptr);
            ++count;
        }
    }
    return count;
}

void MboxTreeImport::Private::showOverall(qint64 position)
{
    ImportProgress& progress = q->filterInfo()->progress();
    progress.bytesDone = bytesOfFilesDone + position;
    q->filterInfo()->setOverall(Progress::runPercent(progress.bytesDone, progress.bytesTotal));
}

bool MboxTreeImport::Private::importTree(const QList<SourceEntry>& entries)
{
    FilterInfo* info = q->filterInfo();
    foundMailbox = false;
    QList<SourceEntry> dirs;
    for (const SourceEntry& entry : entries) {
        if (entry.kind != SourceEntry::Kind::Directory) {
            continue;
        }
        if (!isWalked(entry)) {
            info->addInfoLogEntry(i18n("Skipped hidden folder %1.", shown(entry.nativePath)));
            continue;
        }
        dirs << entry;
    }
    for (const SourceEntry& dir : std::as_const(dirs)) {
        if (info->shouldTerminate()) {
            break;
        }
        walkMboxTree(dir.nativePath, dir.name, dir.name);
    }
    if (!info->shouldTerminate()) {
        importFiles(entries, QString(), QString());
    }
    return foundMailbox;
}

void MboxTreeImport::Private::walkMboxTree(const QByteArray& dir, const QString& rootFolder,
                                           const QString& subFolder)
{
    FilterInfo* info = q->filterInfo();
    if (walk.shouldStop() || !walk.markVisited(dir)) {
        return;
    }
    QList<SourceEntry> entries;
    if (!walk.list(dir, &entries)) {
        return;
    }

    importFiles(entries, rootFolder, subFolder);

    for (const SourceEntry& entry : std::as_const(entries)) {
        if (entry.kind != SourceEntry::Kind::Directory) {
            continue;
        }
        if (info->shouldTerminate()) {
            return;
        }
        // A hidden directory is walked when it holds the subfolders of a (hidden) mailbox.
        if (!isWalked(entry)) {
            info->addInfoLogEntry(i18n("Skipped hidden folder %1.", shown(entry.nativePath)));
            continue;
        }
        const QString newSubFolder = subFolder.isNull() ? entry.name : subFolder + QLatin1Char('/') + entry.name;
        walkMboxTree(entry.nativePath, rootFolder, newSubFolder);
    }
}

void MboxTreeImport::Private::importFiles(const QList<SourceEntry>& entries, const QString& rootFolder,
                                          const QString& subFolder)
{
    FilterInfo* info = q->filterInfo();
    QList<SourceEntry> files;
    QStringList names;
    for (const SourceEntry& entry : entries) {
        if (entry.kind == SourceEntry::Kind::Directory || isSkippedFile(entry.name)) {
            continue;
        }
        if (entry.kind == SourceEntry::Kind::Other) {
            walk.delivery().reportFailedSource(
                i18n("%1 is not a regular file and was not imported.", shown(entry.nativePath)));
            continue;
        }
        if (entry.isHidden() && !looksLikeMailbox(entry.nativePath)) {
            info->addInfoLogEntry(i18n("Skipped %1: it is not a mailbox file.", shown(entry.nativePath)));
            continue;
        }
        files << entry;
        names << entry.name;
    }
    // Below the top level a mailbox is named without its last dot-suffix, unless two
    // mailboxes of the directory would then share a folder.
    const QStringList mailboxNames = SourceTree::mailboxFolderNames(names);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (info->shouldTerminate()) {
            break;
        }
        const SourceEntry& file = files.at(i);
        foundMailbox = true;
        if (!walk.markVisited(file.nativePath)) {
            continue;
        }
        info->addInfoLogEntry(i18n("Start import file %1...", file.name));
        splitMailbox(file, mailboxNames.at(i), subFolder.isNull() ? file.name : rootFolder, subFolder);
    }
}

void MboxTreeImport::Private::splitMailbox(const SourceEntry& file, const QString& mailboxName,
                                           const QString& rootFolder, const QString& subFolder)
{
    FilterInfo* info = q->filterInfo();
    const QString filePath = shown(file.nativePath);
    QFile source;
    if (!walk.openMailbox(file.nativePath, source, filePath)) {
        return;
    }

    const qint64 size = source.size();
    info->setCurrent(0);

    QString from = filePath;
    if (from.length() > 20) {
        from.replace(q->mailDir(), QStringLiteral("../"));
        from.remove(subFolderMarker);
    }
    info->setFrom(from);
    info->setTo(subFolder.isNull() ? QString() : withoutSubFolderMarkers(subFolder));

    const QString folderPath = subFolder.isNull()
        ? withoutSubFolderMarkers(install + rootFolder)
        : install + withoutSubFolderMarkers(subFolder) + QLatin1Char('/') + mailboxName;

    MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
    walk.delivery().deliverMailbox(splitter, source, folderPath, filePath, [&](MailboxSplitter& cut) {
        info->setCurrent(Progress::filePercent(cut.position(), size));
        showOverall(cut.position());
    });
    // What was read of it, a file that grew meanwhile included.
    bytesOfFilesDone += std::max(size, splitter.position());
    showOverall(0);
}

MboxTreeImport::MboxTreeImport(Filter* filter, const QString& installFolder,
                               std::function<bool(const QString&)> isSkippedFile)
    : d(std::make_unique<Private>(filter, installFolder, std::move(isSkippedFile)))
{
}

MboxTreeImport::~MboxTreeImport() = default;

void MboxTreeImport::run(const QString& maildir)
{
    Filter* q = d->q;
    FilterInfo* info = q->filterInfo();
    SourceWalk& walk = d->walk;
    if (!walk.beginDirectory(maildir)) {
        return;
    }
    QList<SourceEntry> entries;
    if (!walk.refuseHome() && walk.list(walk.root(), &entries)) {
        info->setOverall(0);
        QSet<QPair<quint64, quint64>> seen;
        info->progress().bytesTotal = d->mailboxBytes(walk.root(), seen);
        d->importTree(entries);
        walk.finishRun(q->mailDir());
    } else {
        walk.writeCanceled();
    }
    walk.endProgress();
}

namespace {
const QLatin1String LocalFolders("Local Folders");

bool isDirectory(const QString& path)
{
    return QFileInfo(path).isDir();
}
} // namespace

bool MboxTreeImport::isProfile(const QString& dir)
{
    return isDirectory(dir + QLatin1String("/Mail")) || isDirectory(dir + QLatin1String("/ImapMail"));
}

void MboxTreeImport::runProfile(const QString& profile, bool includeImapCache)
{
    Filter* q = d->q;
    FilterInfo* info = q->filterInfo();
    SourceWalk& walk = d->walk;
    const QByteArray base = QFile::encodeName(profile);
    const QByteArray mail = SourceTree::join(base, "Mail");
    const QByteArray imap = SourceTree::join(base, "ImapMail");
    const QByteArray news = SourceTree::join(base, "News");

    const bool hasMail = isDirectory(QFile::decodeName(mail));
    const bool hasImap = isDirectory(QFile::decodeName(imap));
    const bool hasNews = isDirectory(QFile::decodeName(news));
    const auto folders = [](const QList<SourceEntry>& entries) {
        QList<SourceEntry> dirs;
        for (const SourceEntry& e : entries) {
            if (e.kind == SourceEntry::Kind::Directory) {
                dirs << e;
            }
        }
        return dirs;
    };
    // A first look, before the run begins: the visible folders of `dir`.
    const auto peek = [&folders](const QByteArray& dir) {
        QList<SourceEntry> entries;
        QString error;
        SourceTree::list(dir, &entries, &error);
        QList<SourceEntry> dirs = folders(entries);
        dirs.removeIf([](const SourceEntry& e) { return e.isHidden(); });
        return dirs;
    };
    if (hasMail && !hasNews && (!hasImap || peek(imap).isEmpty())) {
        // Nothing but the local folders: imported as they always were.
        const QList<SourceEntry> dirs = peek(mail);
        if (dirs.size() == 1 && dirs.first().name == LocalFolders) {
            run(QFile::decodeName(dirs.first().nativePath) + QLatin1Char('/'));
            return;
        }
    }

    if (!walk.beginDirectory(profile)) {
        return;
    }
    if (walk.refuseHome()) {
        walk.writeCanceled();
        walk.endProgress();
        return;
    }
    // Listed by the walk, so that a link out of the profile is named and left alone
    // here as anywhere in the tree, and a folder that cannot be read is named.
    QList<SourceEntry> accounts;
    QList<SourceEntry> caches;
    if (hasMail && walk.list(mail, &accounts)) {
        accounts = folders(accounts);
    }
    if (hasImap && walk.list(imap, &caches)) {
        caches = folders(caches);
    }
    for (QList<SourceEntry>* list : {&accounts, &caches}) {
        list->removeIf([this, info](const SourceEntry& e) {
            if (e.isHidden()) {
                info->addInfoLogEntry(i18n("Skipped hidden folder %1.", d->shown(e.nativePath)));
                return true;
            }
            return false;
        });
    }
    // The local folders come first, under the import folder itself.
    std::stable_sort(accounts.begin(), accounts.end(), [](const SourceEntry& a, const SourceEntry& b) {
        return a.name == LocalFolders && b.name != LocalFolders;
    });
    info->setOverall(0);
    QList<Private::Tree> trees;
    for (const SourceEntry& account : std::as_const(accounts)) {
        trees << Private::Tree{account.nativePath,
                               account.name == LocalFolders ? d->installFolder
                                                            : d->installFolder + account.name + QLatin1Char('/')};
    }
    if (includeImapCache) {
        for (const SourceEntry& cache : std::as_const(caches)) {
            trees << Private::Tree{cache.nativePath, d->installFolder + cache.name + QLatin1Char('/')};
        }
    }
    QSet<QPair<quint64, quint64>> seen;
    qint64 total = 0;
    for (const Private::Tree& tree : std::as_const(trees)) {
        total += d->mailboxBytes(tree.dir, seen);
    }
    info->progress().bytesTotal = total;

    for (const Private::Tree& tree : std::as_const(trees)) {
        if (info->shouldTerminate()) {
            break;
        }
        QList<SourceEntry> entries;
        if (!walk.markVisited(tree.dir) || !walk.list(tree.dir, &entries)) {
            continue;
        }
        d->install = tree.install;
        if (!d->importTree(entries) && !info->shouldTerminate()) {
            info->addInfoLogEntry(i18n("Skipped %1: it holds no mailbox.", d->shown(tree.dir)));
        }
    }

    if (!includeImapCache && !caches.isEmpty() && !info->shouldTerminate()) {
        info->setStatusMessage(i18n("Counting the messages in %1...", d->shown(imap)));
        QStringList counted;
        for (const SourceEntry& cache : std::as_const(caches)) {
            QSet<QPair<quint64, quint64>> cacheSeen;
            const qint64 count = d->countMessages(cache.nativePath, cacheSeen);
            if (count < 0) {
                break;
            }
            counted << i18np("%2 (1 message)", "%2 (%1 messages)", count, d->shown(cache.nativePath));
        }
        if (counted.size() == caches.size()) {
            info->addInfoLogEntry(i18n("Not imported, being offline copies of IMAP accounts, whose mail the server "
                                       "keeps (include the IMAP cache to import them): %1",
                                       counted.join(QStringLiteral(", "))));
        }
    }
    if (hasNews && !info->shouldTerminate()) {
        info->addInfoLogEntry(
            i18n("Not imported: %1, the messages of newsgroups, which the news server keeps.", d->shown(news)));
    }
    walk.finishRun(q->mailDir());
    walk.endProgress();
}

} // namespace Ferry
