#include "messageidset_p.h"

#include <QCryptographicHash>

#include <cstring>

namespace Ferry {

MessageIdSet::Key MessageIdSet::keyOf(const QString& id)
{
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256);
    Key key;
    std::memcpy(&key.high, digest.constData(), sizeof key.high);
    std::memcpy(&key.low, digest.constData() + sizeof key.high, sizeof key.low);
    // The empty key marks a free slot; no digest is kept as it.
    if (key.isEmpty()) {
        key.low = 1;
    }
    return key;
}

size_t MessageIdSet::slotOf(const Key& key) const
{
    // The digest is uniform already: its bits index the table directly.
    const size_t mask = mSlots.size() - 1;
    size_t slot = size_t(key.high) & mask;
    while (!mSlots[slot].isEmpty() && !(mSlots[slot] == key)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

bool MessageIdSet::contains(const QString& id) const
{
    if (mSlots.empty()) {
        return false;
    }
    return !mSlots[slotOf(keyOf(id))].isEmpty();
}

bool MessageIdSet::insert(const QString& id)
{
    // At most seven in ten slots taken keeps the probes short.
    if (size_t(mCount + 1) * 10 > mSlots.size() * 7) {
        grow();
    }
    const Key key = keyOf(id);
    const size_t slot = slotOf(key);
    if (!mSlots[slot].isEmpty()) {
        return false;
    }
    mSlots[slot] = key;
    ++mCount;
    return true;
}

void MessageIdSet::grow()
{
    std::vector<Key> old;
    old.swap(mSlots);
    mSlots.assign(old.empty() ? 64 : old.size() * 2, Key());
    for (const Key& key : old) {
        if (!key.isEmpty()) {
            mSlots[slotOf(key)] = key;
        }
    }
}

} // namespace Ferry
