// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "item.h"

namespace Cellar {

Item::Item() = default;

Item::Item(Id id)
    : mId(id)
{
}

} // namespace Cellar
