#pragma once

#include "assistantstate.h"

#include <QWizard>

class RunPage;

// The import wizard: choose a filter (the mail programs found first), read what it
// imports, set the options, run it, and read the summary.
//
// Cancel while the import runs asks the run to stop after the message in hand; the
// wizard stays open until the run has wound down and then shows what was imported.
class ImportAssistant : public QWizard
{
    Q_OBJECT
public:
    enum PageId { FilterPageId, InfoPageId, OptionsPageId, RunPageId, SummaryPageId };

    explicit ImportAssistant(QWidget* parent = nullptr);
    ~ImportAssistant() override;

    AssistantState& state() { return mState; }
    RunPage* runPage() const { return mRunPage; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AssistantState mState;
    RunPage* mRunPage = nullptr;
};
