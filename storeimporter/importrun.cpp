#include "importrun.h"

#include "backend.h"
#include "registry.h"
#include "filter.h"
#include "filterimportercellar.h"
#include "filterinfogui.h"
#include "filteroptions.h"
#include "importreport.h"
#include "messagerecord.h"
#include "runjournal_p.h"

#include <tarni18n.h>

#include <QFile>

#include <deque>

namespace Ferry {

namespace {

QString duplicatesName(const ImportRun::Options& o)
{
    if (!o.removeDuplicates) {
        return QStringLiteral("none");
    }
    return o.contentDuplicates ? QStringLiteral("content") : QStringLiteral("message-id");
}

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
            earlier.state = EarlierMessage::State::Unknown;
        }
        return earlier;
    }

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
        mWaiting.push_back(Waiting{record, ticket});
        flush();
    }

    // The store's word on a message it took in: the record waiting for it is completed
    // (or turned into a failure) and written down.
    void settled(const Cellar::Backend::Receipt& receipt, const QString& errorLine)
    {
        for (Waiting& w : mWaiting) {
            if (w.ticket != receipt.ticket) {
                continue;
            }
            w.ticket = 0;
            if (receipt.stored) {
                w.record.storedAs = receipt.uidValidity != 0
                                        ? QStringLiteral("%1:%2").arg(receipt.uidValidity).arg(receipt.uid)
                                        : QString();
            } else {
                w.record.outcome = MessageRecord::Outcome::Failed;
                w.record.reason = errorLine;
                w.record.storeFailure = true;
                w.record.storedAs.clear();
            }
            break;
        }
        flush();
    }

    void sourceFailed(const QString& source, const QString& reason) override
    {
        if (report) {
            report->sourceFailed(source, reason);
        }
    }

    RunJournal* journal = nullptr; // written to
    RunJournal* resumed = nullptr; // read from (the same one, unless a dry run)
    ImportReport* report = nullptr;
    qint64 storeFailures = 0;

private:
    struct Waiting {
        MessageRecord record;
        quint64 ticket = 0; // the store's word still awaited, when not 0
    };

    void flush()
    {
        while (!mWaiting.empty() && mWaiting.front().ticket == 0) {
            const MessageRecord record = std::move(mWaiting.front().record);
            mWaiting.pop_front();
            if (record.storeFailure) {
                ++storeFailures;
            }
            if (journal) {
                journal->message(record);
            }
            if (report) {
                report->message(record);
            }
        }
    }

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
    explicit Private(const Options& o)
        : options(o)
        , sessionOwned(o.imap ? std::make_unique<StoreSession>(*o.imap, modeOf(o))
                              : std::make_unique<StoreSession>(o.store.isEmpty() ? StoreSession::defaultStorePath()
                                                                                 : o.store,
                                                               QStringLiteral("maildir"), modeOf(o)))
        , session(*sessionOwned)
        , importer(&info)
        , ledger(&info, &importer)
    {
    }

    static StoreSession::Mode modeOf(const Options& o)
    {
        return o.dryRun ? StoreSession::Mode::DryRun : StoreSession::Mode::Import;
    }

    // The store's late word on a message it had taken in.
    void received(const Cellar::Backend::Receipt& receipt);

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
    QString storeFailure;
};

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
    if (receipt.fatal && storeFailure.isEmpty()) {
        storeFailure = receipt.error;
        info.terminateASAP();
    }
}

bool ImportRun::Private::setUpJournal(Result* result)
{
    const std::shared_ptr<Cellar::Backend> store = session.backend();
    QString error;
    const QString state = store->stateDirectory(false, &error);
    const RunJournal::Key key{options.filterId, options.sources, options.into, duplicatesName(options)};
    QList<RunJournal::Found> same;
    for (const RunJournal::Found& found : RunJournal::find(state)) {
        if (found.key == key && !key.sources.isEmpty()) {
            same.append(found);
        } else {
            result->interrupted.append(interruptedOf(found));
        }
    }
    const auto fail = [result](const QString& reason) {
        result->failure = Failure::Journal;
        result->reason = reason;
        return false;
    };
    if (options.resume) {
        if (same.isEmpty()) {
            return fail(QStringLiteral("There is no interrupted import of %1 into %2 to resume.")
                            .arg(options.sources.join(QStringLiteral(", ")), session.rootPath()));
        }
        if (!journal.resume(same.last().path, options.dryRun, &error)) {
            return fail(error);
        }
        result->resumed = true;
        ledger.resumed = &journal;
        if (!options.dryRun) {
            ledger.journal = &journal;
        }
        return true;
    }
    if (!same.isEmpty() && !options.restart) {
        for (const RunJournal::Found& found : std::as_const(same)) {
            result->interrupted.prepend(interruptedOf(found));
        }
        return fail(QStringLiteral("An import of %1 into %2 was interrupted after %3 messages: resume it, or "
                                   "restart it from the beginning.")
                        .arg(options.sources.join(QStringLiteral(", ")), session.rootPath())
                        .arg(same.last().messages));
    }
    if (options.dryRun) {
        return true;
    }
    for (const RunJournal::Found& found : std::as_const(same)) {
        QFile::remove(found.path);
    }
    const QString made = store->stateDirectory(true, &error);
    if (made.isEmpty() || !journal.create(made, key, &error)) {
        result->failure = Failure::Store;
        result->reason = QStringLiteral("Cannot keep the import's journal: %1").arg(error);
        return false;
    }
    ledger.journal = &journal;
    return true;
}

bool ImportRun::Private::setUp(Result* result)
{
    const auto fail = [result](Failure failure, const QString& reason) {
        result->failure = failure;
        result->reason = reason;
        return false;
    };
    QString error;
    for (const QString& source : options.sources) {
        if (!session.checkSource(source, &error)) {
            return fail(Failure::Source, error);
        }
    }
    if (!session.open(&error)) {
        return fail(Failure::Store, error);
    }
    if (!session.lockForImport([this] { return info.shouldTerminate(); }, waiting, &error)) {
        return info.shouldTerminate() ? false : fail(Failure::Store, error);
    }
    if (!setUpJournal(result)) {
        return false;
    }
    Cellar::Collection root = session.rootCollection();
    QString into = options.into;
    if (options.imap && !options.imap->folder.isEmpty()) {
        into = into.isEmpty() ? options.imap->folder : options.imap->folder + QLatin1Char('/') + into;
    }
    if (!into.isEmpty()) {
        root = session.folder(into, &error);
        if (!root.isValid()) {
            return fail(Failure::Store, error);
        }
    }
    if (!options.report.isEmpty()) {
        report = std::make_unique<ImportReport>();
        if (!report->open(options.report, &error)) {
            return fail(Failure::Store, QStringLiteral("Cannot write the report: %1").arg(error));
        }
        report->setFolderPrefix(options.into);
        ledger.report = report.get();
    }
    importer.setRootCollection(root);
    importer.setDuplicateRule(options.contentDuplicates ? FilterImporterCellar::DuplicateRule::Content
                                                        : FilterImporterCellar::DuplicateRule::MessageId);
    importer.setDigests(report != nullptr);
    info.setRemoveDupMessage(options.removeDuplicates);
    info.setRecordSink(&ledger);
    return true;
}

ImportRun::Status ImportRun::Result::status() const
{
    if (!storeFailure.isEmpty()) {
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

ImportRun::ImportRun(const Options& options)
    : d(std::make_unique<Private>(options))
{
    FilterInfo::resetStopFlag();
}

ImportRun::~ImportRun() = default;

void ImportRun::setWaitingHandler(std::function<void()> waiting)
{
    d->waiting = std::move(waiting);
}

void ImportRun::setStartingHandler(std::function<void()> starting)
{
    d->starting = std::move(starting);
}

const StoreSession& ImportRun::session() const
{
    return d->session;
}

const ImportTally& ImportRun::tally() const
{
    return d->info.tally();
}

void ImportRun::requestStop()
{
    d->info.terminateASAP();
}

bool ImportRun::isStopRequested() const
{
    return d->info.shouldTerminate();
}

ImportRun::Result ImportRun::run(Filter* filter, FilterInfoGui* sink)
{
    d->info.setFilterInfoGui(sink);
    Result result;
    result.store = d->session.rootPath();
    result.dryRun = d->options.dryRun;
    if (d->ran || !filter) {
        result.failure = Failure::Store;
        result.reason = d->ran ? QStringLiteral("An import run is made once.") : QStringLiteral("No filter to run.");
        return result;
    }
    d->ran = true;
    const std::shared_ptr<Cellar::Backend> store = d->session.backend();
    if (store) {
        store->setReceiptHandler([this](const Cellar::Backend::Receipt& receipt) { d->received(receipt); });
        store->setNoticeHandler([this](const QString& line) { d->info.addInfoLogEntry(line); });
    }

    if (!d->options.filterOptions.isEmpty()) {
        auto* configurable = dynamic_cast<FilterOptions*>(filter);
        for (auto it = d->options.filterOptions.cbegin(); it != d->options.filterOptions.cend(); ++it) {
            QString error;
            if (!configurable) {
                error = QStringLiteral("The filter takes no options.");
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
        filter->import();
        filter->setFilterImporter(nullptr);
        filter->setFilterInfo(nullptr);
    }
    if (store && store->settlesLater() && d->session.isOpen() && result.failure == Failure::None) {
        // The store's word on every message it still holds back, before the journal and
        // the report are closed.
        QString error;
        if (!store->sync(&error) && d->storeFailure.isEmpty()) {
            d->info.addErrorLogEntry(error);
        }
    }
    d->info.setRecordSink(nullptr);
    result.stopped = d->info.shouldTerminate();
    if (d->session.isOpen() && result.failure == Failure::None) {
        // A run that ends short of its end keeps its journal for a resume: stopped, or
        // refused by the store (a full disk), whose messages a later run can still store.
        result.resumable = !d->options.dryRun && result.started
            && (result.stopped || d->ledger.storeFailures > 0);
        QString error;
        if (!d->journal.finish(!result.resumable, &error)) {
            d->info.addErrorLogEntry(error);
            result.resumable = false;
        }
        // Also after a stop before import(): what setting up made (the store, the
        // folder of `into`) is made durable as well.
        if (!d->session.endRun(&error) && d->storeFailure.isEmpty()) {
            d->info.addErrorLogEntry(error);
        }
        result.totals = d->session.totals();
    }
    if (store) {
        store->setReceiptHandler(nullptr);
        store->setNoticeHandler(nullptr);
    }
    result.storeFailure = d->storeFailure;
    result.tally = d->info.tally();
    if (d->report) {
        ImportReport::RunEnd end;
        end.failedSources = result.tally.failedSources;
        end.dryRun = result.dryRun;
        end.resumable = result.resumable;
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
