// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "collectioncreatejob.h"

#include "backend.h"

namespace Cellar {

CollectionCreateJob::CollectionCreateJob(const Collection& collection, QObject* parent)
    : Job(parent)
    , mRequest(collection)
{
}

CollectionCreateJob::~CollectionCreateJob() = default;

bool CollectionCreateJob::run(Backend& backend, QString* error)
{
    // No checks are made here: an empty name or a parent never set goes to createChild() as it is,
    // and its answer becomes the job's.
    return backend.createChild(mRequest.parentCollection(), mRequest.name(), &mCreated, error);
}

} // namespace Cellar
