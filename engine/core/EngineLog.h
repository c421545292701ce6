#pragma once
// The engine's Qt logging category, so QT_LOGGING_RULES="zorvane.engine.*=false" silences it alone.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEngine)
