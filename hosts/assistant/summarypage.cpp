#include "summarypage.h"

#include "assistantstate.h"

#include <Ferry/StoreImporter/importreport.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

SummaryPage::SummaryPage(AssistantState* state, QWidget* parent)
    : QWizardPage(parent)
    , mState(state)
    , mOutcome(new QLabel(this))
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
    mErrors->setObjectName(QStringLiteral("errors"));
    mErrors->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mOutcome);
    layout->addLayout(mForm);
    layout->addWidget(mErrorsCaption);
    layout->addWidget(mErrors, 1);
    addSaveReport(layout);
    layout->addStretch(0);
    setFinalPage(true);
}

void SummaryPage::addSaveReport(QVBoxLayout* layout)
{
    auto* save = new QPushButton(tr("Save &report..."), this);
    save->setObjectName(QStringLiteral("saveReport"));
    save->setToolTip(tr("A record of every message: where it was, where it went, and what became of it."));
    connect(save, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, tr("Save report"), QDir::home().filePath(QStringLiteral("ferry-report.csv")),
            tr("Spreadsheet (*.csv);;JSON Lines (*.jsonl)"));
        QString error;
        if (!path.isEmpty() && !saveReport(path, &error)) {
            QMessageBox::warning(this, tr("Save report"), error);
        }
    });
    layout->addWidget(save, 0, Qt::AlignLeft);
}

bool SummaryPage::saveReport(const QString& path, QString* error)
{
    if (mState->reportPath.isEmpty() || !QFile::exists(mState->reportPath)) {
        *error = tr("There is no report of this run.");
        return false;
    }
    return Ferry::ImportReport::convert(mState->reportPath, path, error);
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
    mFailed->setText(failed);
    mFolders->setText(QString::number(r.folders));
    mErrors->clear();
    mErrors->addItems(r.errors);
    mErrorsCaption->setVisible(!r.errors.isEmpty());
    mErrors->setVisible(!r.errors.isEmpty());
    if (auto* save = findChild<QPushButton*>(QStringLiteral("saveReport"))) {
        save->setEnabled(!mState->reportPath.isEmpty() && QFile::exists(mState->reportPath));
    }
}
