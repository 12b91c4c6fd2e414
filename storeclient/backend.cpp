#include "backend.h"

namespace Cellar {

Backend::Backend() = default;
Backend::~Backend() = default;

void Backend::noteStored(Collection::Id collection)
{
    ++mStatistics.itemsStored;
    mStatistics.collectionsWritten.insert(collection);
}

bool Backend::visitItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields, bool,
                         const std::function<void(const Item&)>& visit, QString* error)
{
    QList<Item> items;
    if (!listItems(collection, withHeaders, headerFields, &items, error)) {
        return false;
    }
    for (const Item& item : std::as_const(items)) {
        visit(item);
    }
    return true;
}

bool Backend::settlesLater() const
{
    return false;
}

void Backend::settle(const Receipt& receipt)
{
    if (mReceiptHandler) {
        mReceiptHandler(receipt);
    }
}

void Backend::notice(const QString& line)
{
    if (mNoticeHandler) {
        mNoticeHandler(line);
    }
}

QString Backend::scratchDirectory(QString*)
{
    return QString();
}

bool Backend::open(QString*)
{
    return true;
}

void Backend::beginBackgroundWriteback()
{
}

bool fail(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

} // namespace Cellar
