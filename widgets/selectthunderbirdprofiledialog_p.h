// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

class QDialogButtonBox;

namespace Ferry {

class SelectThunderbirdProfileWidget;

// Modal dialog in which the user picks the profile to import from. OK (the default
// button, also Ctrl+Return) accepts; Cancel, Escape and closing reject. Internal to
// the library.
class SelectThunderbirdProfileDialog : public QDialog
{
    Q_OBJECT
public:
    // What exec() gives when the user asked for a folder of their own.
    static constexpr int OtherFolder = 2;

    explicit SelectThunderbirdProfileDialog(QWidget* parent = nullptr);
    ~SelectThunderbirdProfileDialog() override;

    void setProfiles(const QMap<QString, QString>& profiles, const QString& defaultProfilePath);
    QString chosenProfilePath() const;
    // Makes the entry carrying `path` current; nothing when no entry carries it.
    void setChosenProfilePath(const QString& path);
    // Adds the button "Other folder...", which ends the dialog with OtherFolder.
    void offerOtherFolder();

private:
    SelectThunderbirdProfileWidget* const mSelectProfileWidget;
    QDialogButtonBox* mButtonBox = nullptr;
};

} // namespace Ferry
