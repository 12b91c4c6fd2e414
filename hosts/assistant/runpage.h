#pragma once

#include <QWizardPage>

struct AssistantState;

namespace Ferry {
class ImportMailsWidget;
class ImportRun;
} // namespace Ferry

// Runs the chosen filter through an import run as soon as the page is shown, with the
// filter's own dialogs, and shows its progress and log. The run happens on the GUI
// thread; the window is kept responsive by the events the progress reports let through.
class RunPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit RunPage(AssistantState* state, QWidget* parent = nullptr);
    ~RunPage() override;

    void initializePage() override;
    bool isComplete() const override;

    bool isRunning() const { return mRunning; }
    bool isStopRequested() const { return mStopRequested; }
    // Asks the run to stop after the message in hand; returns at once.
    void requestStop();

    Ferry::ImportMailsWidget* panel() const { return mPanel; }

Q_SIGNALS:
    void runningChanged(bool running);

private:
    void run();
    void setRunning(bool running);

    AssistantState* const mState;
    Ferry::ImportMailsWidget* mPanel;
    Ferry::ImportRun* mRun = nullptr; // while it runs
    bool mRunning = false;
    bool mStopRequested = false;
    bool mDone = false;
};
