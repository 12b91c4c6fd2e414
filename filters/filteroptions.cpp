#include "filteroptions.h"

namespace Ferry {

FilterOptions::~FilterOptions() = default;

} // namespace Ferry
