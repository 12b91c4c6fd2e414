// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include "collection.h"
#include "item.h"
#include "job.h"

namespace Cellar {

// Stores one item, its payload's bytes as they are, in a folder.
class STORECLIENT_EXPORT ItemCreateJob : public Job
{
    Q_OBJECT
public:
    ItemCreateJob(const Item& item, const Collection& collection, QObject* parent = nullptr);
    ~ItemCreateJob() override;

    // The stored item, valid after a successful exec().
    Item item() const { return mStored; }

protected:
    bool run(Backend& backend, QString* error) override;

private:
    Item mItem;
    Collection mCollection;
    Item mStored;
};

} // namespace Cellar
