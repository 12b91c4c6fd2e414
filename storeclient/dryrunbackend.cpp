// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "dryrunbackend.h"

#include <tarni18n.h>

namespace Cellar {

DryRunBackend::DryRunBackend(std::shared_ptr<Backend> store)
    : mStore(std::move(store))
{
}

DryRunBackend::~DryRunBackend() = default;

bool DryRunBackend::open(QString* error)
{
    // A plain open() also goes to openReadOnly(), so that no call on this object opens the store
    // for writing.
    return mStore->openReadOnly(error);
}

bool DryRunBackend::openReadOnly(QString* error)
{
    return mStore->openReadOnly(error);
}

Collection DryRunBackend::rootCollection() const
{
    return mStore->rootCollection();
}

bool DryRunBackend::listChildren(const Collection& parent, QList<Collection>* children, QString* error)
{
    children->clear();
    // The store does not know a folder made here, so it is asked only about its own. Folders made
    // below `parent` follow the store's, in the order they were made.
    if (!isMade(parent) && !mStore->listChildren(parent, children, error)) {
        return false;
    }
    *children += mMadeChildren.value(parent.id());
    return true;
}

bool DryRunBackend::createChild(const Collection& parent, const QString& name, Collection* created, QString* error)
{
    if (name.isEmpty()) {
        return fail(error, i18n("A folder needs a name."));
    }
    // Ids count up from 281474976710656 (2 to the power of 48), so isMade() can tell by the id
    // alone which side a folder belongs to.
    Collection made(mNextId++);
    made.setName(name);
    made.setParentCollection(parent);
    mMade.insert(made.id(), made);
    mMadeChildren[parent.id()].append(made);
    noteCreated();
    *created = made;
    return true;
}

bool DryRunBackend::listItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                              QList<Item>* items, QString* error)
{
    items->clear();
    // A folder made here gives an empty list even after storeItem() has counted items into it,
    // because their content is not kept.
    return isMade(collection) || mStore->listItems(collection, withHeaders, headerFields, items, error);
}

bool DryRunBackend::visitItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                               bool withFlags, const std::function<void(const Item&)>& visit, QString* error)
{
    return isMade(collection) || mStore->visitItems(collection, withHeaders, headerFields, withFlags, visit, error);
}

bool DryRunBackend::visitDigests(const Collection& collection, qint64 size,
                                 const std::function<void(const QString&, const QByteArray&)>& visit, QString* error)
{
    return isMade(collection) || mStore->visitDigests(collection, size, visit, error);
}

bool DryRunBackend::containsItem(const Collection& collection, const QString& remoteId, bool* contains,
                                 QString* error)
{
    *contains = false;
    return isMade(collection) || mStore->containsItem(collection, remoteId, contains, error);
}

bool DryRunBackend::storeItem(const Collection& collection, const Item& item, Item* stored, QString* error)
{
    if (!collection.isValid()) {
        noteRefused();
        return fail(error, i18n("The folder is not part of the mail store."));
    }
    if (!item.hasPayload()) {
        noteRefused();
        return fail(error, i18n("The item has no message."));
    }
    noteStored(collection.id());
    ++mStoredIn[collection.id()];
    if (stored) {
        *stored = item;
        // The copy gets an id of its own and loses any remote id it brought, since nothing in the
        // store answers to it. With `stored` null the item is counted all the same.
        stored->setId(mNextItem++);
        stored->setRemoteId(QString());
    }
    return true;
}

bool DryRunBackend::sync(QString*)
{
    return true;
}

int DryRunBackend::itemCount(const Collection& collection) const
{
    const int stored = mStoredIn.value(collection.id());
    if (isMade(collection)) {
        return stored;
    }
    const int held = mStore->itemCount(collection);
    // A negative count from the store is passed on as it is: with 3 items stored here, 10 held
    // give 13, but -1 stays -1.
    return held < 0 ? held : held + stored;
}

QString DryRunBackend::stateDirectory(bool, QString* error)
{
    // Asks with create false whatever the caller wanted, so that the store makes no directory for
    // a dry run.
    return mStore->stateDirectory(false, error);
}

} // namespace Cellar
