#include "collection.h"

namespace Cellar {

Collection::Collection() = default;

Collection::Collection(Id id)
    : mId(id)
{
}

Collection Collection::parentCollection() const
{
    return mParent ? *mParent : Collection();
}

void Collection::setParentCollection(const Collection& parent)
{
    mParent = std::make_shared<const Collection>(parent);
}

} // namespace Cellar
