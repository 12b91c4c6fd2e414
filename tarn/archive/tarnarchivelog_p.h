// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QLoggingCategory>

// Diagnostics of the archive layer: warnings on, debug output off.
Q_DECLARE_LOGGING_CATEGORY(TARN_ARCHIVE_LOG)
