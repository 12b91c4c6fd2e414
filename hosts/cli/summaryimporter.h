#pragma once

#include "filterimporterbase.h"

#include <QElapsedTimer>

// Stands between a filter and the store importer and keeps the figures of the run:
// messages handed over, duplicates skipped (filters clear the importer's count per
// file, so it is added up before each clear) and messages refused.
class SummaryImporter : public Ferry::FilterImporterBase
{
public:
    SummaryImporter(Ferry::FilterInfo* info, Ferry::FilterImporterBase* store);

    bool importMessage(const QString& folderPath, const QString& messageFile, bool duplicateCheck,
                       const Ferry::MessageStatus& status) override;
    bool importMessage(const TarnArchiveFile* file, const QString& folderPath, int& total, int& imported) override;
    void clear() override;
    void clearCountDuplicate() override;
    int countDuplicates() const override;
    QString topLevelFolder() const override;

    qint64 handedOver() const { return mHandedOver; }
    qint64 duplicates() const;
    qint64 refused() const { return mRefused; }
    double messagesPerSecond() const;
    // True once after a message was skipped as a duplicate: filters answer such a skip
    // with a "Could not import" line, which the host need not show as an error.
    bool takeDuplicateEcho();

private:
    Ferry::FilterImporterBase* const mStore;
    qint64 mHandedOver = 0;
    qint64 mDuplicatesCleared = 0;
    qint64 mRefused = 0;
    bool mDuplicateEcho = false;
    QElapsedTimer mTimer;
};
