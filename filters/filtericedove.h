// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Filters/filterthunderbird.h>

namespace Ferry {

// Thunderbird's local folders as Icedove keeps them, below "~/.icedove/", imported
// into "Icedove-Import/".
class FERRY_EXPORT FilterIcedove : public FilterThunderbird
{
public:
    FilterIcedove();
    ~FilterIcedove() override;

    // The home directory followed by "/.icedove/".
    static QString defaultSettingsPath();
    // The translated program name when the settings folder exists; profiles.ini is
    // not consulted.
    static QString isMailerFound();
};

} // namespace Ferry
