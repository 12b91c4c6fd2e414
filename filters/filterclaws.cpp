// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterclaws.h"

#include <tarni18n.h>

#include <QDir>
#include <QFileInfo>

namespace Ferry {

FilterClawsMail::FilterClawsMail()
{
    setName(i18n("Import Claws-mail Maildirs and Folder Structure"));
    setAuthor(QStringLiteral("Ferry developers"));
    setInfo(i18n("<p><b>Claws-mail import filter</b></p>"
                 "<p>Select the base directory of the Claws-mail mailfolder you want to import "
                 "(usually: ~/Mail ).</p>"
                 "<p>Since it is possible to recreate the folder structure, the folders "
                 "will be stored under: \"ClawsMail-Import\" in your local folder.</p>"
                 "<p>This filter also recreates the status of message, e.g. new or forwarded.</p>"));
}

FilterClawsMail::~FilterClawsMail() = default;

QString FilterClawsMail::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/.claws-mail/");
}

QString FilterClawsMail::isMailerFound()
{
    if (QFileInfo(defaultSettingsPath()).isDir()) {
        return i18nc("name of clawsMail application", "ClawsMail");
    }
    return QString();
}

QString FilterClawsMail::localMailDirPath()
{
    bool found = false;
    // Claws Mail writes the mailbox path relative to the home directory.
    const QString path = folderListMailboxPath(defaultSettingsPath() + QLatin1String("/folderlist.xml"), &found);
    return found ? QDir::homePath() + QLatin1Char('/') + path : QString();
}

bool FilterClawsMail::excludeFile(const QString& file)
{
    return file.endsWith(QLatin1String(".claws_cache")) || file.endsWith(QLatin1String(".claws_mark"))
        || file.endsWith(QLatin1String(".mh_sequences"));
}

QString FilterClawsMail::defaultInstallFolder() const
{
    return i18nc("define folder name where we will import clawsmail mails", "ClawsMail-Import") + QLatin1Char('/');
}

QString FilterClawsMail::markFile() const
{
    return QStringLiteral(".claws_mark");
}

} // namespace Ferry
