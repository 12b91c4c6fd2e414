// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "selectthunderbirdprofiledialog_p.h"

#include "selectthunderbirdprofilewidget_p.h"

#include <tarni18n.h>

#include <QDialogButtonBox>
#include <QKeySequence>
#include <QPushButton>
#include <QVBoxLayout>

namespace Ferry {

// Wraps the profile widget in a modal dialog with a button box and passes the profile calls on to
// that widget. The outcome leaves through the result code of exec(), while the chosen path is read
// separately and stays available until the dialog is deleted.
SelectThunderbirdProfileDialog::SelectThunderbirdProfileDialog(QWidget* parent)
    : QDialog(parent)
    , mSelectProfileWidget(new SelectThunderbirdProfileWidget(this))
{
    setWindowTitle(i18nc("@title:window", "Select thunderbird profile"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    mSelectProfileWidget->setObjectName(QStringLiteral("selectprofile"));
    layout->addWidget(mSelectProfileWidget);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    QPushButton* okButton = buttonBox->button(QDialogButtonBox::Ok);
    okButton->setDefault(true);
    okButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttonBox);
    // Kept so that offerOtherFolder() can add its button later.
    mButtonBox = buttonBox;
}

SelectThunderbirdProfileDialog::~SelectThunderbirdProfileDialog() = default;

void SelectThunderbirdProfileDialog::setProfiles(const QMap<QString, QString>& profiles,
                                                 const QString& defaultProfilePath)
{
    // Fill the list before calling setChosenProfilePath(), which can select only entries that
    // exist.
    mSelectProfileWidget->setProfiles(profiles, defaultProfilePath);
}

QString SelectThunderbirdProfileDialog::chosenProfilePath() const
{
    return mSelectProfileWidget->chosenProfilePath();
}

void SelectThunderbirdProfileDialog::setChosenProfilePath(const QString& path)
{
    mSelectProfileWidget->setChosenProfilePath(path);
}

void SelectThunderbirdProfileDialog::offerOtherFolder()
{
    // The object name marks the button as already added, so a repeated call changes nothing.
    if (mButtonBox->findChild<QPushButton*>(QStringLiteral("otherFolder"))) {
        return;
    }
    // A button with ActionRole triggers neither accepted nor rejected of the box, hence its own
    // connection below.
    QPushButton* other = mButtonBox->addButton(i18n("&Other folder..."), QDialogButtonBox::ActionRole);
    other->setObjectName(QStringLiteral("otherFolder"));
    // Ends exec() with 2, distinct from Rejected (0) and Accepted (1).
    connect(other, &QPushButton::clicked, this, [this] { done(OtherFolder); });
}

} // namespace Ferry
