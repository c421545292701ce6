/*
 * Defines the logging category object that the header only declares.
 */
#include "svg/small/SmallSvgLog.h"

Q_LOGGING_CATEGORY(lcSmallSvg, "zorvane.svg")
