// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "ferry_debug.h"

Q_LOGGING_CATEGORY(FERRY_LOG, "org.tarn.pim.ferry", QtWarningMsg)
