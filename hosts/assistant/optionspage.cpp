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

#include <tarni18n.h>

OptionsPage::OptionsPage(QWidget* parent)
    : QWizardPage(parent)
    , mRemoveDuplicates(new QCheckBox(i18n("&Skip messages the target folder already holds (same Message-ID)"), this))
    , mStore(new QLineEdit(Ferry::StoreSession::defaultStorePath(), this))
    , mInto(new QLineEdit(this))
{
    setTitle(i18n("Options"));
    setSubTitle(i18n("Where the mail goes. When you click Import, you choose where to read it from."));
    mRemoveDuplicates->setObjectName(QStringLiteral("removeDuplicates"));
    mStore->setObjectName(QStringLiteral("store"));
    mInto->setObjectName(QStringLiteral("into"));
    mInto->setPlaceholderText(i18n("the top of the store"));
    mInto->setToolTip(i18n("A folder of the store such as Archive/2024, made where missing."));

    // Alt+B is the wizard's Back, Alt+W the dry run's.
    auto* browse = new QPushButton(i18n("B&rowse..."), this);
    browse->setObjectName(QStringLiteral("browseStore"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, i18n("Mail store"), mStore->text());
        if (!dir.isEmpty()) {
            mStore->setText(dir);
        }
    });
    auto* storeRow = new QHBoxLayout;
    storeRow->addWidget(mStore);
    storeRow->addWidget(browse);

    auto* form = new QFormLayout;
    // A row of a layout gets no buddy of its own: the label names the line edit.
    auto* storeLabel = new QLabel(i18n("S&tore:"), this);
    storeLabel->setBuddy(mStore);
    form->addRow(storeLabel, storeRow);
    form->addRow(i18n("Import into &folder:"), mInto);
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
    setButtonText(QWizard::CommitButton, i18n("&Import"));
}

void OptionsPage::addRunChoices(QVBoxLayout* layout)
{
    auto* content = new QCheckBox(i18n("Compare whole &messages, not Message-IDs (also finds copies that have none)"),
                                  this);
    content->setObjectName(QStringLiteral("contentDuplicates"));
    content->setEnabled(false);
    connect(mRemoveDuplicates, &QCheckBox::toggled, content, &QCheckBox::setEnabled);
    auto* indented = new QHBoxLayout;
    indented->addSpacing(24);
    indented->addWidget(content);
    layout->addLayout(indented);
    auto* dryRun = new QCheckBox(i18n("Show &what would happen first, without writing anything"), this);
    dryRun->setObjectName(QStringLiteral("dryRunFirst"));
    layout->addWidget(dryRun);
    registerField(QStringLiteral("contentDuplicates"), content);
    registerField(QStringLiteral("dryRunFirst"), dryRun);
}

bool OptionsPage::isComplete() const
{
    return !mStore->text().trimmed().isEmpty();
}
