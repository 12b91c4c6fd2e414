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

QString Backend::pendingRemoteId(quint64 ticket)
{
    return QStringLiteral("pending:%1").arg(ticket);
}

quint64 Backend::pendingTicket(const QString& remoteId)
{
    if (!remoteId.startsWith(QLatin1String("pending:"))) {
        return 0;
    }
    bool ok = false;
    const quint64 ticket = remoteId.mid(8).toULongLong(&ok);
    return ok ? ticket : 0;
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

bool Backend::openReadOnly(QString* error)
{
    return open(error);
}

bool Backend::visitDigests(const Collection&, qint64, const std::function<void(const QString&, const QByteArray&)>&,
                           QString* error)
{
    return fail(error, QStringLiteral("This kind of store cannot tell its messages by their content."));
}

bool Backend::containsItem(const Collection& collection, const QString& remoteId, bool* contains, QString* error)
{
    *contains = false;
    return visitItems(collection, false, {}, false,
                      [&](const Item& item) {
                          if (item.remoteId() == remoteId) {
                              *contains = true;
                          }
                      },
                      error);
}

QString Backend::stateDirectory(bool, QString* error)
{
    fail(error, QStringLiteral("This kind of store keeps no state of its own."));
    return QString();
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
