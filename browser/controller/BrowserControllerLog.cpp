/*
 * Defines the logging category for the widget browser's controller code.
 */
#include "browser/controller/BrowserControllerLog.h"

Q_LOGGING_CATEGORY(lcBrowserController, "zorvane.browser.controller")
