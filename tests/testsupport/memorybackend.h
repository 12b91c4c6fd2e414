// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "backend.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace Cellar {

// A store held in memory, for tests: it keeps what is stored, counts every request
// and fails requests on demand.
class MemoryBackend : public Backend
{
public:
    struct StoredItem {
        QByteArray bytes;
        QSet<QByteArray> flags;
        QString mimeType;
        QString sourceFile; // the item's hint, kept to be looked at
    };
    // How often each request reached the backend (failed ones included).
    struct Calls {
        int listing = 0;
        int creating = 0;
        int fetching = 0;
        int storing = 0;
        int syncing = 0;
        int total() const { return listing + creating + fetching + storing; }
    };

    explicit MemoryBackend(const QString& rootName = QStringLiteral("Local Folders"));
    ~MemoryBackend() override;

    // Failure switches: the next n requests of that kind fail with errorText;
    // a negative count fails all of them, 0 none.
    int failListing = 0;
    int failCreating = 0;
    int failFetching = 0;
    int failStoring = 0;
    QString errorText = QStringLiteral("simulated store failure");

    Calls calls() const { return mCalls; }
    void resetCalls() { mCalls = Calls(); }

    // Seeding, bypassing the switches and counters. addCollection allows names that
    // are already taken, so a folder can have two children of one name.
    Collection addCollection(const Collection& parent, const QString& name);
    // Stores a message as if imported before.
    Item addMessage(const Collection& collection, const QByteArray& bytes, const QSet<QByteArray>& flags = {});
    // Puts `item` into the listing of `collection` as it is (it may be invalid or
    // lack a payload), to see how callers cope.
    void addRawItem(const Collection& collection, const Item& item);

    // Inspection.
    QList<StoredItem> storedItems(const Collection& collection) const;
    // Every stored message of every folder, in the order stored.
    int storedItemCount() const;
    QList<Collection> children(const Collection& parent) const;
    // The folder reached by a "/"-separated path of names below the root (first match
    // at each level); invalid when there is none.
    Collection collectionByPath(const QString& path) const;
    // Number of folders, root included.
    int collectionCount() const { return int(mNodes.size()); }

    Collection rootCollection() const override;
    bool listChildren(const Collection& parent, QList<Collection>* children, QString* error) override;
    bool createChild(const Collection& parent, const QString& name, Collection* created, QString* error) override;
    bool listItems(const Collection& collection, bool withHeaders, const QList<QByteArray>& headerFields,
                   QList<Item>* items, QString* error) override;
    bool storeItem(const Collection& collection, const Item& item, Item* stored, QString* error) override;
    bool sync(QString* error) override;
    int itemCount(const Collection& collection) const override;

private:
    struct Entry {
        StoredItem stored;
        Item raw; // used instead when isRaw
        Item::Id id = -1;
        bool isRaw = false;
    };
    struct Node {
        Collection collection;
        QList<Collection::Id> children;
        QList<Entry> entries;
    };
    static bool takeFailure(int& counter);
    Collection makeChild(const Collection& parent, const QString& name);
    Item makeItem(const Entry& entry, bool withHeaders, const QList<QByteArray>& headerFields) const;

    QHash<Collection::Id, Node> mNodes;
    Collection::Id mNextCollectionId = 1;
    Item::Id mNextItemId = 1;
    Calls mCalls;
};

} // namespace Cellar
