#pragma once

#include <QWizardPage>

class QCheckBox;
class QLineEdit;

// How to import: skip duplicates (by Message-ID, or by content), whether to see what
// would happen first, the store, and a folder of the store to import below. Its fields
// are "removeDuplicates", "contentDuplicates", "dryRunFirst", "store" and "into".
class OptionsPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit OptionsPage(QWidget* parent = nullptr);

    bool isComplete() const override;

private:
    // The choices of duplicates by content and of a dry run first.
    void addRunChoices(class QVBoxLayout* layout);

    QCheckBox* mRemoveDuplicates;
    QLineEdit* mStore;
    QLineEdit* mInto;
};
