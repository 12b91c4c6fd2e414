// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterthunderbird.h"

#include "filedialogs.h"
#include "filterinfo.h"
#include "mboxtree_p.h"
#include "selectthunderbirdprofiledialog_p.h"
#include "sourcewalk.h"

#include <tarnconfig.h>
#include <tarni18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

namespace Ferry {

namespace {
// Settles what to import and under which names, and leaves the walk through the mbox tree to
// MboxTreeImport. Each filter object holds a variant that picks a row of a constant table, the
// source of its title, info text, settings folder and target folder. import() asks for a directory
// and sends a profile to importProfile() and anything else to importMails(); both pass on
// isSkippedFile() as the test for files to leave out. Apart from that, static functions read
// profiles.ini through listProfile() to choose a profile, with or without a dialog, or to detect
// the program.
bool isSkippedFile(const QString& name)
{
    return name.endsWith(QLatin1String(".msf")) || name.endsWith(QLatin1String(".dat"))
        || name.endsWith(QLatin1String(".json")) || name.endsWith(QLatin1String(".html"));
}

// What tells the Thunderbird family apart.
struct VariantRow {
    // A function instead of a string, so that the text is translated when a filter is built and
    // not during static initialisation, when no translation catalogue may be in place yet.
    QString (*name)();
    const char* program;      // as the info text names it
    const char* usualFolder;  // where the local folders usually are
    // Appended to the home path as it stands, so it must begin with a slash; a closing slash is
    // optional, as the SeaMonkey row shows.
    const char* settingsPath; // below the home directory
    const char* installFolder;
};

// Rows are picked by the numeric value of Variant, and rowOf() checks no range, so their order
// must match the enum: Thunderbird 0, Icedove 1, SeaMonkey 2.
const VariantRow Variants[] = {
    {[] { return i18n("Import Thunderbird/Mozilla Local Mails and Folder Structure"); }, "Thunderbird/Mozilla",
     "~/.thunderbird/*.default/Mail/Local Folders/", "/.thunderbird/", "Thunderbird-Import"},
    {[] { return i18n("Import Icedove Mails and Folder Structure"); }, "Icedove",
     "~/.icedove/*.default/Mail/Local Folders/", "/.icedove/", "Icedove-Import"},
    {[] { return i18n("Import SeaMonkey Mails and Folder Structure"); }, "SeaMonkey",
     "~/.mozilla/seamonkey/*.default/Mail/Local Folders/", "/.mozilla/seamonkey", "SeaMonkey-Import"},
};

const VariantRow& rowOf(int variant)
{
    return Variants[variant];
}

QString infoText(const VariantRow& row)
{
    return i18n("<p><b>%1 import filter</b></p>"
                "<p>Select your base %1 mailfolder (usually %2).</p>"
                "<p><b>Note:</b> Never choose a Folder which <u>does not</u> contain mbox-files (for example,"
                " a maildir): if you do, you will get many new folders.</p>"
                "<p>Since it is possible to recreate the folder structure, the folders"
                " will be stored under: \"%3\".</p>",
                QString::fromLatin1(row.program), QString::fromLatin1(row.usualFolder),
                QString::fromLatin1(row.installFolder));
}

} // namespace

class FilterThunderbird::Private
{
public:
    Variant variant = Variant::Thunderbird;
    bool includeImapCache = false;
};

FilterThunderbird::FilterThunderbird()
    : FilterThunderbird(Variant::Thunderbird)
{
}

// The base class is constructed before `d` exists, so title and info text are looked up from the
// parameter and not from d->variant.
FilterThunderbird::FilterThunderbird(Variant variant)
    : Filter(rowOf(int(variant)).name(), QStringLiteral("Ferry developers"), infoText(rowOf(int(variant))))
    , d(std::make_unique<Private>())
{
    d->variant = variant;
}

FilterThunderbird::~FilterThunderbird() = default;

QString FilterThunderbird::settingsPathOf(Variant variant)
{
    return QDir::homePath() + QLatin1String(rowOf(int(variant)).settingsPath);
}

QString FilterThunderbird::defaultSettingsPath()
{
    return settingsPathOf(Variant::Thunderbird);
}

QString FilterThunderbird::defaultInstallFolder() const
{
    return QLatin1String(rowOf(int(d->variant)).installFolder) + QLatin1Char('/');
}

QString FilterThunderbird::settingsPath()
{
    return settingsPathOf(d->variant);
}

void FilterThunderbird::import()
{
    const QString chosen = FileDialogs::instance()->getExistingDirectory(
        nullptr, QString(), SourceWalk::startDirectory(settingsPath()), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return;
    }
    if (MboxTreeImport::isProfile(chosen)) {
        importProfile(chosen);
    } else {
        importMails(chosen);
    }
}

void FilterThunderbird::importMails(const QString& maildir)
{
    MboxTreeImport(this, defaultInstallFolder(), isSkippedFile).run(maildir);
}

void FilterThunderbird::importProfile(const QString& profile)
{
    MboxTreeImport(this, defaultInstallFolder(), isSkippedFile).runProfile(profile, d->includeImapCache);
}

bool FilterThunderbird::includeImapCache() const
{
    return d->includeImapCache;
}

void FilterThunderbird::setIncludeImapCache(bool include)
{
    d->includeImapCache = include;
}

QMap<QString, QString> FilterThunderbird::listProfile(QString& defaultProfilePath, const QString& settingsFolder)
{
    QMap<QString, QString> profiles;
    const QString profileFile = settingsFolder + QLatin1String("/profiles.ini");
    if (!QFileInfo::exists(profileFile)) {
        return profiles;
    }

    const TarnConfig config(profileFile);
    // The pattern is not anchored: it keeps "Profile0" and "Profile12" and drops "General", but a
    // name that merely contains such a part passes as well.
    static const QRegularExpression profileGroup(QStringLiteral("Profile\\d+"));
    QStringList groups;
    const QStringList allGroups = config.groupList();
    for (const QString& group : allGroups) {
        if (group.contains(profileGroup)) {
            groups.append(group);
        }
    }

    // A single profile counts as the default whether or not it is marked so.
    if (groups.count() == 1) {
        const TarnConfigGroup group = config.group(groups.first());
        const QString path = group.readEntry(QStringLiteral("Path"));
        defaultProfilePath = path;
        profiles.insert(group.readEntry(QStringLiteral("Name")), path);
        return profiles;
    }
    for (const QString& name : std::as_const(groups)) {
        const TarnConfigGroup group = config.group(name);
        const QString path = group.readEntry(QStringLiteral("Path"));
        // With several profiles the mark must be present and equal 1; if two carry it, the later
        // one wins.
        if (group.hasKey(QStringLiteral("Default")) && group.readEntry(QStringLiteral("Default"), 0) == 1) {
            defaultProfilePath = path;
        }
        // The map is keyed by name, so a later profile replaces an earlier one of the same name.
        profiles.insert(group.readEntry(QStringLiteral("Name")), path);
    }
    return profiles;
}

// Writes the reason through `error` without a null check, so the caller must pass a valid pointer.
// Unlike defaultProfile(), it resolves a relative path against the settings folder.
QString FilterThunderbird::profileDirectory(const QString& settingsFolder, const QString& name, QString* error)
{
    QString defaultPath;
    const QMap<QString, QString> profiles = listProfile(defaultPath, settingsFolder);
    if (profiles.isEmpty()) {
        *error = i18n("no profiles found in %1", QDir(settingsFolder).filePath(QStringLiteral("profiles.ini")));
        return QString();
    }
    QString path;
    if (!name.isEmpty()) {
        // Without this test value() would answer an unknown name with an empty path, which the
        // last line would resolve against the settings folder.
        if (!profiles.contains(name)) {
            *error = i18n("no profile named '%1'; profiles: %2", name, profiles.keys().join(QStringLiteral(", ")));
            return QString();
        }
        path = profiles.value(name);
    } else if (profiles.size() == 1) {
        path = profiles.first();
    } else {
        QStringList names;
        for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
            // The map iterates in the order of the names, and the default is recognised by
            // comparing paths.
            names << (it.value() == defaultPath ? it.key() + QStringLiteral(" (default)") : it.key());
        }
        *error = i18n("several profiles, name one with --profile NAME: %1", names.join(QStringLiteral(", ")));
        return QString();
    }
    // Profile paths are relative to the settings folder unless written absolute.
    return QDir::isAbsolutePath(path) ? path : QDir(settingsFolder).filePath(path);
}

// The path comes back as written in profiles.ini, so a relative one still has to be resolved by
// the caller.
QString FilterThunderbird::defaultProfile(const QString& settingsFolder, QWidget* parent)
{
    QString defaultProfilePath;
    const QMap<QString, QString> profiles = listProfile(defaultProfilePath, settingsFolder);
    if (profiles.isEmpty()) {
        return QString();
    }
    if (profiles.count() == 1) {
        return defaultProfilePath;
    }

    // exec() runs its own event loop, in which the parent and with it the dialog can be destroyed;
    // the QPointer then turns null, where a plain pointer would dangle.
    QPointer<SelectThunderbirdProfileDialog> dialog = new SelectThunderbirdProfileDialog(parent);
    dialog->setProfiles(profiles, defaultProfilePath);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The dialog may have gone with its parent while it ran.
    const QString chosen = (accepted && dialog) ? dialog->chosenProfilePath() : defaultProfilePath;
    delete dialog;
    return chosen;
}

QString FilterThunderbird::isMailerFound()
{
    const QString settings = defaultSettingsPath();
    if (!QDir(settings).exists()) {
        return QString();
    }
    QString unused;
    const QMap<QString, QString> profiles = listProfile(unused, settings);
    for (const QString& path : profiles) {
        // Only presence counts, so the listing is left unsorted, and the first profile with either
        // directory settles the answer.
        const QStringList mailDirs = QDir(settings + QLatin1Char('/') + path)
                                         .entryList({QStringLiteral("ImapMail"), QStringLiteral("Mail")},
                                                    QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        if (!mailDirs.isEmpty()) {
            return i18nc("name of thunderbird application", "Thunderbird");
        }
    }
    return QString();
}

} // namespace Ferry
