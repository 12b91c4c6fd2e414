// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/StoreImporter/ferrycellar_export.h>

#include <Ferry/Core/messagerecord.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Ferry {

class LineBuffer;
class RecordText;

// The report of a run: one record per message the source holds, one per file or folder
// of the source that could not be read, as the run goes; then one summary per source,
// one per target folder, and one for the run. JSON Lines (one object a line), or CSV
// with one header row when the file name ends in ".csv". Records reach the file as
// whole lines, a few at a time: never more than a fraction of a second after they
// are known, so that a run that dies leaves the records of every message handled
// until just before. README.md describes every field.
class FERRYCELLAR_EXPORT ImportReport : public MessageRecordSink
{
public:
    enum class Format { JsonLines, Csv };

    // The counts of a source, a folder or the run: found = imported + duplicates +
    // empty + failed + notAttempted (the store had failed before them); `resumed` of
    // those were handled by the interrupted run.
    struct Counts {
        qint64 found = 0;
        qint64 imported = 0;
        qint64 duplicates = 0;
        qint64 empty = 0;
        qint64 failed = 0;
        qint64 notAttempted = 0;
        qint64 resumed = 0;
        void add(const MessageRecord& record);
    };

    // What the run record says besides the counts.
    struct RunEnd {
        QString status;        // "succeeded", "failed" or "stopped"
        qint64 failedSources = 0;
        bool dryRun = false;
        bool resumable = false; // the journal stays: --resume goes on from here
    };

    ImportReport();
    ~ImportReport() override;

    static Format formatFor(const QString& path);

    // Creates (or empties) the report at `path`. False, with the reason.
    bool open(const QString& path, QString* error);
    // The folder the run imports into: message records name their folders from the
    // store's root.
    void setFolderPrefix(const QString& into);

    void message(const MessageRecord& record) override;
    // The same, its text made already (for the journal as well).
    Q_DECL_HIDDEN void message(const MessageRecord& record, const RecordText& text);
    void sourceFailed(const QString& source, const QString& reason) override;
    // The summaries, then closes the file. False, with the reason, when any record could
    // not be written.
    bool finish(const RunEnd& end, QString* error);

    const Counts& total() const { return mTotal; }

    // A message record as one JSON object, as the report and the run's journal write it,
    // and read back.
    static QJsonObject toJson(const MessageRecord& record, const QString& folderPrefix = QString());
    static std::optional<MessageRecord> fromJson(const QJsonObject& object);
    // A report written as JSON Lines, written again as CSV. False, with the reason.
    static bool convert(const QString& jsonLinesPath, const QString& path, QString* error);

private:
    ImportReport(const ImportReport&) = delete;
    ImportReport& operator=(const ImportReport&) = delete;
    void write(const QJsonObject& object);
    // Counts `record` in its source and folder.
    Q_DECL_HIDDEN void count(const MessageRecord& record, const QString& folder);
    // Hands the lines kept to the file when they are many or have waited long enough;
    // all of them with `now`.
    Q_DECL_HIDDEN void flush(bool now = false);
    static QByteArray csvLine(const QJsonObject& object);
    static QByteArray csvHeader();

    QFile mFile;
    std::unique_ptr<LineBuffer> mLines;
    QElapsedTimer mSinceFlush;
    Format mFormat = Format::JsonLines;
    QString mPrefix;
    QString mError;
    Counts mTotal;
    // By first appearance.
    QList<QString> mSourceOrder;
    QHash<QString, Counts> mSources;
    QList<QString> mFolderOrder;
    QHash<QString, Counts> mFolders;
};

} // namespace Ferry
