/*
 * Defines the one logging category that the library's messages go through.
 */
#include "library/LibraryLog.h"

Q_LOGGING_CATEGORY(lcLibrary, "zorvane.library")
