// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Ferry {

// A set of 128-bit digests, each with a 32-bit value, in one open-addressed table: the
// Message-IDs or the contents of the messages in one folder, each with what names the
// message it stands for. 20 bytes a slot, at most seven in ten slots taken: between 29
// and 57 bytes a message whatever the identifier's length, so a folder of a million
// messages costs some 42 MB. Two different keys share a digest with a chance of about
// 2^-128; that is taken as never.
class DigestTable
{
public:
    struct Key {
        std::uint32_t word[4] = {0, 0, 0, 0};
        bool isEmpty() const { return (word[0] | word[1] | word[2] | word[3]) == 0; }
        bool operator==(const Key& other) const
        {
            return word[0] == other.word[0] && word[1] == other.word[1] && word[2] == other.word[2]
                && word[3] == other.word[3];
        }
    };

    // The key of a text (a Message-ID): the first 128 bits of its SHA-256.
    static Key keyOf(const QString& text);
    static Key keyOf(const QByteArray& bytes);
    // The key of a message by its content: the first 128 bits of its SHA-256 `digest`.
    static Key keyOfDigest(const QByteArray& digest);

    // Adds `key` with `value`; false, with the value it holds in `*existing` (may be
    // null), when it was there already.
    bool insert(const Key& key, std::uint32_t value, std::uint32_t* existing = nullptr);
    // Adds `key` with `value`, or gives it `value` when it is there.
    void assign(const Key& key, std::uint32_t value);
    std::optional<std::uint32_t> find(const Key& key) const;
    bool contains(const Key& key) const { return find(key).has_value(); }
    qsizetype size() const { return mCount; }
    // The memory of the table itself.
    size_t bytes() const { return mSlots.capacity() * sizeof(Slot); }

private:
    struct Slot {
        Key key;
        std::uint32_t value = 0;
    };

    size_t slotOf(const Key& key) const;
    void grow();

    std::vector<Slot> mSlots;
    qsizetype mCount = 0;
};

} // namespace Ferry
