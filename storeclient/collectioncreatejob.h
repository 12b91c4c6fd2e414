// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include "collection.h"
#include "job.h"

namespace Cellar {

// Makes a folder described by its parent and name.
class STORECLIENT_EXPORT CollectionCreateJob : public Job
{
    Q_OBJECT
public:
    explicit CollectionCreateJob(const Collection& collection, QObject* parent = nullptr);
    ~CollectionCreateJob() override;

    // The created folder, valid after a successful exec().
    Collection collection() const { return mCreated; }

protected:
    bool run(Backend& backend, QString* error) override;

private:
    Collection mRequest;
    Collection mCreated;
};

} // namespace Cellar
