/*
 * Passes every call on to the wrapped store importer and works out the run's figures from how the
 * store's counters move around each call. The store's duplicate count can be reset during a run,
 * so the total is what was saved before each reset plus what the store counts now.
 */
#include "summaryimporter.h"

SummaryImporter::SummaryImporter(Ferry::FilterInfo* info, Ferry::FilterImporterBase* store)
    : Ferry::FilterImporterBase(info)
    , mStore(store)
{
    mTimer.start();
}

bool SummaryImporter::importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                                    const Ferry::MessageStatus& status)
{
    ++mHandedOver;
    const int before = mStore->countDuplicates();
    const bool taken = mStore->importMessage(folderPath, messageFile, duplicateCheck, status);
    // A refusal that raised the store's count was a duplicate; any other one counts as refused.
    mDuplicateEcho = !taken && mStore->countDuplicates() > before;
    if (!taken && !mDuplicateEcho) {
        ++mRefused;
    }
    return taken;
}

bool SummaryImporter::importMessage(const TarnArchiveFile* file, const QString& folderPath, int& total,
                                    int& imported)
{
    ++mHandedOver;
    const int totalBefore = total;
    const bool taken = mStore->importMessage(file, folderPath, total, imported);
    // Here a duplicate shows as a lowered total: from 10 to 9 adds one.
    if (total < totalBefore) {
        mDuplicatesCleared += totalBefore - total;
    } else if (!taken) {
        ++mRefused;
    }
    return taken;
}

void SummaryImporter::clear()
{
    // Must come before the store's clear, which may reset the count. With 3 saved here and 2
    // counted since, duplicates() gives 5.
    mDuplicatesCleared += qMax(0, mStore->countDuplicates());
    mStore->clear();
}

void SummaryImporter::clearCountDuplicate()
{
    mDuplicatesCleared += qMax(0, mStore->countDuplicates());
    mStore->clearCountDuplicate();
}

int SummaryImporter::countDuplicates() const
{
    return mStore->countDuplicates();
}

QString SummaryImporter::topLevelFolder() const
{
    return mStore->topLevelFolder();
}

qint64 SummaryImporter::duplicates() const
{
    return mDuplicatesCleared + qMax(0, mStore->countDuplicates());
}

bool SummaryImporter::takeDuplicateEcho()
{
    const bool echo = mDuplicateEcho;
    mDuplicateEcho = false;
    return echo;
}

double SummaryImporter::messagesPerSecond() const
{
    // Measured from construction, so time before the first message lowers the rate.
    const double seconds = mTimer.nsecsElapsed() / 1e9;
    return seconds > 0 ? mHandedOver / seconds : 0.0;
}
