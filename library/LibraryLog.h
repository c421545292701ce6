#pragma once
// The library's Qt logging category, so QT_LOGGING_RULES="zorvane.library.*=false" silences it alone.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLibrary)
