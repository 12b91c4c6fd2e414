// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "othermailerutil.h"

#include <tarni18n.h>

#include <QDir>
#include <QStandardPaths>

namespace Ferry {

namespace OtherMailerUtil {

namespace {
QString configLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}
} // namespace

QString lanternDefaultPath()
{
    // Lantern keeps its settings in a folder named after its organisation's domain.
    return configLocation() + QLatin1String("/lanternmail.org/");
}

QString gearyDefaultPath()
{
    return configLocation() + QLatin1String("/geary/");
}

QString nylasMailDefaultPath()
{
    return QDir::homePath() + QLatin1String("/.nylas-mail/");
}

QList<FoundMailer> foundMailers()
{
    QList<FoundMailer> found;
    const auto probe = [&found](const QString& folder, const QString& name) {
        if (QDir(folder).exists()) {
            found << FoundMailer{name, folder};
        }
    };
    probe(lanternDefaultPath(), i18nc("name of lantern application", "Lantern"));
    probe(gearyDefaultPath(), i18nc("name of geary application", "Geary"));
    probe(nylasMailDefaultPath(), i18nc("name of nylas application", "Nylas"));
    return found;
}

QStringList isMailerFound()
{
    QStringList names;
    const QList<FoundMailer> found = foundMailers();
    for (const FoundMailer& m : found) {
        names << m.name;
    }
    return names;
}

} // namespace OtherMailerUtil

} // namespace Ferry
