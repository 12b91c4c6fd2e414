// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "itemcreatejob.h"

#include "backend.h"

namespace Cellar {

// Keeps its own copies of the item and the folder until the job runs, then hands both to the
// backend, which fills in the stored item.
ItemCreateJob::ItemCreateJob(const Item& item, const Collection& collection, QObject* parent)
    : Job(parent)
    , mItem(item)
    , mCollection(collection)
{
}

ItemCreateJob::~ItemCreateJob() = default;

bool ItemCreateJob::run(Backend& backend, QString* error)
{
    return backend.storeItem(mCollection, mItem, &mStored, error);
}

} // namespace Cellar
