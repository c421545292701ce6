/*
 * Defines lcControls once, for all includers of its header to link.
 */
#include "controls/base/ControlsLog.h"

Q_LOGGING_CATEGORY(lcControls, "zorvane.controls")
