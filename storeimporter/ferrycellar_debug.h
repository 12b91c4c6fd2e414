#pragma once

#include "ferrycellar_export.h"

#include <QLoggingCategory>

// "org.tarn.pim.ferrycellar": debug output off, warnings on, unless the logging rules say otherwise.
FERRYCELLAR_EXPORT Q_DECLARE_LOGGING_CATEGORY(FERRYCELLAR_LOG)
