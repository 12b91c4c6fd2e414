// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QWizardPage>

struct AssistantState;
class ElidedLabel;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

// What the run did: messages imported, duplicates skipped, messages failed, the
// folders written with the messages each received, the problems met (a line repeated
// shown once, with how often), where the store is and how to open the mail.
//
// Its row of buttons ("actions") opens the store's folder in the desktop's file
// manager; more actions on the run's outcome go beside it.
class SummaryPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit SummaryPage(AssistantState* state, QWidget* parent = nullptr);

    void initializePage() override;

    // The error lines once each kind (lines that differ only in their numbers are one
    // kind, see ProblemList), in the order first met, a repeated one with its count.
    static QStringList groupedErrors(const QStringList& errors);
    // The command line that lists the folders of `store`.
    static QString foldersCommand(const QString& store);

    QHBoxLayout* actions() const { return mActions; }

    // Writes the run's report to `path` (CSV when it ends in ".csv", else JSON Lines).
    // False, with the reason, when there is none or it cannot be written.
    bool saveReport(const QString& path, QString* error);

private:
    QLabel* addCount(const char* objectName, const QString& caption);
    // The "Save report..." button, which asks where, added to the row of actions.
    void addSaveReport(QHBoxLayout* layout);

    AssistantState* const mState;
    QLabel* mOutcome;
    QLabel* mImported;
    QLabel* mDuplicates;
    QLabel* mFailed;
    QLabel* mFolders;
    ElidedLabel* mStorePath;
    QTreeWidget* mFolderList;
    QLabel* mErrorsCaption;
    QListWidget* mErrors;
    QLabel* mOpenHow;
    QLineEdit* mOpenCommand;
    QPushButton* mOpenStore;
    QHBoxLayout* mActions;
    QFormLayout* mForm;
};
