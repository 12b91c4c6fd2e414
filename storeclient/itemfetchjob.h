// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include "collection.h"
#include "item.h"
#include "job.h"

#include <QByteArray>
#include <QList>
#include <QSet>

namespace Cellar {

// Names of the parts of a message that a fetch can ask for.
namespace MessagePart {
inline const QByteArray Header = QByteArrayLiteral("HEAD");
}

// What an item fetch brings along besides ids and flags.
class STORECLIENT_EXPORT ItemFetchScope
{
public:
    void fetchPayloadPart(const QByteArray& part, bool fetch = true);
    bool isPayloadPartFetched(const QByteArray& part) const { return mParts.contains(part); }

    // With the header part: keep only these fields of each item's headers (all when
    // empty). A caller that looks at one field of every message of a large folder
    // then holds a few bytes per message instead of whole header blocks.
    void setHeaderFields(const QList<QByteArray>& fields) { mHeaderFields = fields; }
    QList<QByteArray> headerFields() const { return mHeaderFields; }

private:
    QSet<QByteArray> mParts;
    QList<QByteArray> mHeaderFields;
};

// Lists the items of one folder.
class STORECLIENT_EXPORT ItemFetchJob : public Job
{
    Q_OBJECT
public:
    explicit ItemFetchJob(const Collection& collection, QObject* parent = nullptr);
    ~ItemFetchJob() override;

    ItemFetchScope& fetchScope() { return mScope; }

    // Valid after a successful exec(). With the header part in the scope each item
    // carries its parsed headers as payload.
    QList<Item> items() const { return mItems; }

protected:
    bool run(Backend& backend, QString* error) override;

private:
    Collection mCollection;
    ItemFetchScope mScope;
    QList<Item> mItems;
};

} // namespace Cellar
