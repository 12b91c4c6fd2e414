// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "digesttable_p.h"

#include <sha256_p.h>

#include <cstring>

namespace Ferry {

// An open-addressed hash table from 128-bit keys to 32-bit values, probed one slot at a time. Both
// writers make room first and then look for a slot, and slotOf relies on that: it ends only at the
// wanted key or a free slot, so the table must never be full.
static_assert(sizeof(DigestTable::Key) == 16, "a key is 128 bits");

DigestTable::Key DigestTable::keyOfDigest(const QByteArray& digest)
{
    // A digest shorter than 16 bytes leaves the key all zero, which then becomes {0, 0, 0, 1}.
    Key key;
    if (digest.size() >= qsizetype(sizeof key.word)) {
        std::memcpy(key.word, digest.constData(), sizeof key.word);
    }
    // The empty key marks a free slot; no digest is kept as it.
    if (key.isEmpty()) {
        key.word[3] = 1;
    }
    return key;
}

DigestTable::Key DigestTable::keyOf(const QByteArray& bytes)
{
    return keyOfDigest(Platform::Sha256::hash(bytes));
}

DigestTable::Key DigestTable::keyOf(const QString& text)
{
    return keyOf(text.toUtf8());
}

size_t DigestTable::slotOf(const Key& key) const
{
    // The digest is uniform already: its bits index the table directly.
    const size_t mask = mSlots.size() - 1;
    // The slot count is a power of two, so the mask acts as a modulo: with 64 slots, a low word of
    // 130 starts at slot 2.
    size_t slot = (size_t(key.word[1]) << 32 | key.word[0]) & mask;
    while (!mSlots[slot].key.isEmpty() && !(mSlots[slot].key == key)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

std::optional<std::uint32_t> DigestTable::find(const Key& key) const
{
    // slotOf needs at least one slot; with none, its mask would wrap around.
    if (mSlots.empty()) {
        return std::nullopt;
    }
    const Slot& slot = mSlots[slotOf(key)];
    if (slot.key.isEmpty()) {
        return std::nullopt;
    }
    return slot.value;
}

bool DigestTable::insert(const Key& key, std::uint32_t value, std::uint32_t* existing)
{
    // At most seven in ten slots taken keeps the probes short.
    if (size_t(mCount + 1) * 10 > mSlots.size() * 7) {
        grow();
    }
    Slot& slot = mSlots[slotOf(key)];
    if (!slot.key.isEmpty()) {
        if (existing) {
            *existing = slot.value;
        }
        return false;
    }
    slot.key = key;
    slot.value = value;
    ++mCount;
    return true;
}

void DigestTable::assign(const Key& key, std::uint32_t value)
{
    // With 64 slots the 45th key triggers growth: 450 is more than 448.
    if (size_t(mCount + 1) * 10 > mSlots.size() * 7) {
        grow();
    }
    Slot& slot = mSlots[slotOf(key)];
    if (slot.key.isEmpty()) {
        slot.key = key;
        ++mCount;
    }
    slot.value = value;
}

void DigestTable::grow()
{
    std::vector<Slot> old;
    old.swap(mSlots);
    std::vector<Slot> bigger(old.empty() ? 64 : old.size() * 2);
    // The new slots must be in place before the loop, because slotOf probes mSlots.
    mSlots.swap(bigger);
    for (const Slot& slot : old) {
        if (!slot.key.isEmpty()) {
            mSlots[slotOf(slot.key)] = slot;
        }
    }
}

} // namespace Ferry
