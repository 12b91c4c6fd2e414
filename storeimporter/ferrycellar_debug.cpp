#include "ferrycellar_debug.h"

Q_LOGGING_CATEGORY(FERRYCELLAR_LOG, "org.tarn.pim.ferrycellar", QtWarningMsg)
