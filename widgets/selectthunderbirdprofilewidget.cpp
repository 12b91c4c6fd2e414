// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "selectthunderbirdprofilewidget_p.h"

#include <tarni18n.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace Ferry {

// Shows the profiles in a combo box whose entries display a name and carry the path as user data.
// setProfiles() fills it, and the other two methods read or move the current entry by that path,
// never by the text shown.
void SelectThunderbirdProfileWidget::Ui::setupUi(QWidget* widget)
{
    if (widget->objectName().isEmpty()) {
        widget->setObjectName(QStringLiteral("SelectThunderbirdProfileWidget"));
    }
    widget->resize(400, 33);

    horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    label = new QLabel(widget);
    label->setObjectName(QStringLiteral("label"));
    label->setText(i18n("Select Profile:"));
    horizontalLayout->addWidget(label);

    profile = new QComboBox(widget);
    profile->setObjectName(QStringLiteral("profile"));
    horizontalLayout->addWidget(profile);
    label->setBuddy(profile);

    QMetaObject::connectSlotsByName(widget);
}

SelectThunderbirdProfileWidget::SelectThunderbirdProfileWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui)
{
    ui->setupUi(this);
}

SelectThunderbirdProfileWidget::~SelectThunderbirdProfileWidget()
{
    // Frees only the struct of pointers; the layout, label and combo box are deleted by Qt with
    // their parent.
    delete ui;
}

void SelectThunderbirdProfileWidget::setProfiles(const QMap<QString, QString>& profiles,
                                                 const QString& defaultProfilePath)
{
    // QMap iterates in key order, which sorts the entries by name. They are added after any
    // already present.
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
        QString text = it.key();
        if (it.value() == defaultProfilePath) {
            // Only the shown text changes: work with the default path reads "work (default)".
            text += i18n(" (default)");
        }
        ui->profile->addItem(text, it.value());
    }
}

QString SelectThunderbirdProfileWidget::chosenProfilePath() const
{
    return ui->profile->currentData(Qt::UserRole).toString();
}

void SelectThunderbirdProfileWidget::setChosenProfilePath(const QString& path)
{
    // findData() gives -1 for an unknown path, and the current entry then stays.
    const int index = ui->profile->findData(path, Qt::UserRole, Qt::MatchExactly);
    if (index >= 0) {
        ui->profile->setCurrentIndex(index);
    }
}

} // namespace Ferry
