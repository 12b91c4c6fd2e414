// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "selectthunderbirdprofile.h"

#include "filterthunderbird.h"
#include "selectthunderbirdprofiledialog_p.h"

#include <QDir>
#include <QPointer>

namespace Ferry {

// Lists the profiles, runs the chooser on them and turns the dialog's result code into a
// ProfileChoice. The answer starts as Cancelled and is changed only on a definite outcome.
ProfileChoice selectThunderbirdProfile(const QString& settingsFolder, QWidget* parent)
{
    QString defaultPath;
    const QMap<QString, QString> profiles = FilterThunderbird::listProfile(defaultPath, settingsFolder);
    ProfileChoice choice;
    if (profiles.isEmpty()) {
        choice.answer = ProfileChoice::Answer::OtherFolder;
        return choice;
    }
    // QPointer turns null if the parent deletes the dialog during exec(), which prevents a second
    // delete below.
    QPointer<SelectThunderbirdProfileDialog> dialog = new SelectThunderbirdProfileDialog(parent);
    dialog->setProfiles(profiles, defaultPath);
    dialog->setChosenProfilePath(defaultPath);
    dialog->offerOtherFolder();
    const int result = dialog->exec();
    // The dialog may have gone with its parent while it ran.
    if (!dialog) {
        return choice;
    }
    if (result == QDialog::Accepted) {
        const QString path = dialog->chosenProfilePath();
        choice.answer = ProfileChoice::Answer::Profile;
        // An absolute path passes through unchanged; with the folder /a/b, the relative
        // w7k2.default becomes /a/b/w7k2.default.
        choice.directory = QDir::cleanPath(QDir(settingsFolder).absoluteFilePath(path));
    } else if (result == SelectThunderbirdProfileDialog::OtherFolder) {
        choice.answer = ProfileChoice::Answer::OtherFolder;
    }
    delete dialog;
    return choice;
}

} // namespace Ferry
