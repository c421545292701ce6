#pragma once
// The missing-file search's log lines.
#include <QString>

/** One debug line of the library's category: text, then the local date and time in brackets. */
void missingSearchLog(const QString& text);
