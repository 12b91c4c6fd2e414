// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filterseamonkey.h"

#include <tarni18n.h>

#include <QDir>

namespace Ferry {

FilterSeaMonkey::FilterSeaMonkey()
    : FilterThunderbird(Variant::SeaMonkey)
{
}

FilterSeaMonkey::~FilterSeaMonkey() = default;

QString FilterSeaMonkey::defaultSettingsPath()
{
    return settingsPathOf(Variant::SeaMonkey);
}

} // namespace Ferry
