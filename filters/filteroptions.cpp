// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "filteroptions.h"

namespace Ferry {

FilterOptions::~FilterOptions() = default;

} // namespace Ferry
