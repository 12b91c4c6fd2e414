// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QList>
#include <QString>

#include <memory>

namespace Ferry {

class Filter;

// The filters a host can offer, by short id ("mbox", "thunderbird", ...), with what a
// host needs to know about each without building one: what kind of source it asks
// for, and, for the filters whose mail program keeps its data in a known place, how
// to find that place. Every answer looks at the file system anew.
class FERRY_EXPORT FilterRegistry
{
public:
    struct Entry {
        enum class Source {
            Files,     // one or more files, all chosen in one dialog
            Directory, // one directory
        };

        QString id;
        Source source;
        std::unique_ptr<Filter> (*create)();
        // The folder that holds profiles.ini, for the filters that find their data
        // through a mail program's profiles; null for the others.
        QString (*settingsFolder)() = nullptr;
        // The filter's isMailerFound(): the translated program name when its data
        // folder exists, else an empty string. Null when the filter detects nothing.
        QString (*isMailerFound)() = nullptr;
        // The filter's defaultSettingsPath(), the folder detection looks at; null
        // when it has none.
        QString (*defaultSettingsPath)() = nullptr;
        // Where an import starts when the user names no source: the directory of the
        // default profile for the profile filters, the program's mail folder for the
        // others. Empty when there is none on disk. Null when the filter has no such
        // place.
        QString (*defaultLocation)() = nullptr;
    };

    struct Profile {
        QString name;
        QString directory; // absolute
        bool isDefault = false;
    };

    // A mail program found for the current user.
    struct Detection {
        const Entry* entry = nullptr;
        QString name;            // translated display name
        QString folder;          // the data folder found (defaultSettingsPath())
        QString defaultLocation; // see Entry::defaultLocation; may be empty
        QList<Profile> profiles; // for the profile filters, by name
    };

    // Every filter, in the order a host lists them.
    static const QList<Entry>& entries();
    // The filter with `id`, or null.
    static const Entry* find(const QString& id);

    // The programs found, in the order of entries(); filters without detection are
    // never listed.
    static QList<Detection> detect();
    // The profiles listed in `entry`'s settings folder, by name, the default marked;
    // empty for a filter without profiles or a folder without profiles.ini.
    static QList<Profile> profiles(const Entry& entry);
    // The directory of the default profile in `settingsFolder` (the only one when
    // there is one), when it exists; else an empty string.
    static QString defaultProfileDirectory(const QString& settingsFolder);
};

} // namespace Ferry
