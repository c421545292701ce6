/*
 * Defines the logging category used by the QML list models.
 */
#include "browser/qml/QmlModelsLog.h"

Q_LOGGING_CATEGORY(lcBrowserQmlModels, "zorvane.browser.qml")
