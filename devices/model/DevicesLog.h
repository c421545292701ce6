#pragma once
// The device layer's Qt logging category, so QT_LOGGING_RULES="zorvane.devices.*=false" silences it alone.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDevices)
