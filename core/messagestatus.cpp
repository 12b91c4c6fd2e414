#include "messagestatus.h"

namespace Ferry {

MessageStatus::MessageStatus() = default;
MessageStatus::~MessageStatus() = default;

} // namespace Ferry
