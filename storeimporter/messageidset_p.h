#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace Ferry {

// The Message-IDs known in one folder, each kept as a 128-bit digest of its text in
// one open-addressed table: about 24 bytes a message whatever the identifier's
// length, so a folder of a million messages costs some 32 MB. Two different
// identifiers share a digest with a chance of about 2^-128; that is taken as never.
class MessageIdSet
{
public:
    // Adds `id`; false when it was there already.
    bool insert(const QString& id);
    bool contains(const QString& id) const;
    qsizetype size() const { return mCount; }

private:
    struct Key {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        bool isEmpty() const { return high == 0 && low == 0; }
        bool operator==(const Key& other) const { return high == other.high && low == other.low; }
    };

    static Key keyOf(const QString& id);
    size_t slotOf(const Key& key) const;
    void grow();

    std::vector<Key> mSlots;
    qsizetype mCount = 0;
};

} // namespace Ferry
