// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "storeclient_export.h"

#include "backend.h"

#include <QHash>

#include <memory>

namespace Cellar {

// A store as an import would leave it, with nothing written: for a run that only
// tells what it would do. Everything is read from the store underneath (opened with
// openReadOnly(), so that not even a missing store is made), and everything written
// stays in this object: a folder made is a folder of its own, known only here (empty,
// and listed with its parent's children), and an item stored is counted and then
// forgotten. No scratch directory and no state directory are made.
class STORECLIENT_EXPORT DryRunBackend : public Backend
{
public:
    explicit DryRunBackend(std::shared_ptr<Backend> store);
    ~DryRunBackend() override;

    bool open(QString* error) override;
    bool openReadOnly(QString* error) override;
    Collection rootCollection() const override;
    bool listChildren(const Collection& parent, QList<Collection>* children, QString* error) override;
    bool createChild(const Collection& parent, const QString& name, Collection* created, QString* error) override;
    bool listItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                   QList<Item>* items, QString* error) override;
    bool visitItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                    bool withFlags, const std::function<void(const Item&)>& visit, QString* error) override;
    bool visitDigests(const Collection& collection, qint64 size,
                      const std::function<void(const QString& remoteId, const QByteArray& sha256)>& visit,
                      QString* error) override;
    bool containsItem(const Collection& collection, const QString& remoteId, bool* contains, QString* error) override;
    // Counts the item as stored; its remoteId stays empty.
    bool storeItem(const Collection& collection, const Item& item, Item* stored, QString* error) override;
    bool sync(QString* error) override;
    int itemCount(const Collection& collection) const override;
    // The store's own, only when it exists already; never made.
    QString stateDirectory(bool create, QString* error) override;

private:
    bool isMade(const Collection& collection) const { return mMade.contains(collection.id()); }

    std::shared_ptr<Backend> mStore;
    // The folders made, by id (ids far above any of the store's), with their children.
    QHash<Collection::Id, Collection> mMade;
    QHash<Collection::Id, QList<Collection>> mMadeChildren;
    QHash<Collection::Id, int> mStoredIn;
    Collection::Id mNextId = Collection::Id(1) << 48;
    Item::Id mNextItem = Item::Id(1) << 48;
};

} // namespace Cellar
