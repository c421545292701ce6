#pragma once
// The controller layer's Qt logging category (controllers/), so
// QT_LOGGING_RULES="zorvane.controllers*=false" silences it alone.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcControllers)
