#pragma once
// The log channel of the GUI items.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcGui)
