#pragma once
// The controller layer's notices to the user, shown as the skin's message boxes.
#include "controllers/devices/ControllerDeviceHandler.h"

class PellorScriptRoot;

namespace MappingNoticeBoxes {

/** A box maker for ControllerDeviceHandler::setNoticeBoxMaker(): each notice becomes one
    "Warning" box of root with a Close button. Does nothing once root is gone. */
ControllerDeviceHandler::NoticeBoxMaker scriptRootBoxes(PellorScriptRoot* root);

} // namespace MappingNoticeBoxes
