#pragma once

#include <memory>

namespace Cellar {

class Backend;

// The backend every job talks to. Replacing it affects jobs started afterwards;
// a job started while none is set fails with a reason.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

} // namespace Cellar
