#pragma once
// The controller layer's notices to the user, shown as the skin's message boxes.
#include "controllers/devices/ControllerDeviceHandler.h"

class PellorScriptRoot;
class QWidget;

namespace MappingNoticeBoxes {

/** A box maker for ControllerDeviceHandler::setNoticeBoxMaker(): each notice becomes one
    "Warning" box of root with a Close button, over mainWindow (when given) for the window
    manager and the X server alike. Does nothing once root is gone. */
ControllerDeviceHandler::NoticeBoxMaker scriptRootBoxes(PellorScriptRoot* root, QWidget* mainWindow = nullptr);

} // namespace MappingNoticeBoxes
