#include "importrun.h"

#include "backend.h"
#include "filter.h"
#include "filterimportercellar.h"
#include "filterinfogui.h"
#include "tarni18n.h"

namespace Ferry {

class ImportRun::Private
{
public:
    explicit Private(const Options& o)
        : options(o)
        , sessionOwned(o.imap ? std::make_unique<StoreSession>(*o.imap)
                              : std::make_unique<StoreSession>(o.store.isEmpty() ? StoreSession::defaultStorePath()
                                                                                 : o.store))
        , session(*sessionOwned)
        , importer(&info)
    {
    }

    // The store's late word on a message it had taken in.
    void received(const Cellar::Backend::Receipt& receipt);

    // Everything up to the filter's import(): false, with the result filled in, when the
    // run ends before it.
    bool setUp(Result* result);

    const Options options;
    const std::unique_ptr<StoreSession> sessionOwned;
    StoreSession& session;
    // The relay before the importer, which keeps its address; both outlive the filter's
    // use of them, which ends in run().
    FilterInfo info;
    FilterImporterCellar importer;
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
        info.addErrorLogEntry(i18n("Could not import %1", i18nc("a message, and why it failed", "%1 (%2)",
                                                               receipt.label, receipt.error)));
    }
    if (receipt.fatal && storeFailure.isEmpty()) {
        storeFailure = receipt.error;
        info.terminateASAP();
    }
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
    importer.setRootCollection(root);
    info.setRemoveDupMessage(options.removeDuplicates);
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
                           || tally.errorLines > 0 || tally.alerts > 0;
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
    if (d->ran || !filter) {
        result.failure = Failure::Store;
        result.reason = d->ran ? QStringLiteral("An import run is made once.") : QStringLiteral("No filter to run.");
        return result;
    }
    d->ran = true;
    if (const std::shared_ptr<Cellar::Backend> store = d->session.backend()) {
        store->setReceiptHandler([this](const Cellar::Backend::Receipt& receipt) { d->received(receipt); });
        store->setNoticeHandler([this](const QString& line) { d->info.addInfoLogEntry(line); });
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
    if (d->session.isOpen() && result.failure == Failure::None) {
        // Also after a stop before import(): what setting up made (the store, the
        // folder of `into`) is made durable as well.
        QString error;
        if (!d->session.endRun(&error) && d->storeFailure.isEmpty()) {
            d->info.addErrorLogEntry(error);
        }
        result.totals = d->session.totals();
    }
    if (d->session.backend()) {
        d->session.backend()->setReceiptHandler(nullptr);
        d->session.backend()->setNoticeHandler(nullptr);
    }
    result.storeFailure = d->storeFailure;
    result.stopped = d->info.shouldTerminate();
    result.tally = d->info.tally();
    return result;
}

} // namespace Ferry
