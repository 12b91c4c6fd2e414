#pragma once

#include <QWizardPage>

class QCheckBox;
class QLineEdit;

// How to import: skip duplicates, the store, and a folder of the store to import
// below. Its fields are "removeDuplicates", "store" and "into".
class OptionsPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit OptionsPage(QWidget* parent = nullptr);

    bool isComplete() const override;

private:
    QCheckBox* mRemoveDuplicates;
    QLineEdit* mStore;
    QLineEdit* mInto;
};
