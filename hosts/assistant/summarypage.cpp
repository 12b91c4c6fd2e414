#include "summarypage.h"

#include "assistantstate.h"

#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

SummaryPage::SummaryPage(AssistantState* state, QWidget* parent)
    : QWizardPage(parent)
    , mState(state)
    , mOutcome(new QLabel(this))
    , mHowToOpen(new QLabel(this))
    , mErrorsCaption(new QLabel(tr("Problems:"), this))
    , mErrors(new QListWidget(this))
    , mForm(new QFormLayout)
{
    setTitle(tr("Summary"));
    mOutcome->setObjectName(QStringLiteral("outcome"));
    mOutcome->setWordWrap(true);
    mOutcome->setTextFormat(Qt::PlainText);
    mImported = addCount("imported", tr("Messages imported:"));
    mDuplicates = addCount("duplicates", tr("Duplicates skipped:"));
    mFailed = addCount("failed", tr("Messages failed:"));
    mFolders = addCount("folders", tr("Folders written:"));
    mHowToOpen->setObjectName(QStringLiteral("howToOpen"));
    mHowToOpen->setWordWrap(true);
    mHowToOpen->setTextFormat(Qt::PlainText);
    mHowToOpen->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mErrors->setObjectName(QStringLiteral("errors"));
    mErrors->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mOutcome);
    layout->addLayout(mForm);
    layout->addWidget(mHowToOpen);
    layout->addWidget(mErrorsCaption);
    layout->addWidget(mErrors, 1);
    layout->addStretch(0);
    setFinalPage(true);
}

QLabel* SummaryPage::addCount(const char* objectName, const QString& caption)
{
    auto* value = new QLabel(this);
    value->setObjectName(QLatin1String(objectName));
    mForm->addRow(caption, value);
    return value;
}

void SummaryPage::initializePage()
{
    const AssistantState::Result& r = mState->result;
    QString outcome;
    if (!r.failure.isEmpty()) {
        outcome = tr("The import could not start: %1").arg(r.failure);
    } else if (r.noSource) {
        outcome = tr("No source was chosen, so nothing was imported.");
    } else if (!r.storeFault.isEmpty()) {
        outcome = tr("The import stopped because the mail store %1 failed: %2. The messages imported before are "
                     "complete in it.")
                      .arg(r.store, r.storeFault);
    } else if (r.stopped) {
        outcome = tr("The import was stopped. The messages imported before are complete and in the store %1.")
                      .arg(r.store);
    } else if (r.status == Ferry::ImportRun::Status::Failed) {
        outcome = tr("The import finished with problems; the store is %1.").arg(r.store);
    } else {
        outcome = tr("The import finished; the store is %1.").arg(r.store);
    }
    mOutcome->setText(outcome);
    mImported->setText(QString::number(r.imported));
    mDuplicates->setText(QString::number(r.duplicates));
    QString failed = QString::number(r.failed);
    if (r.failedSources == 1) {
        failed = tr("%1, and a file or folder that could not be read at all").arg(r.failed);
    } else if (r.failedSources > 1) {
        failed = tr("%1, and %2 files or folders that could not be read at all").arg(r.failed).arg(r.failedSources);
    }
    if (r.notAttempted > 0 || !r.storeFault.isEmpty()) {
        failed = tr("%1; %2 not attempted").arg(failed).arg(r.notAttempted);
    }
    mFailed->setText(failed);
    mFolders->setText(QString::number(r.folders));
    mHowToOpen->setText(r.howToOpen.join(QLatin1Char('\n')));
    mHowToOpen->setVisible(!r.howToOpen.isEmpty());
    mErrors->clear();
    mErrors->addItems(r.problems.lines());
    mErrorsCaption->setVisible(!r.problems.isEmpty());
    mErrors->setVisible(!r.problems.isEmpty());
}
