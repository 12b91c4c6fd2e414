// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports the mail store of the Opera browser: mbox-like ".mbs" files in account
// directories. The ".mbs" files of the chosen directory, or failing that those found
// below each of its subdirectories, go to "OPERA-<account>", where the account is
// the first-level directory they were found below (or the chosen one). The "From "
// separator lines and Opera's own "X-Opera-" header lines are left out.
class FERRY_EXPORT FilterOpera : public Filter
{
public:
    FilterOpera();
    ~FilterOpera() override;

    void import() override;
    // Imports from `maildir` without asking.
    void importMails(const QString& maildir);

    // The home directory followed by "/.opera/".
    static QString defaultSettingsPath();
    // The translated program name when defaultSettingsPath() exists; otherwise empty.
    static QString isMailerFound();

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
