// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "collectionfetchjob.h"

#include "backend.h"

namespace Cellar {

CollectionFetchJob::CollectionFetchJob(const Collection& parent, Type type, QObject* parent_)
    : Job(parent_)
    , mParent(parent)
    , mType(type)
{
}

CollectionFetchJob::~CollectionFetchJob() = default;

bool CollectionFetchJob::run(Backend& backend, QString* error)
{
    if (!backend.listChildren(mParent, &mCollections, error)) {
        // A failure at any depth empties the list, so that a partial tree is never left to be
        // read.
        mCollections.clear();
        return false;
    }
    if (mType == Recursive) {
        // Breadth by index: the list grows while it is walked.
        for (qsizetype i = 0; i < mCollections.size(); ++i) {
            // Children are gathered apart and appended after the call, since growing mCollections
            // could move the element passed in. From A, B the list becomes A, B, A1, and A1 is
            // then visited too.
            QList<Collection> children;
            if (!backend.listChildren(mCollections.at(i), &children, error)) {
                mCollections.clear();
                return false;
            }
            mCollections.append(children);
        }
    }
    return true;
}

} // namespace Cellar
