// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "runpage.h"

#include <Ferry/Core/filter.h>
#include <Ferry/Filters/filterregistry.h>
#include <Ferry/Filters/filterthunderbird.h>
#include <Ferry/StoreImporter/importrun.h>
#include <Ferry/StoreImporter/problemlist.h>
#include <Ferry/Widgets/importmailswidget.h>
#include <Ferry/Widgets/importmailswidgetsink.h>

#include "assistantstate.h"
#include "sourcedialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWizard>

#include <tarni18n.h>

namespace {

// Shows the run on the panel, with its figures below the bars, and keeps its error
// lines and alerts for the summary. Of the alerts of one kind (ProblemList) only the
// first is a dialog; the others go to the log, so that a thousand damaged messages do
// not ask a thousand times.
class RunSink : public Ferry::ImportMailsWidgetSink
{
public:
    RunSink(Ferry::ImportMailsWidget* panel, QStringList* errors, const Ferry::ImportRun* run)
        : ImportMailsWidgetSink(panel)
        , mErrors(errors)
        , mRun(run)
    {
    }

    void setCurrent(int percent) override
    {
        ImportMailsWidgetSink::setCurrent(percent);
        showDetails();
    }

    void setOverall(int percent) override
    {
        ImportMailsWidgetSink::setOverall(percent);
        showDetails(percent >= 100);
    }

    void addErrorLogEntry(const QString& log) override
    {
        mErrors->append(log);
        ImportMailsWidgetSink::addErrorLogEntry(log);
    }

    void alert(const QString& message) override
    {
        mErrors->append(message);
        if (mAlerts.add(message)) {
            ImportMailsWidgetSink::alert(message);
        } else {
            ImportMailsWidgetSink::addErrorLogEntry(message);
        }
    }

private:
    // A few times a second at most: the figures are for reading.
    void showDetails(bool now = false)
    {
        if (!widget() || (!now && mSinceDetails.isValid() && mSinceDetails.elapsed() < 250)) {
            return;
        }
        mSinceDetails.start();
        const Ferry::ImportRun::Progress p = mRun->progress();
        widget()->setDetails(p.folder.isEmpty() ? p.text()
                                                : i18nc("what is being read, and the folder it goes to", "%1, into %2",
                                                        p.text(), p.folder));
    }

    QStringList* const mErrors;
    const Ferry::ImportRun* const mRun;
    Ferry::ProblemList mAlerts;
    QElapsedTimer mSinceDetails;
};

// The messages of every folder of the store by its path ("a/b"), from the listing's
// names and depths; folders whose count cannot be told are left out. False when the
// store cannot be listed.
bool messagesByFolder(const Ferry::StoreSession& session, QMap<QString, qint64>* counts)
{
    QList<Ferry::StoreSession::FolderEntry> folders;
    QString error;
    counts->clear();
    if (!session.isOpen() || !session.listFolders(&folders, &error)) {
        return false;
    }
    QStringList path;
    for (const Ferry::StoreSession::FolderEntry& f : std::as_const(folders)) {
        path.resize(f.depth);
        path << f.name;
        if (f.messages >= 0) {
            counts->insert(path.join(QLatin1Char('/')), f.messages);
        }
    }
    return true;
}

// The folders that hold more messages after the run than before, with how many more,
// by path. None when either listing failed: a guess would be worse than nothing.
QList<AssistantState::FolderCount> foldersWritten(const QMap<QString, qint64>& before, bool listedBefore,
                                                  const Ferry::StoreSession& session)
{
    QList<AssistantState::FolderCount> written;
    QMap<QString, qint64> after;
    if (!listedBefore || !messagesByFolder(session, &after)) {
        return written;
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 added = it.value() - before.value(it.key());
        if (added > 0) {
            written.append({it.key(), added});
        }
    }
    return written;
}

} // namespace

RunPage::RunPage(AssistantState* state, QWidget* parent)
    : QWizardPage(parent)
    , mState(state)
    , mPanel(new Ferry::ImportMailsWidget(this))
    , mWouldHappen(new QLabel(this))
    , mImportNow(new QPushButton(i18n("&Import now"), this))
{
    setTitle(i18n("Importing"));
    mWouldHappen->setObjectName(QStringLiteral("wouldHappen"));
    mWouldHappen->setWordWrap(true);
    mWouldHappen->setTextFormat(Qt::PlainText);
    mWouldHappen->hide();
    mImportNow->setObjectName(QStringLiteral("importNow"));
    mImportNow->hide();
    connect(mImportNow, &QPushButton::clicked, this, &RunPage::importNow);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mWouldHappen);
    layout->addWidget(mImportNow, 0, Qt::AlignLeft);
    layout->addWidget(mPanel);
    // The summary follows; the run cannot be gone back to.
    setCommitPage(true);
    setButtonText(QWizard::CommitButton, i18n("&Next >"));
}

RunPage::~RunPage() = default;

void RunPage::initializePage()
{
    setSubTitle(i18n("%1. Cancel stops the import after the message in hand; what was imported stays in the "
                     "store.",
                     mState->filter->name()));
    mDone = false;
    mStopRequested = false;
    mPanel->clear();
    mPanel->setStatusMessage(i18n("Starting..."));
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
    mPanel->setStatusMessage(i18n("Stopping after the current message..."));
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
    mAnswers.clear();
    mWouldHappen->hide();
    mImportNow->hide();
    runOnce(field(QStringLiteral("dryRunFirst")).toBool(), {});
}

void RunPage::importNow()
{
    if (mRunning || mDone) {
        return;
    }
    mImportNow->hide();
    runOnce(false, mAnswers);
}

void RunPage::showWouldHappen()
{
    const AssistantState::Result& r = mState->result;
    QString text;
    if (!r.failure.isEmpty()) {
        text = i18n("The import could not start: %1", r.failure);
    } else if (r.noSource) {
        text = i18n("No source was chosen.");
    } else {
        text = i18n("What would happen: %1 messages would be imported, %2 skipped as duplicates, %3 would "
                    "fail. Nothing has been written yet.",
                    r.imported, r.duplicates, r.failed);
    }
    mWouldHappen->setText(text);
    mWouldHappen->show();
    // Only a dry run that read a source can be imported as it was.
    mImportNow->setVisible(r.failure.isEmpty() && !r.noSource && !r.stopped);
}

void RunPage::runOnce(bool dryRun, const QList<QStringList>& replay)
{
    setRunning(true);
    AssistantState::Result& result = mState->result;
    result = AssistantState::Result();
    if (!mState->reportDirectory) {
        mState->reportDirectory = std::make_unique<QTemporaryDir>();
    }
    mState->reportPath = mState->reportDirectory->isValid()
        ? QDir(mState->reportDirectory->path()).filePath(QStringLiteral("report.jsonl"))
        : QString();

    Ferry::ImportRun::Options options{field(QStringLiteral("store")).toString().trimmed(), QStringList(),
                                      field(QStringLiteral("into")).toString().trimmed(),
                                      field(QStringLiteral("removeDuplicates")).toBool()};
    options.contentDuplicates = options.removeDuplicates && field(QStringLiteral("contentDuplicates")).toBool();
    options.dryRun = dryRun;
    options.report = mState->reportPath;
    options.filterId = mState->entry ? mState->entry->id : QString();
    options.layout = field(QStringLiteral("layout")).toString();
    if (auto* mozilla = dynamic_cast<Ferry::FilterThunderbird*>(mState->filter.get())) {
        mozilla->setIncludeImapCache(field(QStringLiteral("includeImapCache")).toBool());
    }
    Ferry::ImportRun run(options);
    run.setWaitingHandler([this, &run] {
        mPanel->setStatusMessage(i18n("Waiting for another import into %1 to finish...", run.session().rootPath()));
    });
    // Counted once the store is ours alone, so that the summary can tell which folders
    // this run wrote to and how much.
    QMap<QString, qint64> before;
    bool listedBefore = false;
    run.setStartingHandler([this, dryRun, &run, &before, &listedBefore] {
        listedBefore = messagesByFolder(run.session(), &before);
        mPanel->setStatusMessage(dryRun ? i18n("Looking at what would be imported...") : i18n("Importing..."));
    });
    mRun = &run;
    Ferry::ImportRun::Result outcome;
    {
        const auto settingsFolder = mState->entry ? mState->entry->settingsFolder : nullptr;
        SourceDialogs dialogs(&run.session(), window(), settingsFolder ? settingsFolder() : QString());
        dialogs.setReplay(replay);
        outcome = run.run(mState->filter.get(), new RunSink(mPanel, &result.errors, &run));
        result.noSource = dialogs.asked() > 0 && dialogs.answered() == 0;
        if (dryRun) {
            mAnswers = dialogs.answers();
        }
    }
    mRun = nullptr;

    result.store = outcome.store;
    result.howToOpen = outcome.howToOpen;
    result.status = outcome.status();
    result.stopped = outcome.stopped;
    if (outcome.failure != Ferry::ImportRun::Failure::None) {
        result.failure = outcome.reason;
        mPanel->addErrorLogEntry(outcome.reason);
        mPanel->setStatusMessage(i18n("The import could not start."));
    } else if (!outcome.started) {
        mPanel->setStatusMessage(i18n("Stopped before the import began."));
    } else {
        result.duplicates = outcome.tally.duplicates;
        result.duplicatesChecked = options.removeDuplicates;
        result.failed = outcome.tally.failed;
        result.failedSources = outcome.tally.failedSources;
        result.notAttempted = outcome.tally.notAttempted;
        result.storeFault = outcome.storeFault;
        result.imported = outcome.tally.imported;
        result.folders = outcome.totals.foldersWritten;
        result.written = foldersWritten(before, listedBefore, run.session());
        if (result.noSource) {
            mPanel->setStatusMessage(i18n("Nothing was imported: no source was chosen."));
        } else if (!result.storeFault.isEmpty()) {
            mPanel->setStatusMessage(i18n("Stopped: the mail store failed."));
        } else if (result.stopped) {
            mPanel->setStatusMessage(i18n("Stopped. The messages imported so far are in the store."));
        } else {
            mPanel->setStatusMessage(dryRun ? i18n("Looked through; nothing was written.") : i18n("Finished."));
        }
    }
    if (dryRun) {
        mRunning = false;
        showWouldHappen();
        // The page is done only after the import itself, or when there is nothing to import.
        if (mImportNow->isVisible()) {
            emit runningChanged(false);
            return;
        }
    }
    setRunning(false);
}
