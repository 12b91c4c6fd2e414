#pragma once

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
class ItemFetchScope
{
public:
    void fetchPayloadPart(const QByteArray& part, bool fetch = true);
    bool isPayloadPartFetched(const QByteArray& part) const { return mParts.contains(part); }

private:
    QSet<QByteArray> mParts;
};

// Lists the items of one folder.
class ItemFetchJob : public Job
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
