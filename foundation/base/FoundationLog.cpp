/*
 * Defines the category under which the foundation's messages are logged.
 */
#include "foundation/base/FoundationLog.h"

Q_LOGGING_CATEGORY(lcFoundation, "zorvane.foundation")
