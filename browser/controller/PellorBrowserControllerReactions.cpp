// Reactions to the decks and the engine, and the copies of the iTunes songs into the database.
#include "browser/controller/PellorBrowserController.h"

void PellorBrowserController::stateChanged(Property* property)
{
    Q_UNUSED(property);
}

void PellorBrowserController::stopAnalyzeSlot() {}

void PellorBrowserController::cleanupEmptyPlaylist() {}
