// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports Balsa's local mail folders below "Balsa-Import": maildir folders with
// maildir++ names, MH folders (one message per file) and mbox files, each mbox file a
// folder of its own named after the file. Message files are handed over as they lie,
// with the state their names carry.
class FERRY_EXPORT FilterBalsa : public Filter
{
public:
    FilterBalsa();
    ~FilterBalsa() override;

    // Asks for a directory, starting in localMailDirPath() when it exists.
    void import() override;
    // Imports the tree below `maildir` without asking.
    void importMails(const QString& maildir);

    // The home directory followed by "/.balsa/".
    static QString defaultSettingsPath();
    // The home directory followed by "/mail/".
    static QString localMailDirPath();
    // The translated program name when defaultSettingsPath() exists, else empty.
    static QString isMailerFound();

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
