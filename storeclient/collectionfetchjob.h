// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include "collection.h"
#include "job.h"

#include <QList>

namespace Cellar {

// Lists folders below a parent folder.
class STORECLIENT_EXPORT CollectionFetchJob : public Job
{
    Q_OBJECT
public:
    enum Type {
        FirstLevel, // the direct children
        Recursive,  // every folder below, each parent before its children
    };

    explicit CollectionFetchJob(const Collection& parent, Type type = FirstLevel, QObject* parent_ = nullptr);
    ~CollectionFetchJob() override;

    // Valid after a successful exec().
    QList<Collection> collections() const { return mCollections; }

protected:
    bool run(Backend& backend, QString* error) override;

private:
    Collection mParent;
    Type mType;
    QList<Collection> mCollections;
};

} // namespace Cellar
