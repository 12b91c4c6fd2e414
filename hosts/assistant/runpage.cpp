#include "runpage.h"

#include "assistantstate.h"
#include "filter.h"
#include "filterimportercellar.h"
#include "filterinfo.h"
#include "importmailswidget.h"
#include "importmailswidgetsink.h"
#include "sourcedialogs.h"
#include "storesession.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWizard>

namespace {

// Shows the run on the panel and keeps its error lines and alerts for the summary.
class RunSink : public Ferry::ImportMailsWidgetSink
{
public:
    RunSink(Ferry::ImportMailsWidget* panel, QStringList* errors)
        : ImportMailsWidgetSink(panel)
        , mErrors(errors)
    {
    }

    void addErrorLogEntry(const QString& log) override
    {
        mErrors->append(log);
        ImportMailsWidgetSink::addErrorLogEntry(log);
    }

    void alert(const QString& message) override
    {
        mErrors->append(message);
        ImportMailsWidgetSink::alert(message);
    }

private:
    QStringList* const mErrors;
};

} // namespace

RunPage::RunPage(AssistantState* state, QWidget* parent)
    : QWizardPage(parent)
    , mState(state)
    , mPanel(new Ferry::ImportMailsWidget(this))
{
    setTitle(tr("Importing"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mPanel);
    // The summary follows; the run cannot be gone back to.
    setCommitPage(true);
    setButtonText(QWizard::CommitButton, tr("&Next >"));
}

RunPage::~RunPage() = default;

void RunPage::initializePage()
{
    setSubTitle(tr("%1. Cancel stops the import after the message in hand; what was imported stays in the "
                   "store.")
                    .arg(mState->filter->name()));
    mDone = false;
    mStopRequested = false;
    mPanel->clear();
    mPanel->setStatusMessage(tr("Starting..."));
    // Shown first, run after: the page is on screen when the filter's dialog opens.
    QTimer::singleShot(0, this, &RunPage::run);
}

bool RunPage::isComplete() const
{
    return mDone;
}

void RunPage::requestStop()
{
    if (!mRunning || mStopRequested) {
        return;
    }
    mStopRequested = true;
    if (mInfo) {
        mInfo->terminateASAP();
    }
    mPanel->setStatusMessage(tr("Stopping after the current message..."));
    emit runningChanged(true);
}

void RunPage::setRunning(bool running)
{
    mRunning = running;
    if (!running) {
        mDone = true;
    }
    emit runningChanged(running);
    emit completeChanged();
}

void RunPage::run()
{
    if (mRunning || mDone) {
        return;
    }
    setRunning(true);
    AssistantState::Result& result = mState->result;
    result = AssistantState::Result();

    Ferry::StoreSession session(field(QStringLiteral("store")).toString().trimmed());
    result.store = session.rootPath();
    const auto fail = [&](const QString& why) {
        result.failure = why;
        mPanel->addErrorLogEntry(why);
        mPanel->setStatusMessage(tr("The import could not start."));
        setRunning(false);
    };
    QString error;
    if (!session.open(&error)) {
        return fail(error);
    }
    const bool locked = session.lockForImport(
        [this] { return mStopRequested; },
        [this, &session] {
            mPanel->setStatusMessage(tr("Waiting for another import into %1 to finish...").arg(session.rootPath()));
        },
        &error);
    if (!locked) {
        if (mStopRequested) {
            result.stopped = true;
            mPanel->setStatusMessage(tr("Stopped before the import began."));
            setRunning(false);
            return;
        }
        return fail(error);
    }
    const QString into = field(QStringLiteral("into")).toString().trimmed();
    const Cellar::Collection root = into.isEmpty() ? session.rootCollection() : session.folder(into, &error);
    if (!root.isValid()) {
        return fail(error);
    }

    {
        Ferry::FilterInfo info; // a new relay clears the stop flag of any run before
        info.setRemoveDupMessage(field(QStringLiteral("removeDuplicates")).toBool());
        info.setFilterInfoGui(new RunSink(mPanel, &result.errors));
        Ferry::FilterImporterCellar importer(&info);
        importer.setRootCollection(root);
        Ferry::Filter* filter = mState->filter.get();
        filter->setFilterImporter(&importer);
        filter->setFilterInfo(&info);
        mInfo = &info;
        if (mStopRequested) {
            info.terminateASAP();
        }

        SourceDialogs dialogs(&session, window());
        mPanel->setStatusMessage(tr("Importing..."));
        session.beginRun();
        filter->import();
        mInfo = nullptr;
        if (!session.endRun(&error)) {
            info.addErrorLogEntry(error);
        }

        const Ferry::ImportTally& tally = info.tally();
        result.duplicates = tally.duplicates;
        result.failed = tally.failed;
        result.failedSources = tally.failedSources;
        result.noSource = dialogs.asked() > 0 && dialogs.answered() == 0;
        result.stopped = mStopRequested;
        // The relay and the importer end here; the filter must not outlive them
        // holding their addresses.
        mState->filter.reset();
    }
    const Ferry::StoreSession::Totals totals = session.totals();
    result.imported = totals.stored;
    result.folders = totals.foldersWritten;

    if (result.noSource) {
        mPanel->setStatusMessage(tr("Nothing was imported: no source was chosen."));
    } else if (result.stopped) {
        mPanel->setStatusMessage(tr("Stopped. The messages imported so far are in the store."));
    } else {
        mPanel->setStatusMessage(tr("Finished."));
    }
    setRunning(false);
}
