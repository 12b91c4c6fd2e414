// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "optionspage.h"

#include "assistantstate.h"

#include <Ferry/StoreImporter/storesession.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizard>

#include <tarni18n.h>

// Builds the form of import choices and publishes them as wizard fields, which RunPage reads by
// name when it puts together the options of a run. The constructor makes the widgets and has
// addRunChoices() add two check boxes, which it then finds again by object name for the tab order.
// initializePage() fits the page to the chosen mail program, and isComplete() holds the Import
// button back while the store path is blank.
OptionsPage::OptionsPage(AssistantState* state, QWidget* parent)
    : QWizardPage(parent)
    , mState(state)
    , mRemoveDuplicates(new QCheckBox(i18n("&Skip messages the target folder already holds (same Message-ID)"), this))
    , mIncludeImapCache(new QCheckBox(i18n("Also import the offline &copies of IMAP accounts (the server keeps "
                                         "that mail)"),
                                      this))
    , mStore(new QLineEdit(Ferry::StoreSession::defaultStorePath(), this))
    , mLayout(new QComboBox(this))
    , mInto(new QLineEdit(this))
{
    setTitle(i18n("Options"));
    setSubTitle(i18n("Where the mail goes. When you click Import, you choose where to read it from."));
    mRemoveDuplicates->setObjectName(QStringLiteral("removeDuplicates"));
    mStore->setObjectName(QStringLiteral("store"));
    mInto->setObjectName(QStringLiteral("into"));
    mInto->setPlaceholderText(i18n("the top of the store"));
    mInto->setToolTip(i18n("A folder of the store such as Archive/2024, made where missing."));
    mIncludeImapCache->setObjectName(QStringLiteral("includeImapCache"));
    mLayout->setObjectName(QStringLiteral("layout"));
    // The visible text is translated; the item data is what the "layout" field carries to the run,
    // so it must stay untranslated.
    mLayout->addItem(i18n("As the store has it (skiff for a new store)"), QString());
    mLayout->addItem(i18n("skiff: each folder a maildir of its own"), QStringLiteral("skiff"));
    mLayout->addItem(i18n("maildir++: as Dovecot and Courier keep it"), QStringLiteral("maildir++"));
    mLayout->addItem(i18n("fs: folders nested as directories (Dovecot LAYOUT=fs, mutt, notmuch)"), QStringLiteral("fs"));

    // Alt+B is the wizard's Back, Alt+W the dry run's.
    auto* browse = new QPushButton(i18n("B&rowse..."), this);
    browse->setObjectName(QStringLiteral("browseStore"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, i18n("Mail store"), mStore->text());
        // A cancelled dialog returns an empty string; the path already typed then stays.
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
    form->addRow(i18n("&Layout:"), mLayout);
    form->addRow(i18n("Import into &folder:"), mInto);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mRemoveDuplicates);
    // Must run before the tab order below is set: findChild() looks up the two check boxes made
    // here and would return null without them.
    addRunChoices(layout);
    layout->addWidget(mIncludeImapCache);
    layout->addSpacing(8);
    layout->addLayout(form);
    layout->addStretch();
    // Tab goes as the eye does, from the top down: the choices, the store and its
    // button, the folder below it.
    const QList<QWidget*> order{mRemoveDuplicates,
                                findChild<QCheckBox*>(QStringLiteral("contentDuplicates")),
                                findChild<QCheckBox*>(QStringLiteral("dryRunFirst")),
                                mIncludeImapCache,
                                mStore,
                                browse,
                                mLayout,
                                mInto};
    // Each call places one widget right after the one before it, so the chain starts at index 1
    // and eight widgets take seven calls.
    for (int i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }

    registerField(QStringLiteral("removeDuplicates"), mRemoveDuplicates);
    registerField(QStringLiteral("store"), mStore);
    // Without the property named here the field would hold the row number: choosing the third row
    // has to give "maildir++", not 2.
    registerField(QStringLiteral("layout"), mLayout, "currentData", SIGNAL(currentIndexChanged(int)));
    registerField(QStringLiteral("into"), mInto);
    registerField(QStringLiteral("includeImapCache"), mIncludeImapCache);
    // The store is not registered as a mandatory field, so the wizard asks isComplete() again only
    // when told to.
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
    // Starts disabled to match the unchecked box above it, since toggled() is emitted only on a
    // change.
    content->setEnabled(false);
    // Disabling does not uncheck: "contentDuplicates" can still be true while "removeDuplicates"
    // is false, so RunPage uses it only when both are set.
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

// Without an entry, or with one that has no settings folder, the box is hidden. Hiding keeps its
// check mark, but RunPage hands the field only to a FilterThunderbird.
void OptionsPage::initializePage()
{
    // Only the Thunderbird family keeps offline copies of IMAP accounts.
    mIncludeImapCache->setVisible(mState->entry && mState->entry->settingsFolder);
}

// Trims as RunPage does when it reads the field, so a path of spaces alone counts as empty here
// too.
bool OptionsPage::isComplete() const
{
    return !mStore->text().trimmed().isEmpty();
}
