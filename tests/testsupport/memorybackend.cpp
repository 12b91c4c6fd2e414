// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "memorybackend.h"

namespace Cellar {

// Keeps a folder tree in one hash, from folder id to a node holding the folder, the ids of its
// children and its entries. The requests that can be made to fail are counted first, then ask
// their failure switch, and only then look at their arguments, so a simulated failure wins over a
// real one and is still counted. Seeding and inspection work on the hash directly. An entry is
// either a stored message, turned into an item at each listing, or a raw item handed back as it
// was given.
MemoryBackend::MemoryBackend(const QString& rootName)
{
    // The counter starts at 1, so the root gets id 1, the id rootCollection() looks up. Nothing
    // may be created before it.
    Collection root(mNextCollectionId++);
    root.setName(rootName);
    mNodes.insert(root.id(), Node{root, {}, {}});
}

MemoryBackend::~MemoryBackend() = default;

Collection MemoryBackend::rootCollection() const
{
    return mNodes.value(1).collection;
}

// Tells whether the request at hand has to fail, using up one failure of a positive count. With a
// counter of 2 two calls return true and leave 0, and the third returns false; -1 is never changed
// and so fails for good.
bool MemoryBackend::takeFailure(int& counter)
{
    if (counter < 0) {
        return true;
    }
    if (counter > 0) {
        --counter;
        return true;
    }
    return false;
}

// Shared by addCollection and createChild, which both check the parent first. That check is
// needed: operator[] below would quietly insert an empty node for an unknown parent id.
Collection MemoryBackend::makeChild(const Collection& parent, const QString& name)
{
    Collection child(mNextCollectionId++);
    child.setName(name);
    // The parent is taken from the tree, not from the argument, so a caller may pass a collection
    // that carries just the id.
    child.setParentCollection(mNodes.value(parent.id()).collection);
    mNodes.insert(child.id(), Node{child, {}, {}});
    mNodes[parent.id()].children.append(child.id());
    return child;
}

Collection MemoryBackend::addCollection(const Collection& parent, const QString& name)
{
    if (!mNodes.contains(parent.id())) {
        return Collection();
    }
    return makeChild(parent, name);
}

// The returned item carries the new id and nothing else; flags and text come back through
// listItems or storedItems. An unknown folder gives an invalid item and uses up no id.
Item MemoryBackend::addMessage(const Collection& collection, const QByteArray& bytes, const QSet<QByteArray>& flags)
{
    auto it = mNodes.find(collection.id());
    if (it == mNodes.end()) {
        return Item();
    }
    Entry e;
    e.stored = StoredItem{bytes, flags, QStringLiteral("message/rfc822")};
    e.id = mNextItemId++;
    it->entries.append(e);
    return Item(e.id);
}

void MemoryBackend::addRawItem(const Collection& collection, const Item& item)
{
    auto it = mNodes.find(collection.id());
    if (it != mNodes.end()) {
        Entry e;
        e.raw = item;
        // The entry's own id stays -1 and mNextItemId does not move: a raw item is listed under
        // whatever id it brings, even one that is already in use.
        e.isRaw = true;
        it->entries.append(e);
    }
}

QList<MemoryBackend::StoredItem> MemoryBackend::storedItems(const Collection& collection) const
{
    QList<StoredItem> result;
    const auto it = mNodes.constFind(collection.id());
    if (it != mNodes.constEnd()) {
        for (const Entry& e : it->entries) {
            // Raw entries have no StoredItem of their own, so they are left out here and in
            // storedItemCount(), though itemCount() includes them.
            if (!e.isRaw) {
                result.append(e.stored);
            }
        }
    }
    return result;
}

int MemoryBackend::storedItemCount() const
{
    int n = 0;
    for (const Node& node : mNodes) {
        for (const Entry& e : node.entries) {
            n += e.isRaw ? 0 : 1;
        }
    }
    return n;
}

QList<Collection> MemoryBackend::children(const Collection& parent) const
{
    QList<Collection> result;
    const auto it = mNodes.constFind(parent.id());
    if (it != mNodes.constEnd()) {
        for (const Collection::Id id : it->children) {
            result.append(mNodes.value(id).collection);
        }
    }
    return result;
}

Collection MemoryBackend::collectionByPath(const QString& path) const
{
    Collection current = rootCollection();
    // Empty parts are skipped, so "/A//B/" finds the same folder as "A/B", and an empty path gives
    // the root.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        Collection next;
        for (const Collection& child : children(current)) {
            if (child.name() == part) {
                next = child;
                break;
            }
        }
        if (!next.isValid()) {
            return Collection();
        }
        current = next;
    }
    return current;
}

bool MemoryBackend::listChildren(const Collection& parent, QList<Collection>* children, QString* error)
{
    ++mCalls.listing;
    if (takeFailure(failListing)) {
        return fail(error, errorText);
    }
    // children() returns an empty list for an unknown folder as well as for a childless one; this
    // check is what makes the first an error.
    if (!mNodes.contains(parent.id())) {
        return fail(error, QStringLiteral("No such folder."));
    }
    *children = this->children(parent);
    return true;
}

bool MemoryBackend::createChild(const Collection& parent, const QString& name, Collection* created, QString* error)
{
    ++mCalls.creating;
    if (takeFailure(failCreating)) {
        return fail(error, errorText);
    }
    if (!mNodes.contains(parent.id())) {
        return fail(error, QStringLiteral("No such parent folder."));
    }
    if (name.isEmpty()) {
        return fail(error, QStringLiteral("A folder needs a name."));
    }
    *created = makeChild(parent, name);
    noteCreated();
    return true;
}

Item MemoryBackend::makeItem(const Entry& entry, bool withHeaders, const QList<QByteArray>& headerFields) const
{
    if (entry.isRaw) {
        return entry.raw;
    }
    Item item(entry.id);
    item.setMimeType(entry.stored.mimeType);
    item.setFlags(entry.stored.flags);
    // Without headers the item has id, type and flags but no payload.
    if (withHeaders) {
        const QByteArray& bytes = entry.stored.bytes;
        const qsizetype end = TarnMime::headerBlockLength(bytes.constData(), bytes.size());
        auto message = std::make_shared<TarnMime::Message>();
        // A negative length means no header block was measured; the whole text is then parsed.
        // Otherwise the body is cut off, so a listed item never stands for the full message.
        message->setContent(end < 0 ? bytes : bytes.left(end));
        message->parse();
        // An empty field list means all headers, not none.
        if (!headerFields.isEmpty()) {
            message->keepOnlyHeaders(headerFields);
        }
        item.setPayload(message);
    }
    return item;
}

bool MemoryBackend::listItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                              QList<Item>* items, QString* error)
{
    ++mCalls.fetching;
    if (takeFailure(failFetching)) {
        return fail(error, errorText);
    }
    const auto it = mNodes.constFind(collection.id());
    if (it == mNodes.constEnd()) {
        return fail(error, QStringLiteral("No such folder."));
    }
    // Cleared only after the checks, so a failed listing leaves the caller's list as it was.
    items->clear();
    items->reserve(it->entries.size());
    for (const Entry& e : it->entries) {
        items->append(makeItem(e, withHeaders, headerFields));
    }
    return true;
}

// Each way out reports to the base class, a refusal or a store, so a new early return needs its
// noteRefused() too.
bool MemoryBackend::storeItem(const Collection& collection, const Item& item, Item* stored, QString* error)
{
    ++mCalls.storing;
    if (takeFailure(failStoring)) {
        noteRefused();
        return fail(error, errorText);
    }
    auto it = mNodes.find(collection.id());
    if (it == mNodes.end()) {
        noteRefused();
        return fail(error, QStringLiteral("No such folder."));
    }
    // Has to come before the payload is dereferenced below.
    if (!item.hasPayload()) {
        noteRefused();
        return fail(error, QStringLiteral("The item has no message."));
    }
    Entry e;
    e.stored = StoredItem{item.payload()->encodedContent(), item.flags(), item.mimeType(), item.sourceFile()};
    // Ids are drawn from one counter for all folders, and only once nothing can refuse the item
    // any more, so refused items leave no gaps.
    e.id = mNextItemId++;
    it->entries.append(e);
    noteStored(collection.id());
    // The caller may pass null when it has no use for the new id.
    if (stored) {
        *stored = item;
        stored->setId(e.id);
    }
    return true;
}

// Has no failure switch: it succeeds each time and leaves the error text alone. Calls::total()
// does not include it.
bool MemoryBackend::sync(QString*)
{
    ++mCalls.syncing;
    return true;
}

int MemoryBackend::itemCount(const Collection& collection) const
{
    const auto it = mNodes.constFind(collection.id());
    // -1 tells an unknown folder from an empty one, which gives 0.
    return it == mNodes.constEnd() ? -1 : int(it->entries.size());
}

} // namespace Cellar
