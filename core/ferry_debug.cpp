#include "ferry_debug.h"

Q_LOGGING_CATEGORY(FERRY_LOG, "org.tarn.pim.ferry", QtWarningMsg)
