// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/ferry_export.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace Ferry {

// Mail programs for which there is no import filter, found by their settings folders,
// so that a host can tell the user they were seen. Every call looks at the file system
// anew; a regular file where a folder is expected does not count.
namespace OtherMailerUtil {

struct FoundMailer {
    QString name;   // translated display name
    QString folder; // the folder that was found
};

// The translated names of the programs found, in the order Lantern, Geary, Nylas;
// empty when none is found.
FERRY_EXPORT QStringList isMailerFound();
// The same, each with the folder found.
FERRY_EXPORT QList<FoundMailer> foundMailers();

// The writable generic configuration location followed by "/lanternmail.org/".
FERRY_EXPORT QString lanternDefaultPath();
// The writable generic configuration location followed by "/geary/".
FERRY_EXPORT QString gearyDefaultPath();
// The home directory followed by "/.nylas-mail/".
FERRY_EXPORT QString nylasMailDefaultPath();

} // namespace OtherMailerUtil

} // namespace Ferry
