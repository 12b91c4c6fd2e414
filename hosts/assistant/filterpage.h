// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QWizardPage>

struct AssistantState;
class QLabel;
class QListWidget;

// Every filter by name, the mail programs found for this user first, each with the
// folder found; below, the programs found that no filter imports. The choice builds
// the filter.
class FilterPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit FilterPage(AssistantState* state, QWidget* parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;

private:
    AssistantState* const mState;
    QListWidget* mList;
    QLabel* mOthers;
};
