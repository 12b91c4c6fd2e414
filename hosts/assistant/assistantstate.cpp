#include "assistantstate.h"

#include <Ferry/Core/filter.h>

AssistantState::AssistantState() = default;
AssistantState::~AssistantState() = default;
