/*
 * Defines the logging category object that the engine's log calls share.
 */
#include "engine/core/EngineLog.h"

Q_LOGGING_CATEGORY(lcEngine, "zorvane.engine")
