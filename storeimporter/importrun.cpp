// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "importrun.h"

#include "ferrycellar_debug.h"

#include "backend.h"
#include "registry.h"
#include "filter.h"
#include "filterimportercellar.h"
#include "filterinfogui.h"
#include "filteroptions.h"
#include "importreport.h"
#include "messagerecord.h"
#include "recordtext_p.h"
#include "runjournal_p.h"

#include <tarni18n.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

#include <deque>

namespace Ferry {

namespace {

// The word is part of the key by which setUpJournal() recognises an interrupted run, and
// interruptedOf() translates it back. Changing a spelling would keep journals already written from
// matching. While duplicates are kept, contentDuplicates makes no difference to the key: either
// value gives "none".
QString duplicatesName(const ImportRun::Options& o)
{
    if (!o.removeDuplicates) {
        return QStringLiteral("none");
    }
    return o.contentDuplicates ? QStringLiteral("content") : QStringLiteral("message-id");
}

// Undoes duplicatesName(): "none" gives false and false, "message-id" gives true and false,
// "content" gives true and true.
ImportRun::InterruptedRun interruptedOf(const RunJournal::Found& found)
{
    ImportRun::InterruptedRun run;
    run.filterId = found.key.filter;
    run.sources = found.key.sources;
    run.into = found.key.into;
    run.removeDuplicates = found.key.duplicates != QLatin1String("none");
    run.contentDuplicates = found.key.duplicates == QLatin1String("content");
    run.started = found.started;
    run.messages = found.messages;
    return run;
}

} // namespace

// Where the delivery path's records go during a run: the journal first (it must hold a
// stored message before anything else happens), then the report.
class RunLedger : public MessageRecordSink
{
public:
    RunLedger(FilterInfo* info, FilterImporterCellar* importer)
        : mInfo(info)
        , mImporter(importer)
    {
    }

    void sourceOpened(const QString& path, const QFile& file) override
    {
        if (journal) {
            journal->sourceOpened(path, file);
        }
    }

    // Answers what the interrupted run did with the message at this place. Just the records that
    // claim a stored message under a known name are checked against the store; duplicates,
    // failures and imports without a name are passed on as the journal has them.
    EarlierMessage earlier(const MessagePlace& place) override
    {
        if (!resumed) {
            return EarlierMessage();
        }
        EarlierMessage earlier = resumed->earlier(place);
        if (earlier.state == EarlierMessage::State::Done && earlier.record.outcome == MessageRecord::Outcome::Imported
            && !earlier.record.storedAs.isEmpty() && !stillStored(earlier.record)) {
            // The store lost it since (a crash before its write-back, a user who removed
            // it): imported again.
            mInfo->addInfoLogEntry(i18n("%1 of the interrupted import is no longer in the store and is imported again.",
                                        earlier.record.storedAs));
            // The state alone is taken back, which makes the message count as one the journal does
            // not know.
            earlier.state = EarlierMessage::State::Unknown;
        }
        return earlier;
    }

    // Goes to the journal at once, past the queue that message() uses, even while earlier records
    // still wait for the store's word.
    void storing(const MessageRecord& record) override
    {
        if (journal) {
            journal->storing(record);
        }
    }

    void message(const MessageRecord& record) override
    {
        // A message a store took in without storing it yet (Cellar::Backend::Receipt)
        // is written down when the store has answered for it, and so is every record
        // after it, in the order of the walk.
        const quint64 ticket = record.outcome == MessageRecord::Outcome::Imported
                                   ? Cellar::Backend::pendingTicket(record.storedAs)
                                   : 0;
        // Every record goes through the queue, also one that waits for nothing; with nothing
        // before it, flush() writes it straight away. With tickets 7, 0 and 0 in the queue, none
        // of the three is written until 7 is settled, and then all are, in that order.
        mWaiting.push_back(Waiting{record, ticket});
        flush();
    }

    // The store's word on a message it took in: the record waiting for it is completed
    // (or turned into a failure) and written down.
    void settled(const Cellar::Backend::Receipt& receipt, const QString& errorLine)
    {
        // The store may answer in another order than it was given the messages, so the whole queue
        // is searched. A record settled in the middle is completed where it stands and written
        // once those before it are done.
        for (Waiting& w : mWaiting) {
            if (w.ticket != receipt.ticket) {
                continue;
            }
            w.ticket = 0;
            if (receipt.stored) {
                // The name given at the handover was a pending one and must not stay in the
                // record. Validity 5 and uid 42 give "5:42"; without a validity the name is
                // emptied, and earlier() will then not ask the store about this message in a
                // resumed run.
                w.record.storedAs = receipt.uidValidity != 0
                                        ? QStringLiteral("%1:%2").arg(receipt.uidValidity).arg(receipt.uid)
                                        : QString();
            } else {
                w.record.outcome = MessageRecord::Outcome::Failed;
                w.record.reason = errorLine;
                // Marks the failure as the store's and not the message's. flush() counts these,
                // and run() keeps the journal for a resume when there is at least one.
                w.record.storeFailure = true;
                w.record.storedAs.clear();
            }
            break;
        }
        flush();
    }

    // Does not wait in the queue, so in the report it can stand before messages that were found
    // earlier but are not settled yet.
    void sourceFailed(const QString& source, const QString& reason) override
    {
        if (report) {
            report->sourceFailed(source, reason);
        }
        if (observer) {
            observer->sourceFailed(source, reason);
        }
    }

    RunJournal* journal = nullptr; // written to
    RunJournal* resumed = nullptr; // read from (the same one, unless a dry run)
    ImportReport* report = nullptr;
    MessageRecordSink* observer = nullptr; // the host's
    qint64 storeFailures = 0;

private:
    struct Waiting {
        MessageRecord record;
        quint64 ticket = 0; // the store's word still awaited, when not 0
    };

    // Writes records from the front and stops at the first that still has a ticket, which keeps
    // the order of the walk. Each goes to the journal before the report and the host's observer,
    // because a resume depends on the journal.
    void flush()
    {
        while (!mWaiting.empty() && mWaiting.front().ticket == 0) {
            const MessageRecord record = std::move(mWaiting.front().record);
            mWaiting.pop_front();
            if (record.storeFailure) {
                ++storeFailures;
            }
            if (journal) {
                // One text for both.
                const RecordText text(record);
                journal->message(record, text);
                if (report) {
                    report->message(record, text);
                }
            } else if (report) {
                // Without a journal, as in a dry run, there is no text to share, and the report
                // makes what its format needs.
                report->message(record);
            }
            if (observer) {
                observer->message(record);
            }
        }
    }

    // False needs a plain answer from the store that the message is gone. No store, no folder or a
    // failed query count as still stored, so that doubt does not lead to a second copy. The folder
    // is looked up below the importer's root, so setUp() must have set that before the filter
    // asks.
    bool stillStored(const MessageRecord& record)
    {
        const std::shared_ptr<Cellar::Backend> store = Cellar::backend();
        const Cellar::Collection folder = mImporter->folderForPath(record.folder);
        bool contains = true;
        QString error;
        return !store || !folder.isValid() || !store->containsItem(folder, record.storedAs, &contains, &error)
            || contains;
    }

    FilterInfo* const mInfo;
    FilterImporterCellar* const mImporter;
    std::deque<Waiting> mWaiting;
};

class ImportRun::Private
{
public:
    // With IMAP options the account is the store, and the path and layout are not used; otherwise
    // an empty path means the default store. The importer takes the address of info, and the
    // ledger those of both, so the members have to stay declared in this order: they are built
    // from first to last and destroyed in reverse.
    explicit Private(const Options& o)
        : options(o)
        , sessionOwned(o.imap ? std::make_unique<StoreSession>(*o.imap, modeOf(o))
                              : std::make_unique<StoreSession>(o.store.isEmpty() ? StoreSession::defaultStorePath()
                                                                                 : o.store,
                                                               QStringLiteral("maildir"), modeOf(o), o.layout))
        , session(*sessionOwned)
        , importer(&info)
        , ledger(&info, &importer)
    {
    }

    // Static because the initialiser list above calls it while the object is still being built.
    static StoreSession::Mode modeOf(const Options& o)
    {
        return o.dryRun ? StoreSession::Mode::DryRun : StoreSession::Mode::Import;
    }

    // The store's late word on a message it had taken in.
    void received(const Cellar::Backend::Receipt& receipt);

    // After import(): a directory walked that gave no message at all, and no line
    // that said why, is named in a warning (a mailbox file the user chose that holds
    // nothing is no such case: the walk of files sets no mail directory).
    void checkSomethingFound(Filter* filter, Result* result);
    // Everything up to the filter's import(): false, with the result filled in, when the
    // run ends before it.
    bool setUp(Result* result);
    // The journals of the store: resumes, restarts or refuses as the options say.
    bool setUpJournal(Result* result);

    const Options options;
    const std::unique_ptr<StoreSession> sessionOwned;
    StoreSession& session;
    // The relay before the importer, which keeps its address; both outlive the filter's
    // use of them, which ends in run().
    FilterInfo info;
    FilterImporterCellar importer;
    RunJournal journal;
    std::unique_ptr<ImportReport> report;
    RunLedger ledger;
    std::function<void()> waiting;
    std::function<void()> starting;
    bool ran = false;
    // The error of the first fatal receipt, set in received(). It is kept apart from the fault
    // that info reports, and run() copies both into the result.
    QString storeFailure;
    QElapsedTimer sinceImport; // started when the filter's import() is called
};

// Corrects what was counted when the store took the message in. With 10 imported and none failed,
// one refusal makes it 9 and 1, and the message's size comes off the bytes, so the number of
// messages handled stays the same. A receipt with ticket 0 belongs to no waiting record; its fatal
// mark is all that is looked at.
void ImportRun::Private::received(const Cellar::Backend::Receipt& receipt)
{
    if (!receipt.stored && receipt.ticket != 0) {
        ImportTally& tally = info.tally();
        --tally.imported;
        tally.bytes -= receipt.size;
        ++tally.failed;
        const QString line = i18n("Could not import %1", i18nc("a message, and why it failed", "%1 (%2)",
                                                              receipt.label, receipt.error));
        info.addErrorLogEntry(line);
        ledger.settled(receipt, line);
    } else if (receipt.ticket != 0) {
        ledger.settled(receipt, QString());
    }
    // Later fatal receipts do not replace the first error. Ending the filter goes through the same
    // flag as a stop by the user, which is why status() looks at storeFailure before it looks at
    // stopped.
    if (receipt.fatal && storeFailure.isEmpty()) {
        storeFailure = receipt.error;
        info.terminateASAP();
    }
}

// Splits the journals found into those of this very import and the rest, which are merely listed
// in the result. Then it resumes, refuses, or starts a new journal. setUp() calls it once the
// store is open and the import lock is held.
bool ImportRun::Private::setUpJournal(Result* result)
{
    const std::shared_ptr<Cellar::Backend> store = session.backend();
    QString error;
    // Asks for the directory without having it made, so that a dry run or a refused run does not
    // leave one behind. The call with true further down is reached when a journal is about to be
    // written.
    const QString state = store->stateDirectory(false, &error);
    const RunJournal::Key key{options.filterId, options.sources, options.into, duplicatesName(options)};
    QList<RunJournal::Found> same;
    for (const RunJournal::Found& found : RunJournal::find(state)) {
        // The key must agree in filter, sources, target and duplicate rule. A run that names no
        // sources matches nothing, since two such runs cannot be told to be the same import.
        if (found.key == key && !key.sources.isEmpty()) {
            same.append(found);
        } else {
            result->interrupted.append(interruptedOf(found));
        }
    }
    const auto fail = [result](const QString& reason) {
        result->failure = Failure::Journal;
        result->reason = reason;
        result->step = Step::Journal;
        return false;
    };
    if (options.resume) {
        if (same.isEmpty()) {
            return fail(i18n("There is no interrupted import of %1 into %2 to resume.",
                             options.sources.join(QStringLiteral(", ")), session.rootPath()));
        }
        if (!journal.resume(same.last().path, options.dryRun, &error)) {
            return fail(error);
        }
        result->resumed = true;
        // In a dry run the journal is read for what was done before, but ledger.journal stays
        // null, so nothing is added to it.
        ledger.resumed = &journal;
        if (!options.dryRun) {
            ledger.journal = &journal;
        }
        return true;
    }
    // Neither choice is made for the caller, because a plain new start could import the same
    // messages twice. The test comes before the one for a dry run, so a dry run is refused as
    // well.
    if (!same.isEmpty() && !options.restart) {
        for (const RunJournal::Found& found : std::as_const(same)) {
            // Puts this import's own journals ahead of the others, the last one foremost: with A
            // and B of the same key and X of another, the list becomes B, A, X.
            result->interrupted.prepend(interruptedOf(found));
        }
        return fail(i18n("An import of %1 into %2 was interrupted after %3 messages: resume it, or restart it "
                         "from the beginning.",
                         options.sources.join(QStringLiteral(", ")), session.rootPath(), same.last().messages));
    }
    // A dry run that was told to restart leaves here, before the old journals are removed.
    if (options.dryRun) {
        return true;
    }
    // The old journals go before the new one is made, so that a later resume finds the new run and
    // not one that was given up.
    for (const RunJournal::Found& found : std::as_const(same)) {
        QFile::remove(found.path);
    }
    const QString made = store->stateDirectory(true, &error);
    if (made.isEmpty() || !journal.create(made, key, &error)) {
        result->failure = Failure::Store;
        result->reason = i18n("Cannot keep the import's journal: %1", error);
        result->step = Step::Journal;
        return false;
    }
    ledger.journal = &journal;
    return true;
}

// Goes from what needs least to what needs most: the sources are checked before the store is
// opened, the lock needs an open store, and the journals are handled under the lock. Root folder,
// duplicate rule and record sink are in place before run() hands the importer to the filter.
bool ImportRun::Private::setUp(Result* result)
{
    const auto fail = [result](Failure failure, const QString& reason, Step step = Step::None) {
        result->failure = failure;
        result->reason = reason;
        result->step = step;
        return false;
    };
    QString error;
    for (const QString& source : options.sources) {
        if (!session.checkSource(source, &error)) {
            return fail(Failure::Source, error);
        }
    }
    if (!session.open(&error)) {
        return fail(Failure::Store, error, Step::Open);
    }
    if (!session.lockForImport([this] { return info.shouldTerminate(); }, waiting, &error)) {
        // A stop while waiting for the lock returns false but sets no failure, so run() still goes
        // through its closing steps and the status becomes Stopped, not Failed.
        return info.shouldTerminate() ? false : fail(Failure::Store, error, Step::Lock);
    }
    if (!setUpJournal(result)) {
        return false;
    }
    Cellar::Collection root = session.rootCollection();
    QString into = options.into;
    if (options.imap && !options.imap->folder.isEmpty()) {
        // The account's folder comes in front of the one asked for: "Mail" and "2020" give
        // "Mail/2020". If just one of them is set, it is used alone.
        into = into.isEmpty() ? options.imap->folder : options.imap->folder + QLatin1Char('/') + into;
    }
    if (!into.isEmpty()) {
        root = session.folder(into, &error);
        if (!root.isValid()) {
            return fail(Failure::Store, error, Step::Folder);
        }
    }
    if (!options.report.isEmpty()) {
        report = std::make_unique<ImportReport>();
        if (!report->open(options.report, &error)) {
            return fail(Failure::Store, i18n("Cannot write the report: %1", error), Step::Report);
        }
        report->setFolderPrefix(options.into);
        ledger.report = report.get();
    }
    importer.setRootCollection(root);
    importer.setDuplicateRule(options.contentDuplicates ? FilterImporterCellar::DuplicateRule::Content
                                                        : FilterImporterCellar::DuplicateRule::MessageId);
    // The digests are for the report's sha256 field, so a run without a report does not ask for
    // them here.
    importer.setDigests(report != nullptr);
    info.setRemoveDupMessage(options.removeDuplicates);
    info.setFollowLinks(options.followLinks);
    // run() takes the ledger out again before it closes the journal and the report.
    info.setRecordSink(&ledger);
    return true;
}

void ImportRun::Private::checkSomethingFound(Filter* filter, Result* result)
{
    const ImportTally& t = info.tally();
    const bool anything = t.imported + t.duplicates + t.empty + t.failed + t.notAttempted > 0;
    // Any of these has already told the user why nothing came in, so a second explanation is left
    // out.
    const bool said = t.failedSources > 0 || t.errorLines > 0 || t.alerts > 0;
    if (anything || said || info.shouldTerminate() || filter->mailDir().isEmpty()) {
        return;
    }
    // The line below is worded as a warning, but this mark makes status() return Failed, so a
    // script does not take an empty import for a success.
    result->nothingFound = true;
    info.addInfoLogEntry(
        i18n("<b>Warning:</b> No message was found in %1, so nothing was imported.", filter->mailDir()));
}

// The order of the tests matters. A fatal store error also sets the stop flag, so it is looked at
// first, or it would pass for a stop by the user. After that, stopped outranks the rest: a run
// ended by the user after two failed messages is Stopped.
ImportRun::Status ImportRun::Result::status() const
{
    if (!storeFailure.isEmpty() || !storeFault.isEmpty() || nothingFound) {
        return Status::Failed;
    }
    if (stopped) {
        return Status::Stopped;
    }
    // Every error line stands for something not imported: a run that wrote one failed.
    const bool failedAny = failure != Failure::None || !started || tally.failed > 0 || tally.failedSources > 0
                           || tally.errorLines > 0 || tally.alerts > 0 || !reportError.isEmpty();
    return failedAny ? Status::Failed : Status::Succeeded;
}

// The stop flag is static and so shared by every run in the process. It is cleared here and not in
// run(), so that a requestStop() between the two still counts. For the same reason, no new
// ImportRun should be made while another is at work, as that would clear the other's stop.
ImportRun::ImportRun(const Options& options)
    : d(std::make_unique<Private>(options))
{
    FilterInfo::resetStopFlag();
}

ImportRun::~ImportRun() = default;

// Has to be set before run(), which passes it on for the wait for the import lock. The starting
// handler is called later, right before the filter's import(), and not at all when setting up
// failed.
void ImportRun::setWaitingHandler(std::function<void()> waiting)
{
    d->waiting = std::move(waiting);
}

void ImportRun::setStartingHandler(std::function<void()> starting)
{
    d->starting = std::move(starting);
}

// The pointer is kept as it is and not owned, so the observer must live until run() has returned.
void ImportRun::setRecordObserver(MessageRecordSink* observer)
{
    d->ledger.observer = observer;
}

const StoreSession& ImportRun::session() const
{
    return d->session;
}

const ImportTally& ImportRun::tally() const
{
    return d->info.tally();
}

// Sets the flag and returns at once; the run ends when the code at work next looks at it.
void ImportRun::requestStop()
{
    d->info.terminateASAP();
}

bool ImportRun::isStopRequested() const
{
    return FilterInfo::isStopRequested();
}

ImportRun::Progress ImportRun::progress() const
{
    Progress p;
    const ImportTally& t = d->info.tally();
    const ImportProgress& where = d->info.progress();
    // Messages not attempted are left out, since the store had failed before their turn and
    // counting them would raise the rate.
    p.messages = t.imported + t.duplicates + t.empty + t.failed;
    p.bytesDone = where.bytesDone;
    p.bytesTotal = where.bytesTotal;
    p.percent = where.overall;
    p.source = d->info.from();
    p.folder = where.folder;
    // The clock is not valid until import() is about to be called. Until then elapsed is 0, and
    // the rate and the time left keep their defaults.
    const qint64 elapsed = d->sinceImport.isValid() ? d->sinceImport.elapsed() : 0;
    if (elapsed > 0) {
        p.perSecond = double(p.messages) * 1000.0 / double(elapsed);
    }
    // The share done: by bytes where the filter counted them, else the overall figure.
    const double share = p.bytesTotal > 0 ? double(p.bytesDone) / double(p.bytesTotal) : p.percent / 100.0;
    constexpr qint64 Settled = 1000; // ms before an estimate means anything
    // Very small shares would give wild estimates, and from 1.0 on there is nothing sensible left
    // to work out. With 250 of 1000 bytes done after 10 seconds, the share is 0.25 and the time
    // left 10 * 0.75 / 0.25 = 30 seconds.
    if (elapsed >= Settled && share > 0.001 && share < 1.0) {
        p.secondsLeft = qint64(double(elapsed) * (1.0 - share) / share / 1000.0);
    }
    return p;
}

QString ImportRun::Progress::text() const
{
    const QLocale locale;
    QStringList parts{i18np("1 message", "%1 messages", messages)};
    if (bytesTotal > 0) {
        parts << i18n("%1 of %2", locale.formattedDataSize(bytesDone), locale.formattedDataSize(bytesTotal));
    }
    if (perSecond > 0) {
        // One decimal below ten, where whole numbers would be too coarse: 3.2 a second, but 250 a
        // second.
        parts << i18n("%1 a second", locale.toString(perSecond, 'f', perSecond < 10 ? 1 : 0));
    }
    if (secondsLeft >= 0) {
        // 3725 seconds become 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as 1:02:05; 125
        // seconds are shown as 2:05. The leading figure is not padded.
        const qint64 h = secondsLeft / 3600;
        const qint64 m = secondsLeft / 60 % 60;
        const qint64 sec = secondsLeft % 60;
        const QString left = h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'))
                                   : QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QLatin1Char('0'));
        parts << i18n("%1 left", left);
    }
    return parts.join(QStringLiteral(", "));
}

// Makes the run in order: filter options, setting up, import(), then the closing steps. A failed
// setup or an early stop skips import() but still reaches the closing steps, each of which tests
// for itself whether it applies.
ImportRun::Result ImportRun::run(Filter* filter, FilterInfoGui* sink)
{
    d->info.setFilterInfoGui(sink);
    Result result;
    result.store = d->session.rootPath();
    result.dryRun = d->options.dryRun;
    if (d->ran || !filter) {
        result.failure = Failure::Store;
        result.reason = d->ran ? i18n("An import run is made once.") : i18n("No filter to run.");
        return result;
    }
    d->ran = true;
    const std::shared_ptr<Cellar::Backend> store = d->session.backend();
    if (store) {
        // The handlers refer to this object while the backend is shared and may live longer, so
        // they are taken out again near the end of the run.
        store->setReceiptHandler([this](const Cellar::Backend::Receipt& receipt) { d->received(receipt); });
        store->setNoticeHandler([this](const QString& line) { d->info.addInfoLogEntry(line); });
    }

    // Options are set before anything is opened, so a refused one ends the run with the store
    // untouched. A filter that does not implement FilterOptions refuses the first option given.
    if (!d->options.filterOptions.isEmpty()) {
        auto* configurable = dynamic_cast<FilterOptions*>(filter);
        for (auto it = d->options.filterOptions.cbegin(); it != d->options.filterOptions.cend(); ++it) {
            QString error;
            if (!configurable) {
                error = i18n("The filter takes no options.");
            }
            if (!configurable || !configurable->setOption(it.key(), it.value(), &error)) {
                result.failure = Failure::Option;
                result.reason = error;
                return result;
            }
        }
    }
    if (d->setUp(&result) && !d->info.shouldTerminate()) {
        filter->setFilterImporter(&d->importer);
        filter->setFilterInfo(&d->info);
        if (d->starting) {
            d->starting();
        }
        result.started = true;
        d->session.beginRun();
        // Started here so that the wait for the lock does not lower the rate that progress()
        // shows.
        d->sinceImport.start();
        filter->import();
        d->checkSomethingFound(filter, &result);
        // The filter belongs to the caller and may outlive this run, so the pointers to members of
        // this object are taken back.
        filter->setFilterImporter(nullptr);
        filter->setFilterInfo(nullptr);
    }
    if (store && store->settlesLater() && d->session.isOpen() && result.failure == Failure::None) {
        // The store's word on every message it still holds back, before the journal and
        // the report are closed.
        QString error;
        // During sync() the late receipts still come in through received(), which can change the
        // tally and complete waiting records. If a fatal receipt has already named the store's
        // error, the failed sync is not logged a second time.
        if (!store->sync(&error) && d->storeFailure.isEmpty()) {
            d->info.addErrorLogEntry(error);
        }
    }
    d->info.setRecordSink(nullptr);
    result.stopped = FilterInfo::isStopRequested();
    result.storeFault = d->info.storeFault();
    if (d->session.isOpen() && result.failure == Failure::None) {
        // A run that ends short of its end keeps its journal for a resume: stopped, or
        // refused by the store (a full disk), whose messages a later run can still store.
        result.resumable = !d->options.dryRun && result.started
            && (result.stopped || d->ledger.storeFailures > 0);
        // After a fault of the store, a journal or a sync that fails is that fault
        // again, named once already.
        const auto report = [this](const QString& error) {
            if (d->info.storeFault().isEmpty()) {
                d->info.addErrorLogEntry(error);
            } else {
                qCWarning(FERRYCELLAR_LOG).noquote() << error;
            }
        };
        QString error;
        // The first argument is true when nothing is left to resume and the journal has served its
        // purpose.
        if (!d->journal.finish(!result.resumable, &error)) {
            report(error);
            // A journal that could not be closed properly is not offered for a resume.
            result.resumable = false;
        }
        // Also after a stop before import(): what setting up made (the store, the
        // folder of `into`) is made durable as well.
        if (!d->session.endRun(&error) && d->storeFailure.isEmpty()) {
            report(error);
        }
        result.totals = d->session.totals();
        result.howToOpen = d->session.howToOpen();
    }
    if (store) {
        store->setReceiptHandler(nullptr);
        store->setNoticeHandler(nullptr);
    }
    result.storeFailure = d->storeFailure;
    // Copied this late because receipts during sync() may have moved messages from imported to
    // failed, and errors in closing the journal add lines that status() counts.
    result.tally = d->info.tally();
    if (d->report) {
        ImportReport::RunEnd end;
        end.failedSources = result.tally.failedSources;
        end.dryRun = result.dryRun;
        end.resumable = result.resumable;
        // The status is worked out before the report is finished, so the report cannot tell of its
        // own failure. If finish() fails below, reportError turns the status the caller sees into
        // Failed.
        switch (result.status()) {
        case Status::Succeeded:
            end.status = QStringLiteral("succeeded");
            break;
        case Status::Stopped:
            end.status = QStringLiteral("stopped");
            break;
        case Status::Failed:
            end.status = QStringLiteral("failed");
            break;
        }
        QString error;
        if (!d->report->finish(end, &error)) {
            result.reportError = error;
        }
    }
    return result;
}

} // namespace Ferry
