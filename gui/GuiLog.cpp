/*
 * Defines the GUI log channel, which logging rules address as "zorvane.gui".
 */
#include "gui/GuiLog.h"

Q_LOGGING_CATEGORY(lcGui, "zorvane.gui")
