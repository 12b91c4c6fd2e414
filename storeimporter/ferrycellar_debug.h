// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QLoggingCategory>

// "org.tarn.pim.ferrycellar": debug output off, warnings on, unless the logging rules say otherwise.
Q_DECLARE_LOGGING_CATEGORY(FERRYCELLAR_LOG)
