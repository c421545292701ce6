#pragma once
// The control objects' Qt logging category (controls/), so
// QT_LOGGING_RULES="zorvane.controls.*=false" silences it alone.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcControls)
