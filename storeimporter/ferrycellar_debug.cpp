// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "ferrycellar_debug.h"

Q_LOGGING_CATEGORY(FERRYCELLAR_LOG, "org.tarn.pim.ferrycellar", QtWarningMsg)
