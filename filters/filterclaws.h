// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Filters/filtersylpheed.h>

namespace Ferry {

// Imports the local MH mail folders of Claws Mail, which keeps them as Sylpheed does;
// only the program's own file names, its folder and the target folder differ.
class FERRY_EXPORT FilterClawsMail : public FilterSylpheed
{
public:
    FilterClawsMail();
    ~FilterClawsMail() override;

    // The home directory followed by "/" and the mailbox path of the folder list.
    QString localMailDirPath() override;
    bool excludeFile(const QString& file) override;
    // "ClawsMail-Import/".
    QString defaultInstallFolder() const override;
    QString markFile() const override;

    static QString isMailerFound();
    // The home directory followed by "/.claws-mail/".
    static QString defaultSettingsPath();
};

} // namespace Ferry
