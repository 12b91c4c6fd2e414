#include "optionspage.h"

#include <Ferry/StoreImporter/storesession.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizard>

OptionsPage::OptionsPage(QWidget* parent)
    : QWizardPage(parent)
    , mRemoveDuplicates(new QCheckBox(tr("&Skip messages the target folder already holds (same Message-ID)"), this))
    , mStore(new QLineEdit(Ferry::StoreSession::defaultStorePath(), this))
    , mInto(new QLineEdit(this))
{
    setTitle(tr("Options"));
    setSubTitle(tr("Where the mail goes. When you click Import, you choose where to read it from."));
    mRemoveDuplicates->setObjectName(QStringLiteral("removeDuplicates"));
    mStore->setObjectName(QStringLiteral("store"));
    mInto->setObjectName(QStringLiteral("into"));
    mInto->setPlaceholderText(tr("the top of the store"));
    mInto->setToolTip(tr("A folder of the store such as Archive/2024, made where missing."));

    // Alt+B is the wizard's Back, Alt+W the dry run's.
    auto* browse = new QPushButton(tr("B&rowse..."), this);
    browse->setObjectName(QStringLiteral("browseStore"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, tr("Mail store"), mStore->text());
        if (!dir.isEmpty()) {
            mStore->setText(dir);
        }
    });
    auto* storeRow = new QHBoxLayout;
    storeRow->addWidget(mStore);
    storeRow->addWidget(browse);

    auto* form = new QFormLayout;
    // A row of a layout gets no buddy of its own: the label names the line edit.
    auto* storeLabel = new QLabel(tr("S&tore:"), this);
    storeLabel->setBuddy(mStore);
    form->addRow(storeLabel, storeRow);
    form->addRow(tr("Import into &folder:"), mInto);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mRemoveDuplicates);
    addRunChoices(layout);
    layout->addSpacing(8);
    layout->addLayout(form);
    layout->addStretch();
    // Tab goes as the eye does, from the top down: the choices, the store and its
    // button, the folder below it.
    const QList<QWidget*> order{mRemoveDuplicates,
                                findChild<QCheckBox*>(QStringLiteral("contentDuplicates")),
                                findChild<QCheckBox*>(QStringLiteral("dryRunFirst")),
                                mStore,
                                browse,
                                mInto};
    for (int i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }

    registerField(QStringLiteral("removeDuplicates"), mRemoveDuplicates);
    registerField(QStringLiteral("store"), mStore);
    registerField(QStringLiteral("into"), mInto);
    connect(mStore, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);

    // Once the import has begun there is no way back to change it.
    setCommitPage(true);
    setButtonText(QWizard::CommitButton, tr("&Import"));
}

void OptionsPage::addRunChoices(QVBoxLayout* layout)
{
    auto* content = new QCheckBox(tr("Compare whole &messages, not Message-IDs (also finds copies that have none)"),
                                  this);
    content->setObjectName(QStringLiteral("contentDuplicates"));
    content->setEnabled(false);
    connect(mRemoveDuplicates, &QCheckBox::toggled, content, &QCheckBox::setEnabled);
    auto* indented = new QHBoxLayout;
    indented->addSpacing(24);
    indented->addWidget(content);
    layout->addLayout(indented);
    auto* dryRun = new QCheckBox(tr("Show &what would happen first, without writing anything"), this);
    dryRun->setObjectName(QStringLiteral("dryRunFirst"));
    layout->addWidget(dryRun);
    registerField(QStringLiteral("contentDuplicates"), content);
    registerField(QStringLiteral("dryRunFirst"), dryRun);
}

bool OptionsPage::isComplete() const
{
    return !mStore->text().trimmed().isEmpty();
}
