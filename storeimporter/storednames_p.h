// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Ferry {

// What a duplicate table's value names: a message of this run by its record number,
// or a message the folder held before by the store's name for it. The names are
// written to an unnamed file of the system's temporary directory as they are learnt,
// so that the tables hold 32 bits per message however long the names are.
class StoredNames
{
public:
    StoredNames();
    ~StoredNames();

    // The value for the record `number` of this run.
    static std::uint32_t ofRecord(qint64 number);
    // The value for a message of the store named `name`; Unknown when it cannot be kept.
    std::uint32_t ofStored(const QString& name);
    static constexpr std::uint32_t Unknown = 0x7fffffff;

    // What `value` names: a record number (> 0), or else the name (empty when unknown).
    static qint64 recordOf(std::uint32_t value);
    QString nameOf(std::uint32_t value) const;

private:
    StoredNames(const StoredNames&) = delete;
    StoredNames& operator=(const StoredNames&) = delete;
    bool flush() const;

    int mFd = -1;
    bool mFailed = false;
    qint64 mSize = 0; // bytes in the file and the buffer
    mutable QByteArray mBuffer;
    mutable qint64 mFlushed = 0;
};

} // namespace Ferry
