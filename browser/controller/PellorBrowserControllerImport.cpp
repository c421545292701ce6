// Importing an M3U playlist.
#include "browser/controller/PellorBrowserController.h"

void PellorBrowserController::loadNamedPlaylist(QString fname)
{
    Q_UNUSED(fname);
}

void PellorBrowserController::loadPlayListSlot() {}
