#pragma once

#include <QWizardPage>

struct AssistantState;
class QCheckBox;
class QComboBox;
class QLineEdit;

// How to import: skip duplicates, the store, the layout of a new store, a folder of the
// store to import below, and for the Thunderbird family whether to import the offline
// copies of IMAP accounts too. Its fields are "removeDuplicates", "store", "layout"
// (a name of StoreSession::layoutNames(), empty for the store's own), "into" and
// "includeImapCache".
class OptionsPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit OptionsPage(AssistantState* state, QWidget* parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;

private:
    AssistantState* const mState;
    QCheckBox* mRemoveDuplicates;
    QLineEdit* mStore;
    QComboBox* mLayout;
    QLineEdit* mInto;
    QCheckBox* mIncludeImapCache;
};
