// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "filterpage.h"

#include <Ferry/Core/filter.h>
#include <Ferry/Filters/filterregistry.h>
#include <Ferry/Filters/othermailerutil.h>

#include "assistantstate.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWizard>

#include <tarni18n.h>

namespace {
constexpr int IdRole = Qt::UserRole;
}

FilterPage::FilterPage(AssistantState* state, QWidget* parent)
    : QWizardPage(parent)
    , mState(state)
    , mList(new QListWidget(this))
    , mOthers(new QLabel(this))
{
    setTitle(i18n("What to import"));
    setSubTitle(i18n("Choose the program or the kind of file to import mail from. Programs found on this "
                   "computer come first."));
    mList->setObjectName(QStringLiteral("filters"));
    // One line per line of an entry, a long folder shortened in its middle.
    mList->setWordWrap(false);
    mList->setTextElideMode(Qt::ElideMiddle);
    mList->setSpacing(2);
    mOthers->setObjectName(QStringLiteral("others"));
    mOthers->setWordWrap(true);
    mOthers->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mList);
    layout->addWidget(mOthers);
    connect(mList, &QListWidget::currentItemChanged, this, &QWizardPage::completeChanged);
    // Return reaches the wizard's Next button by itself; a double click is the other
    // way to go on with an entry. (Going on upon "activated" as well would move two
    // pages for one Return.)
    connect(mList, &QListWidget::itemDoubleClicked, this, [this] { wizard()->next(); });
}

void FilterPage::initializePage()
{
    // Looked for anew each time the page is shown: the user may just have installed
    // or set up a program.
    mList->clear();
    const QList<Ferry::FilterRegistry::Detection> found = Ferry::FilterRegistry::detect();
    QStringList listed;
    for (const Ferry::FilterRegistry::Detection& d : found) {
        const std::unique_ptr<Ferry::Filter> filter = d.entry->create();
        auto* item = new QListWidgetItem(i18nc("a program found on this computer: its filter, the program, its folder", "%1\n%2 found in %3", filter->name(), d.name, d.folder), mList);
        item->setToolTip(d.folder);
        item->setData(IdRole, d.entry->id);
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        listed << d.entry->id;
    }
    for (const Ferry::FilterRegistry::Entry& e : Ferry::FilterRegistry::entries()) {
        if (listed.contains(e.id)) {
            continue;
        }
        const std::unique_ptr<Ferry::Filter> filter = e.create();
        auto* item = new QListWidgetItem(filter->name(), mList);
        item->setData(IdRole, e.id);
    }
    mList->setCurrentRow(0);

    QStringList others;
    for (const Ferry::OtherMailerUtil::FoundMailer& m : Ferry::OtherMailerUtil::foundMailers()) {
        others << i18nc("a mail program and its folder", "%1 (%2)", m.name, m.folder);
    }
    mOthers->setText(others.isEmpty() ? QString()
                                      : i18n("Also found, but there is no filter to import from them: %1.",
                                                   others.join(i18nc("between the items of a list", ", "))));
    mOthers->setVisible(!others.isEmpty());
}

bool FilterPage::isComplete() const
{
    return mList->currentItem() != nullptr;
}

bool FilterPage::validatePage()
{
    const QListWidgetItem* item = mList->currentItem();
    mState->entry = item ? Ferry::FilterRegistry::find(item->data(IdRole).toString()) : nullptr;
    if (!mState->entry) {
        return false;
    }
    mState->filter = mState->entry->create();
    return true;
}
