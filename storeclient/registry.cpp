#include "registry.h"

#include "backend.h"

namespace Cellar {

namespace {
std::shared_ptr<Backend>& current()
{
    static std::shared_ptr<Backend> instance;
    return instance;
}
} // namespace

void setBackend(std::shared_ptr<Backend> backend)
{
    current() = std::move(backend);
}

std::shared_ptr<Backend> backend()
{
    return current();
}

} // namespace Cellar
