// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterbalsa.h"

#include "filedialogs.h"
#include "maildirtree_p.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>

namespace Ferry {

class FilterBalsa::Private
{
public:
    MaildirTree::WalkOptions options;
};

FilterBalsa::FilterBalsa()
    : Filter(i18n("Import Balsa Local Mails and Folder Structure"), QStringLiteral("Ferry developers"),
             i18n("<p><b>Balsa import filter</b></p>"
                  "<p>Select the base directory of your local Balsa mailfolder (usually ~/mail/).</p>"
                  "<p>Since it is possible to recreate the folder structure, the folders will be stored under: ")
                 + QLatin1Char('"') + QStringLiteral("Balsa-Import") + QLatin1Char('"') + i18n(".</p>"))
    , d(std::make_unique<Private>())
{
    // Balsa's own top-level folder, as the description promises: Balsa's mail is not
    // mixed into the folders of an Evolution import.
    d->options.topFolder = i18nc("define folder name where we import balsa mails", "Balsa-Import");
    d->options.naming = MaildirTree::Naming::DottedLevels;
    d->options.skippedEndings = {QStringLiteral(".db"), QStringLiteral(".cmeta"), QStringLiteral(".ev-summary"),
                                 QStringLiteral(".ibex.index"), QStringLiteral(".ibex.index.data")};
    d->options.splitMailboxes = true;
    d->options.shownFolder = [](const QString& folderPath) { return folderPath; };
}

FilterBalsa::~FilterBalsa() = default;

QString FilterBalsa::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/.balsa/");
}

QString FilterBalsa::localMailDirPath()
{
    return QDir::homePath() + QLatin1String("/mail/");
}

QString FilterBalsa::isMailerFound()
{
    if (QDir(defaultSettingsPath()).exists()) {
        return i18nc("name of balsa application", "Balsa");
    }
    return QString();
}

void FilterBalsa::import()
{
    clearCountDuplicate();
    const QString startDir = SourceWalk::startDirectory(localMailDirPath());
    // A cancelled dialog gives an empty answer, which is alerted.
    importMails(FileDialogs::instance()->getExistingDirectory(nullptr, QString(), startDir, QFileDialog::ShowDirsOnly));
}

void FilterBalsa::importMails(const QString& maildir)
{
    MaildirTree::importMails(this, maildir, d->options);
}

} // namespace Ferry
