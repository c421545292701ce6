#pragma once
// Whole-file saves: a file the user would miss if it broke is written to a
// temporary file beside it and renamed over it only when every byte arrived.
#include <QSaveFile>

/** Opens file for a whole-file save. False, with one line logged under
    caller, when the temporary file cannot be made (the old file stays). */
bool openSaveFile(QSaveFile& file, const char* caller);

/** Ends a whole-file save through file: when written is true (every byte
    reached the temporary file), renames it over the old file; otherwise
    discards it. False, with one line logged under caller, when the old file
    stays. */
bool commitSaveFile(QSaveFile& file, bool written, const char* caller);
