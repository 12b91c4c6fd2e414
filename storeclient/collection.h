// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <Ferry/StoreClient/storeclient_export.h>

#include <QMetaType>
#include <QString>

#include <memory>

namespace Cellar {

// A folder of the mail store, as a value. A default-constructed collection is invalid;
// one with a parent and a name but no id describes a folder still to be created.
class STORECLIENT_EXPORT Collection
{
public:
    using Id = qint64;

    Collection();
    explicit Collection(Id id);

    Id id() const { return mId; }
    void setId(Id id) { mId = id; }
    bool isValid() const { return mId >= 0; }

    QString name() const { return mName; }
    void setName(const QString& name) { mName = name; }

    // The parent folder; invalid for the root and for a collection that was never told.
    Collection parentCollection() const;
    void setParentCollection(const Collection& parent);

    // Same folder of the store (same id); names and parents are not compared.
    bool operator==(const Collection& other) const { return mId == other.mId; }
    bool operator!=(const Collection& other) const { return mId != other.mId; }

private:
    Id mId = -1;
    QString mName;
    std::shared_ptr<const Collection> mParent;
};

} // namespace Cellar

Q_DECLARE_METATYPE(Cellar::Collection)
