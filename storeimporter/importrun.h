// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/StoreImporter/ferrycellar_export.h>

#include <Ferry/Core/filterinfo.h>
#include <Ferry/StoreImporter/storesession.h>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Ferry {

class Filter;
class FilterInfoGui;
class MessageRecordSink;

// One import into a mail store, as every host performs it. A host keeps only what is
// its own: the dialogs a filter opens (installed around run()), how it chooses the
// filter and its sources, and how it shows the run (the sink) and its result.
//
// The run owns the store session, the progress relay and the importer. In order it
// checks the sources against the store, opens the store, waits for any other import
// into it to end, finds or makes the folder to import into, wires the filter (the
// importer first, then the relay), calls the filter's import() between the start and
// the end of the store's write-back, and sums up what the store took.
//
// What every host's run needs belongs here, never in a host.
//
// Stopping: making an ImportRun clears the process-wide stop flag (FilterInfo), and
// from then on a stop asked for at any moment holds: while the run waits for the
// store, while it sets up, or during import(). A stop asked for before import()
// ends the run without calling it.
class FERRYCELLAR_EXPORT ImportRun
{
public:
    struct Options {
        QString store;           // the store's root; empty for StoreSession::defaultStorePath()
        QStringList sources;     // what the host will give the filter, checked against the store
        QString into;            // a folder below the root ("a/b"), made where missing; empty: the root
        bool removeDuplicates = false;
        // Follow symbolic links of a source directory that lead out of it
        // (FilterInfo::setFollowLinks); by default they are named and skipped.
        bool followLinks = false;
        // With removeDuplicates: a duplicate is a message of the same bytes as one the
        // folder holds, not one of the same Message-ID.
        bool contentDuplicates = false;
        // Where to write the run's report (importreport.h); none when empty.
        QString report;
        // Walks the source and reports what an import would do, writing nothing to the
        // store: no folder, no message, no lock file, no journal.
        bool dryRun = false;
        // Continues the interrupted run of this same import (filter, sources, folder,
        // duplicate rule) from where it stopped; fails when there is none.
        bool resume = false;
        // Drops the journal of an interrupted run of this same import and starts anew.
        bool restart = false;
        // The filter's id (FilterRegistry), which with the sources names the import in
        // its journal.
        QString filterId;
        // An IMAP server instead of the store of `store`; its folder, if any, comes
        // before `into`.
        std::optional<Cellar::ImapSettings> imap;
        // The store's layout (StoreSession::layoutNames()); empty: as the store has it.
        QString layout;
        // The filter's own options by name (FilterOptions), set on the filter before
        // its import().
        QMap<QString, QString> filterOptions;
    };

    // An import into the store that did not finish, and can be resumed.
    struct InterruptedRun {
        QString filterId;
        QStringList sources;
        QString into;
        bool removeDuplicates = false;
        bool contentDuplicates = false;
        QDateTime started;
        qint64 messages = 0; // handled before it ended
    };

    // Why a run did not get to import().
    enum class Failure {
        None,
        Source, // a source is the store, lies inside it or holds it; the store is untouched
        Store,  // the store could not be opened or locked, or the folder of `into` not
                // made, or the report or journal could not be made
        Journal, // an interrupted run of the same import waits (resume or restart it),
                 // there is none to resume, or a source changed since it
        Option, // the filter does not take an option, or not its value; the store is untouched
    };
    // Which step of the set-up a Store or Journal failure happened at, so that a host
    // can tell a locked store from one it cannot open.
    enum class Step {
        None,
        Open,    // the store could not be opened or made
        Lock,    // another run's lock could not be waited for or taken
        Journal, // the journal: an interrupted run waits, none to resume, or it could not be made
        Folder,  // the folder of `into` could not be made
        Report,  // the report could not be made
    };

    // How a host tells the end of a run (a command line maps it to its exit status).
    enum class Status {
        Succeeded, // every message imported or skipped as a duplicate
        Failed,    // it could not start, or a message or a source failed, an error line
                   // was written or an alert raised
        Stopped,   // a stop was asked for (a fault of the store is a failure)
    };

    // A store that settles messages later (a server, Cellar::Backend::settlesLater()):
    // a message it took in and then could not store is counted as failed after all,
    // named in an error line "Could not import %1 (%2)", and no longer as imported; its
    // record in the report and the journal waits for the store's word. A store that can
    // take nothing more (its server gone for good) stops the run, which then failed
    // rather than stopped (Result::storeFailure).

    struct Result {
        Failure failure = Failure::None;
        QString reason;        // why, when failure is not None; plain text
        Step step = Step::None; // for a Store or Journal failure: where it happened
        bool started = false;  // the filter's import() was called
        bool stopped = false;  // a stop was asked for, at whatever point
        QString storeFailure;  // why the store stopped the run, when it did
        QString store;         // the store's root, resolved
        ImportTally tally;     // what the filter and the importer counted
        StoreSession::Totals totals; // what the store took
        QStringList howToOpen; // how other mail programs read the store (StoreSession::howToOpen)
        QString storeFault;    // why the store failed as a whole, and the run stopped there
        // The directory the filter walked held no message at all (a warning line says
        // so): a failure, as nothing was found to import.
        bool nothingFound = false;
        bool dryRun = false;   // nothing was written to the store
        bool resumed = false;  // it continued an interrupted run
        // Its journal stays in the store: it was stopped, or the store refused messages
        // (a full disk), and Options::resume goes on from here.
        bool resumable = false;
        // Other imports into the store that did not finish (for a Journal failure: the
        // one that waits).
        QList<InterruptedRun> interrupted;
        // Why the report could not be written in full; empty when it was (or none was asked).
        QString reportError;
        Status status() const;
    };

    // Clears the stop flag; touches no file.
    explicit ImportRun(const Options& options);
    ~ImportRun();

    // Called once when another import holds the store and this run waits for it.
    void setWaitingHandler(std::function<void()> waiting);
    // Called just before the filter's import().
    void setStartingHandler(std::function<void()> starting);
    // Also gives the record of every message and every unreadable source to `observer`
    // (not owned; it must outlive run()), after the journal and the report have it.
    void setRecordObserver(MessageRecordSink* observer);

    // The store of the run; usable for checkSource() at once, open once run() got past
    // opening it.
    const StoreSession& session() const;
    // The counts so far; they grow while import() runs.
    const ImportTally& tally() const;

    // Where a run stands, for a host's progress display.
    struct Progress {
        qint64 messages = 0;     // handed over so far, whatever became of them
        qint64 bytesDone = 0;    // of the mailboxes the run reads, where the filter
        qint64 bytesTotal = -1;  // adds them up first (-1: not known)
        int percent = 0;         // the overall figure; 100 only once the run has ended
        double perSecond = 0;    // messages a second since the filter began
        qint64 secondsLeft = -1; // -1 until it can be told (a few seconds in)
        QString source;          // the source in hand
        QString folder;          // the target folder of the message in hand
        // The figures as one line: "12345 messages, 1.2 GB of 2.9 GB, 850 a second,
        // 1:34 left"; what is not known is left out.
        QString text() const;
    };
    // Where the run stands now; all zero before the filter's import() is called.
    Progress progress() const;

    // Asks the run to stop after the message in hand; returns at once. Stops every
    // other run of the process too (the flag is one).
    void requestStop();
    // (A run stopped by a fault of its store was not asked to.)
    bool isStopRequested() const;

    // Performs the run, once. `sink` (may be null) receives everything the filter and
    // the importer report and belongs to the run from now on, whatever the outcome;
    // a host may keep its address while the run lives. `filter` is not owned; it is
    // wired for the run and unwired before run() returns, so it may outlive the run.
    Result run(Filter* filter, FilterInfoGui* sink);

private:
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    class FERRYCELLAR_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
