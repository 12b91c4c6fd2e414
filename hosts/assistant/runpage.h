// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QList>
#include <QStringList>
#include <QWizardPage>

struct AssistantState;

namespace Ferry {
class ImportMailsWidget;
class ImportRun;
} // namespace Ferry

// Runs the chosen filter through an import run as soon as the page is shown, with the
// filter's own dialogs, and shows its progress and log. With the option "dryRunFirst"
// the first run is a dry run, which writes nothing: the page tells what the import
// would do, and "Import now" imports the same sources for real. The run happens on the GUI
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
    // What the dry run found, shown above the panel; hidden until there is one.
    class QLabel* wouldHappen() const { return mWouldHappen; }
    // Imports for real what the dry run looked at.
    void importNow();

Q_SIGNALS:
    void runningChanged(bool running);

private:
    void run();
    // One run, a dry one or not, with the filter's dialogs (answered with `replay`
    // where given); the result goes to the state.
    void runOnce(bool dryRun, const QList<QStringList>& replay);
    void showWouldHappen();
    void setRunning(bool running);

    AssistantState* const mState;
    Ferry::ImportMailsWidget* mPanel;
    Ferry::ImportRun* mRun = nullptr; // while it runs
    bool mRunning = false;
    bool mStopRequested = false;
    bool mDone = false;
    class QLabel* mWouldHappen;
    class QPushButton* mImportNow;
    QList<QStringList> mAnswers; // of the dry run's dialogs
};
