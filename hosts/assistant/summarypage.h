#pragma once

#include <QWizardPage>

struct AssistantState;
class QLabel;
class QListWidget;

// What the run did: messages imported, duplicates skipped, messages failed, folders
// written, and the error lines.
class SummaryPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit SummaryPage(AssistantState* state, QWidget* parent = nullptr);

    void initializePage() override;

    // Writes the run's report to `path` (CSV when it ends in ".csv", else JSON Lines).
    // False, with the reason, when there is none or it cannot be written.
    bool saveReport(const QString& path, QString* error);

private:
    QLabel* addCount(const char* objectName, const QString& caption);
    // The "Save report..." button, which asks where.
    void addSaveReport(class QVBoxLayout* layout);

    AssistantState* const mState;
    QLabel* mOutcome;
    QLabel* mImported;
    QLabel* mDuplicates;
    QLabel* mFailed;
    QLabel* mFolders;
    QLabel* mErrorsCaption;
    QListWidget* mErrors;
    class QFormLayout* mForm;
};
