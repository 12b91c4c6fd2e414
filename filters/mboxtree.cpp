#include "mboxtree_p.h"

#include "filter.h"
#include "filterinfo.h"
#include "mailboxsplitter.h"
#include "progress.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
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
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    {
    }

    // Files of `dir` first, then its subdirectories, depth first.
    void walkMboxTree(const QByteArray& dir, const QString& rootFolder, const QString& subFolder);
    // The mailbox files among `entries`, in order; `subFolder` null at the top level.
    void importFiles(const QList<SourceEntry>& entries, const QString& rootFolder, const QString& subFolder);
    void splitMailbox(const SourceEntry& file, const QString& mailboxName, const QString& rootFolder,
                      const QString& subFolder);
    QString shown(const QByteArray& native) const { return SourceTree::displayName(native); }

    Filter* const q;
    const QString installFolder;
    const std::function<bool(const QString&)> isSkippedFile;
    SourceWalk walk;
};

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
        if (entry.isHidden() && !entry.name.endsWith(subFolderMarker)) {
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
        ? withoutSubFolderMarkers(installFolder + rootFolder)
        : installFolder + withoutSubFolderMarkers(subFolder) + QLatin1Char('/') + mailboxName;

    MailboxSplitter splitter(&source, MailboxSplitter::Policy{});
    walk.delivery().deliverMailbox(splitter, source, folderPath, filePath, [&](MailboxSplitter& cut) {
        info->setCurrent(Progress::filePercent(cut.position(), size));
    });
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

        QList<SourceEntry> dirs;
        for (const SourceEntry& entry : std::as_const(entries)) {
            if (entry.kind != SourceEntry::Kind::Directory) {
                continue;
            }
            if (entry.isHidden() && !entry.name.endsWith(subFolderMarker)) {
                info->addInfoLogEntry(i18n("Skipped hidden folder %1.", d->shown(entry.nativePath)));
                continue;
            }
            dirs << entry;
        }
        const int count = dirs.count();
        int index = 0;
        for (const SourceEntry& dir : std::as_const(dirs)) {
            if (info->shouldTerminate()) {
                break;
            }
            ++index;
            d->walkMboxTree(dir.nativePath, dir.name, dir.name);
            // i of n in single precision, truncated: the file percentage's arithmetic.
            info->setOverall(Progress::filePercent(index, count));
        }

        if (!info->shouldTerminate()) {
            d->importFiles(entries, QString(), QString());
        }
        walk.finishRun(q->mailDir());
    } else {
        walk.writeCanceled();
    }
    walk.endProgress();
}

} // namespace Ferry
