#pragma once
// The SVG renderer's Qt logging category, so QT_LOGGING_RULES="zorvane.svg.*=false" silences it alone.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSvg)
