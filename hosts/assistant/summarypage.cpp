#include "summarypage.h"

#include <Ferry/StoreImporter/storesession.h>

#include <Ferry/StoreImporter/importreport.h>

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
#include <QRegularExpression>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A path as a shell reads it back: quoted where it holds anything but the characters
// of ordinary file names.
QString shellQuoted(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(path).hasMatch()) {
        return path;
    }
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

SummaryPage::SummaryPage(AssistantState* state, QWidget* parent)
    : QWizardPage(parent)
    , mState(state)
    , mForm(new QFormLayout)
{
    setTitle(tr("Summary"));
    // Made in the order they are shown, which is the order Tab goes through them.
    mOutcome = new QLabel(this);
    mOutcome->setObjectName(QStringLiteral("outcome"));
    mOutcome->setWordWrap(true);
    mOutcome->setTextFormat(Qt::PlainText);
    mImported = addCount("imported", tr("Messages imported:"));
    mDuplicates = addCount("duplicates", tr("Duplicates skipped:"));
    mFailed = addCount("failed", tr("Messages failed:"));
    mFolders = addCount("folders", tr("Folders written:"));

    mFolderList = new QTreeWidget(this);
    mFolderList->setObjectName(QStringLiteral("folderList"));
    mFolderList->setHeaderLabels({tr("Folder"), tr("Messages")});
    mFolderList->setRootIsDecorated(false);
    mFolderList->setUniformRowHeights(true);
    mFolderList->setWordWrap(false);
    mFolderList->setTextElideMode(Qt::ElideMiddle);
    mFolderList->header()->setStretchLastSection(false);
    mFolderList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    mFolderList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    mErrorsCaption = new QLabel(tr("Problems:"), this);
    mErrors = new QListWidget(this);
    mErrors->setObjectName(QStringLiteral("errors"));
    mErrors->setWordWrap(false);
    mErrors->setTextElideMode(Qt::ElideMiddle);

    mStorePath = new ElidedLabel(this);
    mStorePath->setObjectName(QStringLiteral("storePath"));
    auto* storeForm = new QFormLayout;
    storeForm->addRow(tr("Store:"), mStorePath);

    mOpenHow = new QLabel(tr("Each folder of the store is a maildir folder, which mail programs that read maildir "
                             "open as it is. On a terminal, this lists the folders with their messages:"),
                          this);
    mOpenHow->setObjectName(QStringLiteral("openHow"));
    mOpenHow->setWordWrap(true);
    mOpenCommand = new QLineEdit(this);
    mOpenCommand->setObjectName(QStringLiteral("openCommand"));
    mOpenCommand->setReadOnly(true);

    mOpenStore = new QPushButton(tr("&Open store folder"), this);
    mOpenStore->setObjectName(QStringLiteral("openStore"));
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
    layout->addWidget(save);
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

QStringList SummaryPage::groupedErrors(const QStringList& errors)
{
    QStringList order;
    QHash<QString, int> counts;
    for (const QString& line : errors) {
        if (counts[line]++ == 0) {
            order << line;
        }
    }
    QStringList grouped;
    for (const QString& line : std::as_const(order)) {
        const int n = counts.value(line);
        grouped << (n == 1 ? line : tr("%1 (%n times)", nullptr, n).arg(line));
    }
    return grouped;
}

QString SummaryPage::foldersCommand(const QString& store)
{
    const QString usual = Ferry::StoreSession::resolvedPath(Ferry::StoreSession::defaultStorePath());
    if (store == usual) {
        return QStringLiteral("ferry folders");
    }
    return QStringLiteral("ferry folders --store ") + shellQuoted(store);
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
        outcome = tr("The import was stopped. The messages imported before are complete and in the store.");
    } else if (r.status == Ferry::ImportRun::Status::Failed) {
        outcome = tr("The import finished with problems; the messages imported are in the store.");
    } else {
        outcome = tr("The import finished; the messages are in the store.");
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

    mFolderList->clear();
    for (const AssistantState::FolderCount& f : r.written) {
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

    const bool haveStore = !r.store.isEmpty() && QFileInfo(r.store).isDir();
    mStorePath->setFullText(r.store);
    mOpenCommand->setText(haveStore ? foldersCommand(r.store) : QString());
    mOpenCommand->setCursorPosition(0);
    mOpenHow->setVisible(haveStore);
    mOpenCommand->setVisible(haveStore);
    mOpenStore->setEnabled(haveStore);
    if (auto* save = findChild<QPushButton*>(QStringLiteral("saveReport"))) {
        save->setEnabled(!mState->reportPath.isEmpty() && QFile::exists(mState->reportPath));
    }
}
