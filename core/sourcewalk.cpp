#include "sourcewalk.h"

#include "ferry_debug.h"
#include "filter.h"
#include "filterinfo.h"
#include "messagerecord.h"
#include "progress.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSet>

#include <sys/stat.h>

namespace Ferry {

class SourceWalk::Private
{
public:
    explicit Private(Filter* filter)
        : filter(filter)
        , delivery(filter)
    {
    }

    Filter* const filter;
    MessageDelivery delivery;
    // Device and inode of everything handled: the same directory or file reached by
    // another name is still the same.
    QSet<QPair<quint64, quint64>> visited;
    int foldersDone = 0;
    int foldersTotal = 0;
};

SourceWalk::SourceWalk(Filter* filter)
    : d(std::make_unique<Private>(filter))
{
}

SourceWalk::~SourceWalk() = default;

Filter* SourceWalk::filter() const
{
    return d->filter;
}

FilterInfo* SourceWalk::info() const
{
    return d->filter->filterInfo();
}

MessageDelivery& SourceWalk::delivery()
{
    return d->delivery;
}

bool SourceWalk::shouldStop()
{
    return d->delivery.shouldStop();
}

bool SourceWalk::beginDirectory(const QString& dir, const QString& noSource)
{
    if (dir.isEmpty()) {
        info()->alert(noSource.isEmpty() ? i18n("No directory selected.") : noSource);
        return false;
    }
    d->filter->setMailDir(dir);
    markVisited(root());
    return true;
}

bool SourceWalk::beginFiles(const QStringList& paths)
{
    if (paths.isEmpty()) {
        info()->alert(i18n("No files selected."));
        return false;
    }
    return true;
}

QByteArray SourceWalk::root() const
{
    return QFile::encodeName(d->filter->mailDir());
}

bool SourceWalk::refuseHome()
{
    const QString home = QDir::homePath();
    const QString dir = d->filter->mailDir();
    if (dir != home && dir != home + QLatin1Char('/')) {
        return false;
    }
    info()->addErrorLogEntry(i18n("No files found for import."));
    return true;
}

bool SourceWalk::markVisited(const QByteArray& native)
{
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        return true;
    }
    const QPair<quint64, quint64> key(quint64(st.st_dev), quint64(st.st_ino));
    if (d->visited.contains(key)) {
        info()->addInfoLogEntry(
            i18n("Skipping %1: already imported through another path.", SourceTree::displayName(native)));
        return false;
    }
    d->visited.insert(key);
    return true;
}

bool SourceWalk::list(const QByteArray& dir, QList<SourceEntry>* entries)
{
    QString error;
    if (SourceTree::list(dir, entries, &error)) {
        return true;
    }
    qCWarning(FERRY_LOG).noquote() << error;
    d->delivery.reportFailedSource(i18n("Unable to read folder %1, skipping", SourceTree::displayName(dir)),
                                   SourceTree::displayName(dir));
    return false;
}

bool SourceWalk::openMailbox(const QByteArray& native, QFile& file, const QString& shown, const QString& errorLine)
{
    QString error;
    if (SourceTree::openMailbox(native, file, d->delivery, &error)) {
        return true;
    }
    reportUnopenable(error, shown, errorLine);
    return false;
}

void SourceWalk::reportUnopenable(const QString& reason, const QString& shown, const QString& errorLine)
{
    if (reason.isEmpty()) {
        return; // stopped while waiting for the file
    }
    qCWarning(FERRY_LOG).noquote() << reason;
    if (!errorLine.isEmpty()) {
        d->delivery.reportFailedSource(errorLine, shown);
        return;
    }
    ++info()->tally().failedSources;
    const QString line = i18n("Unable to open %1, skipping", shown);
    info()->alert(line);
    if (MessageRecordSink* records = info()->recordSink()) {
        records->sourceFailed(shown, line);
    }
}

MessageDelivery::Outcome SourceWalk::deliverFile(const SourceEntry& file, const QString& folderPath,
                                                 const MessageStatus& status, const QString& label)
{
    return d->delivery.deliverNativeFile(folderPath, file.nativePath,
                                         label.isEmpty() ? SourceTree::displayName(file.nativePath) : label, status);
}

void SourceWalk::countFolders()
{
    d->foldersDone = 0;
    d->foldersTotal = Filter::countDirectory(QDir(d->filter->mailDir()), false);
}

void SourceWalk::folderDone()
{
    info()->setOverall(d->foldersTotal < 1 ? 0 : Progress::filePercent(d->foldersDone, d->foldersTotal));
    ++d->foldersDone;
}

void SourceWalk::writeFinished(const QString& source)
{
    info()->addInfoLogEntry(i18n("Finished importing emails from %1", source));
}

void SourceWalk::writeDuplicates(const QString& folderName)
{
    const int count = d->filter->countDuplicates();
    if (count <= 0) {
        return;
    }
    info()->addInfoLogEntry(folderName.isNull()
                                ? i18np("1 duplicate message not imported", "%1 duplicate messages not imported", count)
                                : i18np("1 duplicate message not imported to folder %2 in Skiff",
                                        "%1 duplicate messages not imported to folder %2 in Skiff", count, folderName));
}

void SourceWalk::writeCanceled()
{
    if (info()->shouldTerminate()) {
        info()->addInfoLogEntry(i18n("Finished import, canceled by user."));
    }
}

void SourceWalk::finishMailbox(const QString& path, const QString& folderName)
{
    writeFinished(path);
    writeDuplicates(folderName);
    d->filter->clearCountDuplicate();
}

void SourceWalk::finishRun(const QString& source)
{
    writeFinished(source);
    writeDuplicates();
    writeCanceled();
}

void SourceWalk::endProgress()
{
    info()->setCurrent(100);
    info()->setOverall(100);
}

void SourceWalk::runFolderTree(const std::function<void()>& walk)
{
    if (!refuseHome()) {
        info()->setOverall(0);
        countFolders();
        walk();
        writeFinished(d->filter->mailDir());
        writeDuplicates();
    }
    writeCanceled();
    d->filter->clearCountDuplicate();
    endProgress();
}

QString SourceWalk::startDirectory(const QString& dir)
{
    return QDir(dir).exists() ? dir : QDir::homePath();
}

QStringList SourceWalk::folderNamesOf(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths) {
        names << QFileInfo(path).fileName();
    }
    return SourceTree::mailboxFolderNames(names);
}

QString SourceWalk::folderPath(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace Ferry
