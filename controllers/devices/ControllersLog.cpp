/*
 * Defines the logging category that its header only declares for users.
 */
#include "controllers/devices/ControllersLog.h"

Q_LOGGING_CATEGORY(lcControllers, "zorvane.controllers")
