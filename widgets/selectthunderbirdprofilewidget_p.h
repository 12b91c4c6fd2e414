// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;

namespace Ferry {

// The content of the profile chooser: "Select Profile:" and a combo box with one entry
// per profile. Internal to the library.
class SelectThunderbirdProfileWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SelectThunderbirdProfileWidget(QWidget* parent = nullptr);
    ~SelectThunderbirdProfileWidget() override;

    // One entry per profile, in name order, showing the name (marked " (default)" when
    // its path is `defaultProfilePath`) and carrying the path. The first entry is current.
    void setProfiles(const QMap<QString, QString>& profiles, const QString& defaultProfilePath);
    // The path of the current entry; empty when there is none.
    QString chosenProfilePath() const;
    // Makes the entry carrying `path` current; nothing when no entry carries it.
    void setChosenProfilePath(const QString& path);

private:
    struct Ui {
        QHBoxLayout* horizontalLayout = nullptr;
        QLabel* label = nullptr;
        QComboBox* profile = nullptr;
        void setupUi(QWidget* widget);
    };
    Ui* const ui;
};

} // namespace Ferry
