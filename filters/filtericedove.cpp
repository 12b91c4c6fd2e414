// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filtericedove.h"

#include <tarni18n.h>

#include <QDir>

namespace Ferry {

// Runs the Thunderbird import with the Icedove variant: the constructor and the settings path both
// hand that variant to the base class's code, and detection only tests whether that path exists as
// a directory.
FilterIcedove::FilterIcedove()
    : FilterThunderbird(Variant::Icedove)
{
}

FilterIcedove::~FilterIcedove() = default;

QString FilterIcedove::defaultSettingsPath()
{
    return settingsPathOf(Variant::Icedove);
}

QString FilterIcedove::isMailerFound()
{
    if (QDir(defaultSettingsPath()).exists()) {
        return i18nc("name of icedove application", "Icedove");
    }
    return QString();
}

} // namespace Ferry
