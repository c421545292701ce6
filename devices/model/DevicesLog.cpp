/*
 * Defines the Qt logging category that DevicesLog.h declares, in one place.
 */
#include "devices/model/DevicesLog.h"

Q_LOGGING_CATEGORY(lcDevices, "zorvane.devices")
