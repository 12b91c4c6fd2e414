// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QWizardPage>

struct AssistantState;
class QLabel;

// The chosen filter's own description of what it imports and where it looks.
class InfoPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit InfoPage(AssistantState* state, QWidget* parent = nullptr);

    void initializePage() override;

private:
    AssistantState* const mState;
    QLabel* mInfo;
};
