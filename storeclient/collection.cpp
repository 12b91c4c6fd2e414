// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "collection.h"

namespace Cellar {

Collection::Collection() = default;

Collection::Collection(Id id)
    : mId(id)
{
}

Collection Collection::parentCollection() const
{
    return mParent ? *mParent : Collection();
}

void Collection::setParentCollection(const Collection& parent)
{
    // The parent is copied into a shared const object that copies of this collection point at, so
    // changing the original afterwards does not reach it.
    mParent = std::make_shared<const Collection>(parent);
}

} // namespace Cellar
