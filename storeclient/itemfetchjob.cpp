// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "itemfetchjob.h"

#include "backend.h"

namespace Cellar {

// Holds what a fetch should bring along and, when the job runs, has the backend list one folder's
// items accordingly.
void ItemFetchScope::fetchPayloadPart(const QByteArray& part, bool fetch)
{
    if (fetch) {
        mParts.insert(part);
    } else {
        mParts.remove(part);
    }
}

ItemFetchJob::ItemFetchJob(const Collection& collection, QObject* parent)
    : Job(parent)
    , mCollection(collection)
{
}

ItemFetchJob::~ItemFetchJob() = default;

bool ItemFetchJob::run(Backend& backend, QString* error)
{
    if (!backend.listItems(mCollection, mScope.isPayloadPartFetched(MessagePart::Header), mScope.headerFields(), &mItems,
                           error)) {
        // The backend may have added items before it failed; a failed job shows none of them.
        mItems.clear();
        return false;
    }
    return true;
}

} // namespace Cellar
