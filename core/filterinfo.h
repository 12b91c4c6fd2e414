#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QString>

#include <memory>

class QWidget;

namespace Ferry {

class FilterInfoGui;
class MessageRecordSink;

// What a run did, message by message, as the delivery path counted it (messagedelivery.h),
// and how many error lines and alerts it wrote. A host reads it after import() to
// tell success from failure: a run succeeded when nothing was failed, no error line
// was written and no alert raised.
struct ImportTally {
    qint64 imported = 0;      // messages the importer took
    qint64 duplicates = 0;    // messages skipped as already present
    qint64 empty = 0;         // no message at all (only line ends, a folder's placeholder), named in an info line
    qint64 failed = 0;        // messages named in an error line as not imported
    qint64 failedSources = 0; // files and folders that could not be read at all
    qint64 errorLines = 0;
    qint64 alerts = 0;
    qint64 bytes = 0;         // bytes of the messages the importer took
    qint64 resumed = 0;       // of those above, handled by the interrupted run a resumed
                              // run continues (counted by their outcome then), not again now
};

// The progress relay a filter reports to. Every report is forwarded at once to the
// installed sink, or dropped when there is none.
//
// It also carries the run's remove-duplicates choice and gives access to one stop
// flag shared by the whole process: terminateASAP() through any FilterInfo stops
// every running filter. Constructing a FilterInfo leaves the flag as it is, so that
// a stop asked for while a run was being set up holds; only resetStopFlag() clears
// it, where a run begins (ImportRun does so when it is made).
class FERRY_EXPORT FilterInfo
{
public:
    FilterInfo();
    ~FilterInfo();

    // Deletes the sink installed before (unless it is `gui` itself) and takes
    // ownership of `gui`, which may be null to turn reporting off.
    void setFilterInfoGui(FilterInfoGui* gui);

    void setStatusMessage(const QString& status);
    void setFrom(const QString& from);
    void setTo(const QString& to);
    void setCurrent(const QString& current);
    void setCurrent(int percent);
    void setOverall(int percent);
    void addInfoLogEntry(const QString& log);
    void addErrorLogEntry(const QString& log);
    // Clears the sink's display; neither the stop flag nor the remove-duplicates choice.
    void clear();
    void alert(const QString& message);

    // Sets the process-wide stop flag; uses no state of this object.
    void terminateASAP();
    bool shouldTerminate() const;
    // Clears the process-wide stop flag, for a run about to begin.
    static void resetStopFlag();

    void setRemoveDupMessage(bool removeDupMessage);
    bool removeDupMessage() const;

    // The sink's parent(), or null without a sink.
    QWidget* parentWidget() const;

    // Where the delivery path sends the record of every message (messagerecord.h), as
    // it counts it; not owned, may be null (the default: no records).
    void setRecordSink(MessageRecordSink* sink);
    MessageRecordSink* recordSink() const;
    // The text of the last setFrom(): the source in hand, as the filter names it.
    QString from() const;

    // The counts of the run; all zero at construction and after resetTally().
    const ImportTally& tally() const;
    ImportTally& tally();
    void resetTally();

private:
    Q_DISABLE_COPY(FilterInfo)
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
