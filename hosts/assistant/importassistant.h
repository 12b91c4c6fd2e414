// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "assistantstate.h"

#include <QWizard>

class RunPage;

// The import wizard: choose a filter (the mail programs found first), read what it
// imports, set the options, run it, and read the summary.
//
// Cancel while the import runs asks the run to stop after the message in hand;
// Escape and closing the window ask the user first, since either is easily done by
// mistake. The wizard stays open until the run has wound down and then shows what
// was imported.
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
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Asks whether to stop the run, and stops it on yes. The run waits meanwhile: it
    // is on the stack below the question.
    void askToStop();

    AssistantState mState;
    RunPage* mRunPage = nullptr;
    bool mAsking = false;
};
