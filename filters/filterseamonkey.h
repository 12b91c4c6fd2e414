// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/Filters/filterthunderbird.h>

namespace Ferry {

// Local mail folders of SeaMonkey, below "~/.mozilla/seamonkey", imported into
// "SeaMonkey-Import/".
class FERRY_EXPORT FilterSeaMonkey : public FilterThunderbird
{
public:
    FilterSeaMonkey();
    ~FilterSeaMonkey() override;

    // The home directory followed by "/.mozilla/seamonkey" (no trailing "/").
    static QString defaultSettingsPath();
};

} // namespace Ferry
