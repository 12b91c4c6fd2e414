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

private:
    QLabel* addCount(const char* objectName, const QString& caption);

    AssistantState* const mState;
    QLabel* mOutcome;
    QLabel* mImported;
    QLabel* mDuplicates;
    QLabel* mFailed;
    QLabel* mFolders;
    QLabel* mHowToOpen;
    QLabel* mErrorsCaption;
    QListWidget* mErrors;
    class QFormLayout* mForm;
};
