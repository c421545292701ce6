#pragma once
// What the parts built after the shell could not save, asked when the window quits, so that
// the one message of the quit names it too.
#include <QString>
#include <QStringList>

#include <functional>

namespace Pellor {

/** A part's own saving at quit: what it could not save, as a line of the quit's message; empty when all of it was saved. */
using QuitSaveCheck = std::function<QString()>;

/**
    Adds the check of owner (replacing one it added before); a null check takes owner's out.
    The part that adds a check takes it out before it goes. GUI thread.
*/
void setQuitSaveCheck(const void* owner, QuitSaveCheck check);

/** Runs every check in the order they were added; the lines of those that could not save. GUI thread. */
QStringList runQuitSaveChecks();

} // namespace Pellor
