/*
 * Defines the logging category that the SVG renderer's messages go through.
 */
#include "svg/tiny/SvgLog.h"

Q_LOGGING_CATEGORY(lcSvg, "zorvane.svg")
