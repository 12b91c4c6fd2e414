#pragma once

#include "filter.h"
#include "filterinfo.h"
#include "messagedelivery.h"
#include "messagestatus.h"
#include "progress.h"
#include "sourcetree.h"

#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <memory>

namespace Ferry {

// The directories a walk of a source tree has been in, by canonical path, so that a
// symbolic link back into the tree (or a second way to one folder) is walked once.
class VisitedFolders
{
public:
    void clear() { mSeen.clear(); }

    // False, with an info line on `info`, when `native` leads where the walk has been.
    bool markVisited(const QByteArray& native, FilterInfo* info)
    {
        const QByteArray canonical = SourceTree::canonicalPath(native);
        if (canonical.isEmpty()) {
            return true; // nothing to compare; reading it reports the problem
        }
        if (mSeen.contains(canonical)) {
            info->addInfoLogEntry(
                i18n("Skipping %1: already imported through another path.", SourceTree::displayName(native)));
            return false;
        }
        mSeen.insert(canonical);
        return true;
    }

private:
    QSet<QByteArray> mSeen;
};

// What a tree filter keeps during a run: the delivery path, the folders it has been
// in, and the folder count behind the overall progress.
class FolderTreeWalk
{
public:
    std::unique_ptr<MessageDelivery> delivery;

    // Begins a run of `filter` over its mailDir(): a fresh delivery, nothing visited
    // but the root, the folders below it counted (hidden ones not). Returns the root.
    QByteArray begin(Filter* filter)
    {
        mFilter = filter;
        delivery = std::make_unique<MessageDelivery>(filter);
        mVisited.clear();
        mDone = 0;
        mTotal = Filter::countDirectory(QDir(filter->mailDir()), false);
        const QByteArray root = QFile::encodeName(filter->mailDir());
        mVisited.markVisited(root, filter->filterInfo());
        return root;
    }
    void end() { delivery.reset(); }

    bool markVisited(const QByteArray& native) { return mVisited.markVisited(native, mFilter->filterInfo()); }

    // After each folder: the overall progress shows the share of folders finished
    // before this one.
    void folderDone()
    {
        mFilter->filterInfo()->setOverall(mTotal < 1 ? 0 : Progress::filePercent(mDone, mTotal));
        ++mDone;
    }

private:
    Filter* mFilter = nullptr;
    VisitedFolders mVisited;
    int mDone = 0;
    int mTotal = 0;
};

// A folder path as handed to the importer: without empty parts ("A//b/" is "A/b"),
// the form the labels and the tests compare.
inline QString importerFolderPath(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// Hands over a file of the source that holds one message, where it lies (a name that
// is not valid text included: the message file is read by its descriptor).
inline MessageDelivery::Outcome deliverSourceFile(MessageDelivery& delivery, const QString& folderPath,
                                                  const SourceEntry& file, const MessageStatus& status)
{
    return delivery.deliverNativeFile(folderPath, file.nativePath, SourceTree::displayName(file.nativePath), status);
}

// One run of a filter over the folder tree below `maildir`, the frame the tree filters
// share: the alert for no directory, the refusal of the home directory itself, the
// closing lines and the final progress. `walk` does the run's own work.
template <typename Walk>
void runFolderTreeImport(Filter& filter, const QString& maildir, Walk walk)
{
    FilterInfo* info = filter.filterInfo();
    if (maildir.isEmpty()) {
        info->alert(i18n("No directory selected."));
        return;
    }
    filter.setMailDir(maildir);
    const QString home = QDir::homePath();
    if (filter.mailDir() == home || filter.mailDir() == home + QLatin1Char('/')) {
        info->addErrorLogEntry(i18n("No files found for import."));
    } else {
        info->setOverall(0);
        walk();
        info->addInfoLogEntry(i18n("Finished importing emails from %1", filter.mailDir()));
        if (filter.countDuplicates() > 0) {
            info->addInfoLogEntry(i18np("1 duplicate message not imported", "%1 duplicate messages not imported",
                                        filter.countDuplicates()));
        }
    }
    if (info->shouldTerminate()) {
        info->addInfoLogEntry(i18n("Finished import, canceled by user."));
    }
    filter.clearCountDuplicate();
    info->setCurrent(100);
    info->setOverall(100);
}

} // namespace Ferry
