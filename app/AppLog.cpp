/*
 * Defines the logging category that this program's own messages go through.
 */
#include "app/AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "zorvane.app")
