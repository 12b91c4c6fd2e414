#include "filtericedove.h"

#include <tarni18n.h>

#include <QDir>

namespace Ferry {

FilterIcedove::FilterIcedove()
{
    setName(i18n("Import Icedove Mails and Folder Structure"));
    setAuthor(QStringLiteral("Ferry developers"));
    setInfo(i18n("<p><b>Icedove import filter</b></p>"
                 "<p>Select your base Icedove mailfolder (usually ~/.icedove/*.default/Mail/Local Folders/).</p>"
                 "<p><b>Note:</b> Never choose a Folder which <u>does not</u> contain mbox-files (for example,"
                 " a maildir): if you do, you will get many new folders.</p>"
                 "<p>Since it is possible to recreate the folder structure, the folders"
                 " will be stored under: \"Icedove-Import\".</p>"));
}

FilterIcedove::~FilterIcedove() = default;

QString FilterIcedove::defaultSettingsPath()
{
    return QDir::homePath() + QLatin1String("/.icedove/");
}

QString FilterIcedove::defaultInstallFolder() const
{
    return QStringLiteral("Icedove-Import/");
}

QString FilterIcedove::settingsPath()
{
    return defaultSettingsPath();
}

QString FilterIcedove::isMailerFound()
{
    if (QDir(defaultSettingsPath()).exists()) {
        return i18nc("name of icedove application", "Icedove");
    }
    return QString();
}

} // namespace Ferry
