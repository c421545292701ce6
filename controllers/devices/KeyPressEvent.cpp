/*
 * Flattens a Qt key event into the controller layer's plain integer record, translating the native
 * scan code through the platform key table.
 */
#include "controllers/devices/KeyPressEvent.h"

#include "platform/keys/VirtualKeys.h"

#include <QKeyEvent>

KeyPressEvent KeyPressEvent::fromQKeyEvent(const QKeyEvent& event)
{
    KeyPressEvent result;
    result.type = std::int32_t(event.type());
    result.key = std::int32_t(event.key());
    result.scanCode = platformkeys::virtualKeyFromNativeScanCode(event.nativeScanCode());
    result.reserved = 0;
    result.autoRepeat = event.isAutoRepeat() ? 1 : 0;
    return result;
}
