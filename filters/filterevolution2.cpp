// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterevolution2.h"

#include "filedialogs.h"
#include "filterinfo.h"
#include "mboxtree_p.h"
#include "sourcewalk.h"

#include <tarni18n.h>

#include <QDir>

namespace Ferry {

namespace {
bool isSkippedFile(const QString& name)
{
    static const QLatin1String endings[] = {
        QLatin1String(".db"),         QLatin1String(".cmeta"),           QLatin1String(".ev-summary"),
        QLatin1String(".ibex.index"), QLatin1String(".ibex.index.data"),
    };
    for (const QLatin1String& ending : endings) {
        if (name.endsWith(ending)) {
            return true;
        }
    }
    return false;
}
} // namespace

class FilterEvolution_v2::Private
{
};

FilterEvolution_v2::FilterEvolution_v2()
    : Filter(i18n("Import Evolution 2.x Local Mails and Folder Structure"),
             QStringLiteral("Ferry developers"),
             i18n("<p><b>Evolution 2.x import filter</b></p>"
                  "<p>Select the base directory of your local Evolution mailfolder"
                  " (usually ~/.evolution/mail/local/).</p>"
                  "<p><b>Note:</b> Never choose a Folder which <u>does not</u> contain mbox-files (for example"
                  " a maildir): if you do, you will get many new folders.</p>"
                  "<p>Since it is possible to recreate the folder structure, the folders"
                  " will be stored under: \"Evolution-Import\".</p>"))
    , d(std::make_unique<Private>())
{
}

FilterEvolution_v2::~FilterEvolution_v2() = default;

QString FilterEvolution_v2::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/.evolution/mail/local");
}

QString FilterEvolution_v2::isMailerFound()
{
    if (QDir(defaultSettingsPath()).exists()) {
        return i18nc("name of evolution application", "Evolution (v2)");
    }
    return QString();
}

void FilterEvolution_v2::import()
{
    clearCountDuplicate();
    const QString chosen = FileDialogs::instance()->getExistingDirectory(
        nullptr, QString(), SourceWalk::startDirectory(defaultSettingsPath()), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty()) {
        importMails(chosen);
    }
}

void FilterEvolution_v2::importMails(const QString& maildir)
{
    MboxTreeImport(this, QStringLiteral("Evolution-Import/"), isSkippedFile).run(maildir);
}

} // namespace Ferry
