#pragma once
// The widget browser's logging category, part of the browser's ("zorvane.browser.*").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBrowserController)
