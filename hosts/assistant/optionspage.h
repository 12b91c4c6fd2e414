// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QWizardPage>

struct AssistantState;
class QCheckBox;
class QComboBox;
class QLineEdit;

// How to import: skip duplicates (by Message-ID, or by content), whether to see what
// would happen first, for the Thunderbird family whether to import the offline copies
// of IMAP accounts too, the store, the layout of a new store, and a folder of the store
// to import below. Its fields are "removeDuplicates", "contentDuplicates",
// "dryRunFirst", "includeImapCache", "store", "layout" (a name of
// StoreSession::layoutNames(), empty for the store's own) and "into".
class OptionsPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit OptionsPage(AssistantState* state, QWidget* parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;

private:
    // The choices of duplicates by content and of a dry run first.
    void addRunChoices(class QVBoxLayout* layout);

    AssistantState* const mState;
    QCheckBox* mRemoveDuplicates;
    QCheckBox* mIncludeImapCache;
    QLineEdit* mStore;
    QComboBox* mLayout;
    QLineEdit* mInto;
};
