#include "item.h"

namespace Cellar {

Item::Item() = default;

Item::Item(Id id)
    : mId(id)
{
}

} // namespace Cellar
