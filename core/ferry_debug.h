#pragma once

#include "ferry_export.h"

#include <QLoggingCategory>

// "org.tarn.pim.ferry": debug output off, warnings on, unless the logging rules say otherwise.
FERRY_EXPORT Q_DECLARE_LOGGING_CATEGORY(FERRY_LOG)
