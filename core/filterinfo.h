// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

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
    qint64 notAttempted = 0;  // messages the source held that were never handed over,
                              // because the store had failed before them
    qint64 errorLines = 0;
    qint64 alerts = 0;
    qint64 bytes = 0;         // bytes of the messages the importer took
    qint64 resumed = 0;       // of those above, handled by the interrupted run a resumed
                              // run continues (counted by their outcome then), not again now
};

// Where a run stands, for a host's progress display, as far as the filter can tell it
// cheaply; the messages done are the tally's.
struct ImportProgress {
    qint64 bytesTotal = -1; // of every mailbox the run reads, when known up front
    qint64 bytesDone = 0;   // of them, read so far
    QString folder;         // the target folder of the message in hand
    int overall = 0;        // the last setOverall()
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
    // Whether the stop flag was set by terminateASAP() (the user's or a host's stop),
    // rather than by a fault of the store alone.
    static bool isStopRequested();
    // Stops the run as the stop flag does, because the store has failed as a whole for
    // `reason` (kept, the first one only); the filters wind down as on a stop, and the
    // run counts as failed, not as stopped by the user.
    void stopForStoreFault(const QString& reason);
    // The reason the run stopped for a fault of the store; empty when it did not.
    QString storeFault() const;

    void setRemoveDupMessage(bool removeDupMessage);
    bool removeDupMessage() const;

    // Whether the walk of a source directory follows a symbolic link that leads out of
    // the directory the user chose (SourceWalk); off by default, when such a link is
    // named in an info line and skipped, so that a tree handed to the user cannot make
    // the run copy other files of the computer into the store.
    void setFollowLinks(bool followLinks);
    bool followLinks() const;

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
    // Where the run stands; reset with the tally.
    const ImportProgress& progress() const;
    ImportProgress& progress();

private:
    Q_DISABLE_COPY(FilterInfo)
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
