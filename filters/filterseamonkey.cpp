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
