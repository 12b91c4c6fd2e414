#include "assistantstate.h"

#include "filter.h"

AssistantState::AssistantState() = default;
AssistantState::~AssistantState() = default;
