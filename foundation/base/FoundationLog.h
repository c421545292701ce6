#pragma once
// The foundation's Qt logging category (foundation/ and foundation/gui/), so
// QT_LOGGING_RULES="zorvane.foundation.*=false" silences it alone.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFoundation)
