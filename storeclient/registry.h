#pragma once

#include "storeclient_export.h"

#include <memory>

namespace Cellar {

class Backend;

// The backend every job talks to. Replacing it affects jobs started afterwards;
// a job started while none is set fails with a reason.
STORECLIENT_EXPORT void setBackend(std::shared_ptr<Backend> backend);
STORECLIENT_EXPORT std::shared_ptr<Backend> backend();

} // namespace Cellar
