// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "infopage.h"

#include <Ferry/Core/filter.h>

#include "assistantstate.h"

#include <QLabel>
#include <QVBoxLayout>

// Shows the name and rich-text description of the filter held in the shared state: the constructor
// builds an empty label, and initializePage() fills it when the wizard reaches the page, so the
// filter must be set by then.
InfoPage::InfoPage(AssistantState* state, QWidget* parent)
    : QWizardPage(parent)
    , mState(state)
    , mInfo(new QLabel(this))
{
    mInfo->setObjectName(QStringLiteral("info"));
    mInfo->setTextFormat(Qt::RichText);
    mInfo->setWordWrap(true);
    mInfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mInfo);
    layout->addStretch();
}

void InfoPage::initializePage()
{
    setTitle(mState->filter->name());
    mInfo->setText(mState->filter->info());
}
