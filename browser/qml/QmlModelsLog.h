#pragma once
// The QML list models' logging category: part of the browser's, so QT_LOGGING_RULES="zorvane.browser.*=false"
// silences them with the rest of the browser.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBrowserQmlModels)
