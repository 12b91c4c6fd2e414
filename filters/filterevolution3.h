// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Core/filter.h>

namespace Ferry {

// Imports the local mail of Evolution 3.x, a maildir tree with maildir++ folder names
// (".Work.Projects" is folder Projects inside Work), below "Evolution-Import".
// Message files are handed over as they lie, with the state their names carry.
class FERRY_EXPORT FilterEvolution_v3 : public Filter
{
public:
    FilterEvolution_v3();
    ~FilterEvolution_v3() override;

    // Asks for a directory, starting in defaultSettingsPath() when it exists.
    void import() override;
    // Imports the tree below `maildir` without asking.
    void importMails(const QString& maildir);

    // The home directory followed by "/.local/share/evolution/mail/local/".
    static QString defaultSettingsPath();
    // The translated program name when defaultSettingsPath() exists, else empty.
    static QString isMailerFound();

private:
    class FERRY_NO_EXPORT Private;
    std::unique_ptr<Private> const d;
};

} // namespace Ferry
