// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "assistantstate.h"

#include <Ferry/Core/filter.h>

AssistantState::AssistantState() = default;
AssistantState::~AssistantState() = default;
