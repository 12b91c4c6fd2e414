// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterevolution3.h"

#include "filedialogs.h"
#include "filterinfo.h"
#include "maildirtree_p.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>

namespace Ferry {

class FilterEvolution_v3::Private
{
public:
    MaildirTree::WalkOptions options;
};

FilterEvolution_v3::FilterEvolution_v3()
    : Filter(i18n("Import Evolution 3.x Local Mails and Folder Structure"), QStringLiteral("Ferry developers"),
             i18n("<p><b>Evolution 3.x import filter</b></p>"
                  "<p>Select the base directory of your local Evolution mailfolder"
                  " (usually ~/.local/share/evolution/mail/local/).</p>"
                  "<p>Since it is possible to recreate the folder structure, the folders will be stored under: ")
                 + QLatin1Char('"') + QStringLiteral("Evolution-Import") + QLatin1Char('"') + i18n(".</p>"))
    , d(std::make_unique<Private>())
{
    d->options.topFolder = i18nc("define folder name where we import evolution mails", "Evolution-Import");
    d->options.naming = MaildirTree::Naming::DottedLevels;
    d->options.skippedEndings = {QStringLiteral(".db"), QStringLiteral(".cmeta"), QStringLiteral(".ev-summary"),
                                 QStringLiteral(".ibex.index"), QStringLiteral(".ibex.index.data")};
    d->options.shownFolder = [](const QString& folderPath) { return folderPath; };
}

FilterEvolution_v3::~FilterEvolution_v3() = default;

QString FilterEvolution_v3::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/.local/share/evolution/mail/local/");
}

QString FilterEvolution_v3::isMailerFound()
{
    if (QDir(defaultSettingsPath()).exists()) {
        return i18nc("name of evolution application", "Evolution (v3)");
    }
    return QString();
}

void FilterEvolution_v3::import()
{
    clearCountDuplicate();
    const QString startDir = SourceWalk::startDirectory(defaultSettingsPath());
    const QString chosen = FileDialogs::instance()->getExistingDirectory(nullptr, QString(), startDir,
                                                                         QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return;
    }
    importMails(chosen);
}

void FilterEvolution_v3::importMails(const QString& maildir)
{
    MaildirTree::importMails(this, maildir, d->options);
}

} // namespace Ferry
