// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "summarypage.h"

#include <Ferry/StoreImporter/storesession.h>

#include <Ferry/StoreImporter/importreport.h>
#include <Ferry/StoreImporter/problemlist.h>

#include "assistantstate.h"
#include "elidedlabel.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <tarni18n.h>

// Tells how the run ended, from the result that RunPage left in the shared state. The constructor
// builds the widgets once and without figures; initializePage() then fills them and hides or
// disables what does not apply, such as the folder list when it is empty or the store button when
// there is no store directory. saveReport() converts the run's report, which lies in a temporary
// directory, into a file the user picks. groupedErrors() and foldersCommand() prepare the texts of
// the problem list and of the terminal command.
SummaryPage::SummaryPage(AssistantState* state, QWidget* parent)
    : QWizardPage(parent)
    , mState(state)
    , mForm(new QFormLayout)
{
    setTitle(i18n("Summary"));
    // Made in the order they are shown, which is the order Tab goes through them.
    mOutcome = new QLabel(this);
    mOutcome->setObjectName(QStringLiteral("outcome"));
    mOutcome->setWordWrap(true);
    // The text can include failure messages from the run; as plain text, any markup characters in
    // them are shown as they are.
    mOutcome->setTextFormat(Qt::PlainText);
    // addCount() appends to mForm, so the order of these four calls is the order of the rows.
    mImported = addCount("imported", i18n("Messages imported:"));
    mDuplicates = addCount("duplicates", i18n("Duplicates skipped:"));
    mFailed = addCount("failed", i18n("Messages failed:"));
    mFolders = addCount("folders", i18n("Folders written:"));

    mFolderList = new QTreeWidget(this);
    mFolderList->setObjectName(QStringLiteral("folderList"));
    mFolderList->setHeaderLabels({i18n("Folder"), i18n("Messages")});
    // The rows are flat, each with its full path such as "a/b", so there is nothing to expand.
    mFolderList->setRootIsDecorated(false);
    mFolderList->setUniformRowHeights(true);
    mFolderList->setWordWrap(false);
    // Eliding in the middle keeps both the start of a long path and the folder's own name in view;
    // the tooltip has the whole path.
    mFolderList->setTextElideMode(Qt::ElideMiddle);
    // With the last section no longer stretched, the path column takes the spare width and the
    // count column stays as wide as its content.
    mFolderList->header()->setStretchLastSection(false);
    mFolderList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    mFolderList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    mErrorsCaption = new QLabel(i18n("Problems:"), this);
    mErrors = new QListWidget(this);
    mErrors->setObjectName(QStringLiteral("errors"));
    mErrors->setWordWrap(false);
    mErrors->setTextElideMode(Qt::ElideMiddle);

    mStorePath = new ElidedLabel(this);
    mStorePath->setObjectName(QStringLiteral("storePath"));
    auto* storeForm = new QFormLayout;
    storeForm->addRow(i18n("Store:"), mStorePath);

    mOpenHow = new QLabel(this);
    mOpenHow->setObjectName(QStringLiteral("openHow"));
    mOpenHow->setWordWrap(true);
    mOpenHow->setTextFormat(Qt::PlainText);
    mOpenHow->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mOpenCommand = new QLineEdit(this);
    mOpenCommand->setObjectName(QStringLiteral("openCommand"));
    // Read-only, but the command can still be selected and copied.
    mOpenCommand->setReadOnly(true);

    mOpenStore = new QPushButton(i18n("&Open store folder"), this);
    mOpenStore->setObjectName(QStringLiteral("openStore"));
    // The path is read from the state at the click, so this one connection serves whatever result
    // arrives later.
    connect(mOpenStore, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(mState->result.store)); });
    mActions = new QHBoxLayout;
    mActions->setObjectName(QStringLiteral("actions"));
    mActions->addWidget(mOpenStore);
    addSaveReport(mActions);
    mActions->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mOutcome);
    layout->addLayout(mForm);
    layout->addWidget(mFolderList, 1);
    layout->addWidget(mErrorsCaption);
    layout->addWidget(mErrors, 1);
    layout->addLayout(storeForm);
    layout->addWidget(mOpenHow);
    layout->addWidget(mOpenCommand);
    layout->addLayout(mActions);
    setFinalPage(true);
}

void SummaryPage::addSaveReport(QHBoxLayout* layout)
{
    auto* save = new QPushButton(i18n("Save &report..."), this);
    // initializePage() finds the button by this name to enable or disable it; change both
    // together.
    save->setObjectName(QStringLiteral("saveReport"));
    save->setToolTip(i18n("A record of every message: where it was, where it went, and what became of it."));
    connect(save, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, i18n("Save report"), QDir::home().filePath(QStringLiteral("ferry-report.csv")),
            i18n("Spreadsheet (*.csv);;JSON Lines (*.jsonl)"));
        QString error;
        // An empty path means the dialog was cancelled, which is no error and shows no warning.
        if (!path.isEmpty() && !saveReport(path, &error)) {
            QMessageBox::warning(this, i18n("Save report"), error);
        }
    });
    layout->addWidget(save);
}

// Looks for the report again at the time of saving, as the file may have gone since the button was
// enabled. On failure the reason goes to `error`, which must not be null.
bool SummaryPage::saveReport(const QString& path, QString* error)
{
    if (mState->reportPath.isEmpty() || !QFile::exists(mState->reportPath)) {
        *error = i18n("There is no report of this run.");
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

// RunSink keeps every error line and alert, repeats included; ProblemList merges those of one kind
// here, so that each kind takes one row with its count.
QStringList SummaryPage::groupedErrors(const QStringList& errors)
{
    Ferry::ProblemList kinds;
    for (const QString& line : errors) {
        kinds.add(line);
    }
    QStringList grouped;
    for (const Ferry::ProblemList::Problem& p : kinds.problems()) {
        // A count of 1 shows the text alone; a count of 3 adds "(3 times)". The number comes first
        // in the arguments because i18np picks the plural form by it.
        grouped << (p.count == 1 ? p.text : i18np("%2 (once)", "%2 (%1 times)", p.count, p.text));
    }
    return grouped;
}

// The default path is resolved before the comparison, while `store` is taken as it is. A mismatch
// only gives the longer command, which names the store outright.
QString SummaryPage::foldersCommand(const QString& store)
{
    const QString usual = Ferry::StoreSession::resolvedPath(Ferry::StoreSession::defaultStorePath());
    if (store == usual) {
        return QStringLiteral("ferry folders");
    }
    // The command is meant to be pasted into a shell, where an unquoted path with a space would
    // split into two arguments.
    return QStringLiteral("ferry folders --store ") + Ferry::StoreSession::shellQuoted(store);
}

void SummaryPage::initializePage()
{
    const AssistantState::Result& r = mState->result;
    QString outcome;
    // The first match wins, so the more specific cause comes first: a run that has both a store
    // fault and the stopped flag is reported as a store failure.
    if (!r.failure.isEmpty()) {
        outcome = i18n("The import could not start: %1", r.failure);
    } else if (r.noSource) {
        outcome = i18n("No source was chosen, so nothing was imported.");
    } else if (!r.storeFault.isEmpty()) {
        outcome = i18n("The import stopped because the mail store failed: %1. The messages imported before are "
                       "complete in it.",
                       r.storeFault);
    } else if (r.stopped) {
        outcome = i18n("The import was stopped. The messages imported before are complete and in the store.");
    } else if (r.status == Ferry::ImportRun::Status::Failed) {
        outcome = i18n("The import finished with problems; the messages imported are in the store.");
    } else {
        outcome = i18n("The import finished; the messages are in the store.");
    }
    mOutcome->setText(outcome);
    mImported->setText(QString::number(r.imported));
    // A bare 0 would claim that no duplicates were found, when the run may not have looked for
    // them.
    mDuplicates->setText(r.duplicatesChecked || r.duplicates > 0 ? QString::number(r.duplicates) : i18n("not checked"));
    QString failed = QString::number(r.failed);
    // Unreadable sources are not messages, so they are named beside the number rather than added
    // to it: 4 failed messages and 2 sources give "4, and 2 files or folders that could not be
    // read at all".
    if (r.failedSources == 1) {
        failed = i18n("%1, and a file or folder that could not be read at all", r.failed);
    } else if (r.failedSources > 1) {
        failed = i18n("%1, and %2 files or folders that could not be read at all", r.failed, r.failedSources);
    }
    // Wraps the text built so far, as in "4; 10 not attempted". After a store fault the clause
    // appears even when the count is 0.
    if (r.notAttempted > 0 || !r.storeFault.isEmpty()) {
        failed = i18n("%1; %2 not attempted", failed, r.notAttempted);
    }
    mFailed->setText(failed);
    // This figure comes from the run's own totals, while the list below compares folder counts
    // before and after. If either listing failed, the list is empty and hidden although this
    // number may be above 0.
    mFolders->setText(QString::number(r.folders));

    mFolderList->clear();
    for (const AssistantState::FolderCount& f : r.written) {
        // Constructing the item with the tree as parent appends it and gives the tree ownership;
        // clear() deletes the items of an earlier visit.
        auto* item = new QTreeWidgetItem(mFolderList, {f.path, QString::number(f.messages)});
        item->setToolTip(0, f.path);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    mFolderList->setVisible(!r.written.isEmpty());

    mErrors->clear();
    for (const QString& line : groupedErrors(r.errors)) {
        auto* item = new QListWidgetItem(line, mErrors);
        item->setToolTip(line);
    }
    mErrorsCaption->setVisible(mErrors->count() > 0);
    mErrors->setVisible(mErrors->count() > 0);

    // A run that failed early may leave no store directory; the instructions, the command and the
    // folder button all depend on this.
    const bool haveStore = !r.store.isEmpty() && QFileInfo(r.store).isDir();
    mStorePath->setFullText(r.store);
    mOpenCommand->setText(haveStore ? foldersCommand(r.store) : QString());
    // setText() leaves the cursor at the end, which would scroll a long command out of view at its
    // start.
    mOpenCommand->setCursorPosition(0);
    // How mail programs open the store, for its layout, then the command that lists it.
    QStringList how = r.howToOpen;
    if (how.isEmpty()) {
        how << i18n("Each folder of the store is a maildir folder, which mail programs that read maildir open as it "
                  "is.");
    }
    // Has to stay the last line, as it refers to the command field directly below the label.
    how << i18n("On a terminal, this lists the folders with their messages:");
    mOpenHow->setText(how.join(QLatin1Char('\n')));
    mOpenHow->setVisible(haveStore);
    mOpenCommand->setVisible(haveStore);
    mOpenStore->setEnabled(haveStore);
    // RunPage leaves the report path empty when the temporary directory could not be made, and a
    // run may end without writing the file.
    if (auto* save = findChild<QPushButton*>(QStringLiteral("saveReport"))) {
        save->setEnabled(!mState->reportPath.isEmpty() && QFile::exists(mState->reportPath));
    }
}
