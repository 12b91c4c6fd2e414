/*
 * Holds the table of mail filters that can be named by a short id, and looks entries up in it. The
 * table is built on first use and pairs an id with the kind of source, a function that makes the
 * filter and, for the profile-based ones, a function that gives the settings folder.
 * profileDirectory turns a profile name into a directory below such a folder, and reports failure
 * by an empty result with the reason in *error.
 */
#include "filterregistry.h"

#include "filtericedove.h"
#include "filtermbox.h"
#include "filteroe.h"
#include "filterpmail.h"
#include "filterseamonkey.h"
#include "filterthebat.h"
#include "filterthunderbird.h"
#include "filterclaws.h"
#include "filtersylpheed.h"

#include <QDir>

namespace {

// Gives the table one plain function per filter type, with the result converted to the base class.
// Each call makes a new filter that the caller owns.
template <typename T>
std::unique_ptr<Ferry::Filter> make()
{
    return std::make_unique<T>();
}

using Source = FilterEntry::Source;

} // namespace

const QList<FilterEntry>& filterEntries()
{
    static const QList<FilterEntry> entries{
        {QStringLiteral("mbox"), Source::Files, make<Ferry::FilterMBox>, {}},
        {QStringLiteral("thunderbird"), Source::Directory, make<Ferry::FilterThunderbird>,
         &Ferry::FilterThunderbird::defaultSettingsPath},
        {QStringLiteral("icedove"), Source::Directory, make<Ferry::FilterIcedove>,
         &Ferry::FilterIcedove::defaultSettingsPath},
        {QStringLiteral("seamonkey"), Source::Directory, make<Ferry::FilterSeaMonkey>,
         &Ferry::FilterSeaMonkey::defaultSettingsPath},
        {QStringLiteral("oe"), Source::Directory, make<Ferry::FilterOE>, {}},
        {QStringLiteral("sylpheed"), Source::Directory, make<Ferry::FilterSylpheed>, {}},
        {QStringLiteral("claws"), Source::Directory, make<Ferry::FilterClawsMail>, {}},
        {QStringLiteral("thebat"), Source::Directory, make<Ferry::FilterTheBat>, {}},
        {QStringLiteral("pmail"), Source::Directory, make<Ferry::FilterPMail>, {}},
    };
    return entries;
}

const FilterEntry* findFilter(const QString& id)
{
    for (const FilterEntry& e : filterEntries()) {
        if (e.id == id) {
            // The pointer leads into the static table, which is never changed, so it stays valid
            // until the program ends.
            return &e;
        }
    }
    return nullptr;
}

QString profileDirectory(const FilterEntry& entry, const QString& name, QString* error)
{
    // The entry must have a settingsFolder: calling an empty std::function throws.
    const QString settings = entry.settingsFolder();
    QString defaultPath;
    const QMap<QString, QString> profiles = Ferry::FilterThunderbird::listProfile(defaultPath, settings);
    if (profiles.isEmpty()) {
        *error = QStringLiteral("no profiles found in %1").arg(QDir(settings).filePath(QStringLiteral("profiles.ini")));
        return QString();
    }

    QString path;
    if (!name.isEmpty()) {
        if (!profiles.contains(name)) {
            *error = QStringLiteral("no profile named '%1'; profiles: %2").arg(name, profiles.keys().join(QStringLiteral(", ")));
            return QString();
        }
        path = profiles.value(name);
    } else if (profiles.size() == 1) {
        path = profiles.first();
    } else {
        QStringList names;
        for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
            // Marks the default profile in the list by comparing its path with defaultPath.
            names << (it.value() == defaultPath ? it.key() + QStringLiteral(" (default)") : it.key());
        }
        *error = QStringLiteral("several profiles, name one with --profile NAME: %1").arg(names.join(QStringLiteral(", ")));
        return QString();
    }
    // Profile paths are relative to the settings folder unless written absolute.
    return QDir::isAbsolutePath(path) ? path : QDir(settings).filePath(path);
}
