#include "runpage.h"

#include <Ferry/Core/filter.h>
#include <Ferry/StoreImporter/importrun.h>
#include <Ferry/Widgets/importmailswidget.h>
#include <Ferry/Widgets/importmailswidgetsink.h>

#include "assistantstate.h"
#include "sourcedialogs.h"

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
    if (mRun) {
        mRun->requestStop();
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

    Ferry::ImportRun run({field(QStringLiteral("store")).toString().trimmed(), QStringList(),
                          field(QStringLiteral("into")).toString().trimmed(),
                          field(QStringLiteral("removeDuplicates")).toBool()});
    run.setWaitingHandler([this, &run] {
        mPanel->setStatusMessage(tr("Waiting for another import into %1 to finish...").arg(run.session().rootPath()));
    });
    run.setStartingHandler([this] { mPanel->setStatusMessage(tr("Importing...")); });
    mRun = &run;
    Ferry::ImportRun::Result outcome;
    {
        SourceDialogs dialogs(&run.session(), window());
        outcome = run.run(mState->filter.get(), new RunSink(mPanel, &result.errors));
        result.noSource = dialogs.asked() > 0 && dialogs.answered() == 0;
    }
    mRun = nullptr;

    result.store = outcome.store;
    result.status = outcome.status();
    result.stopped = outcome.stopped;
    if (outcome.failure != Ferry::ImportRun::Failure::None) {
        result.failure = outcome.reason;
        mPanel->addErrorLogEntry(outcome.reason);
        mPanel->setStatusMessage(tr("The import could not start."));
    } else if (!outcome.started) {
        mPanel->setStatusMessage(tr("Stopped before the import began."));
    } else {
        result.duplicates = outcome.tally.duplicates;
        result.failed = outcome.tally.failed;
        result.failedSources = outcome.tally.failedSources;
        result.imported = outcome.totals.stored;
        result.folders = outcome.totals.foldersWritten;
        if (result.noSource) {
            mPanel->setStatusMessage(tr("Nothing was imported: no source was chosen."));
        } else if (result.stopped) {
            mPanel->setStatusMessage(tr("Stopped. The messages imported so far are in the store."));
        } else {
            mPanel->setStatusMessage(tr("Finished."));
        }
    }
    setRunning(false);
}
