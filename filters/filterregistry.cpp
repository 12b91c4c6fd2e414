// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterregistry.h"

#include "filterapplemail.h"
#include "filterarchive.h"
#include "filterbalsa.h"
#include "filterclaws.h"
#include "filterevolution.h"
#include "filterevolution2.h"
#include "filterevolution3.h"
#include "filtergmail.h"
#include "filtericedove.h"
#include "filterlnotes.h"
#include "filtermailapp.h"
#include "filtermaildir.h"
#include "filtermailman.h"
#include "filtermbox.h"
#include "filtermsg.h"
#include "filteroe.h"
#include "filteropera.h"
#include "filterpmail.h"
#include "filterpst.h"
#include "filterplain.h"
#include "filterseamonkey.h"
#include "filtersylpheed.h"
#include "filterthebat.h"
#include "filterthunderbird.h"

#include <QDir>
#include <QFileInfo>

namespace Ferry {

namespace {

template <typename T>
std::unique_ptr<Filter> make()
{
    return std::make_unique<T>();
}

// The default profile of a profile filter whose settings folder is T's.
template <typename T>
QString defaultProfileOf()
{
    return FilterRegistry::defaultProfileDirectory(T::defaultSettingsPath());
}

QString absoluteProfileDirectory(const QString& settingsFolder, const QString& path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::cleanPath(settingsFolder + QLatin1Char('/') + path);
}

// `path` when it is a directory, else "".
QString existing(const QString& path)
{
    return QFileInfo(path).isDir() ? path : QString();
}

template <typename T>
QString existingDir()
{
    return existing(T::defaultSettingsPath());
}

// Sylpheed writes its MH folder relative to the home directory unless it is absolute.
QString sylpheedLocation()
{
    FilterSylpheed filter;
    const QString path = filter.localMailDirPath();
    return existing(path.isEmpty() || QDir::isAbsolutePath(path) ? path : QDir::homePath() + QLatin1Char('/') + path);
}

QString clawsLocation()
{
    FilterClawsMail filter;
    return existing(filter.localMailDirPath());
}

using Entry = FilterRegistry::Entry;
using Source = Entry::Source;

} // namespace

const QList<FilterRegistry::Entry>& FilterRegistry::entries()
{
    static const QList<Entry> all{
        {QStringLiteral("mbox"), Source::Files, make<FilterMBox>},
        {QStringLiteral("thunderbird"), Source::Directory, make<FilterThunderbird>,
         &FilterThunderbird::defaultSettingsPath, &FilterThunderbird::isMailerFound,
         &FilterThunderbird::defaultSettingsPath, defaultProfileOf<FilterThunderbird>},
        {QStringLiteral("icedove"), Source::Directory, make<FilterIcedove>, &FilterIcedove::defaultSettingsPath,
         &FilterIcedove::isMailerFound, &FilterIcedove::defaultSettingsPath, defaultProfileOf<FilterIcedove>},
        {QStringLiteral("seamonkey"), Source::Directory, make<FilterSeaMonkey>, &FilterSeaMonkey::defaultSettingsPath,
         nullptr, &FilterSeaMonkey::defaultSettingsPath, defaultProfileOf<FilterSeaMonkey>},
        {QStringLiteral("oe"), Source::Directory, make<FilterOE>},
        {QStringLiteral("mailman"), Source::Files, make<FilterMailmanGzip>},
        {QStringLiteral("plain"), Source::Directory, make<FilterPlain>},
        {QStringLiteral("lnotes"), Source::Files, make<FilterLNotes>},
        {QStringLiteral("mailapp"), Source::Directory, make<FilterMailApp>},
        {QStringLiteral("opera"), Source::Directory, make<FilterOpera>, nullptr, &FilterOpera::isMailerFound,
         &FilterOpera::defaultSettingsPath,
         [] { return existing(FilterOpera::defaultSettingsPath() + QLatin1String("mail/store/")); }},
        {QStringLiteral("evolution1"), Source::Directory, make<FilterEvolution>, nullptr,
         &FilterEvolution::isMailerFound, &FilterEvolution::defaultSettingsPath, existingDir<FilterEvolution>},
        {QStringLiteral("evolution2"), Source::Directory, make<FilterEvolution_v2>, nullptr,
         &FilterEvolution_v2::isMailerFound, &FilterEvolution_v2::defaultSettingsPath,
         existingDir<FilterEvolution_v2>},
        {QStringLiteral("maildir"), Source::Directory, make<FilterSkiff_maildir>},
        {QStringLiteral("evolution3"), Source::Directory, make<FilterEvolution_v3>, nullptr,
         &FilterEvolution_v3::isMailerFound, &FilterEvolution_v3::defaultSettingsPath,
         existingDir<FilterEvolution_v3>},
        {QStringLiteral("balsa"), Source::Directory, make<FilterBalsa>, nullptr, &FilterBalsa::isMailerFound,
         &FilterBalsa::defaultSettingsPath, [] { return existing(FilterBalsa::localMailDirPath()); }},
        {QStringLiteral("archive"), Source::Files, make<FilterSkiffArchive>},
        {QStringLiteral("sylpheed"), Source::Directory, make<FilterSylpheed>, nullptr, &FilterSylpheed::isMailerFound,
         &FilterSylpheed::defaultSettingsPath, sylpheedLocation},
        {QStringLiteral("claws"), Source::Directory, make<FilterClawsMail>, nullptr, &FilterClawsMail::isMailerFound,
         &FilterClawsMail::defaultSettingsPath, clawsLocation},
        {QStringLiteral("thebat"), Source::Directory, make<FilterTheBat>},
        {QStringLiteral("pmail"), Source::Directory, make<FilterPMail>},
        {QStringLiteral("pst"), Source::Files, make<FilterPst>},
        {QStringLiteral("msg"), Source::Files, make<FilterMsg>},
        {QStringLiteral("applemail"), Source::Directory, make<FilterAppleMail>, nullptr, &FilterAppleMail::isMailerFound,
         &FilterAppleMail::defaultSettingsPath, existingDir<FilterAppleMail>},
        {QStringLiteral("gmail"), Source::Files, make<FilterGmail>},
    };
    return all;
}

const FilterRegistry::Entry* FilterRegistry::find(const QString& id)
{
    for (const Entry& e : entries()) {
        if (e.id == id) {
            return &e;
        }
    }
    return nullptr;
}

QList<FilterRegistry::Detection> FilterRegistry::detect()
{
    QList<Detection> found;
    for (const Entry& e : entries()) {
        if (!e.isMailerFound) {
            continue;
        }
        const QString name = e.isMailerFound();
        if (name.isEmpty()) {
            continue;
        }
        Detection d;
        d.entry = &e;
        d.name = name;
        d.folder = e.defaultSettingsPath ? e.defaultSettingsPath() : QString();
        d.defaultLocation = e.defaultLocation ? e.defaultLocation() : QString();
        d.profiles = profiles(e);
        found << d;
    }
    return found;
}

QList<FilterRegistry::Profile> FilterRegistry::profiles(const Entry& entry)
{
    QList<Profile> result;
    if (!entry.settingsFolder) {
        return result;
    }
    const QString settings = entry.settingsFolder();
    QString defaultPath;
    const QMap<QString, QString> listed = FilterThunderbird::listProfile(defaultPath, settings);
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        result << Profile{it.key(), absoluteProfileDirectory(settings, it.value()), it.value() == defaultPath};
    }
    return result;
}

QString FilterRegistry::defaultProfileDirectory(const QString& settingsFolder)
{
    QString defaultPath;
    FilterThunderbird::listProfile(defaultPath, settingsFolder);
    if (defaultPath.isEmpty()) {
        return QString();
    }
    const QString directory = absoluteProfileDirectory(settingsFolder, defaultPath);
    return QFileInfo(directory).isDir() ? directory : QString();
}

} // namespace Ferry
