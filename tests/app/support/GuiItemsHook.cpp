// The documents these tests show (the splash screen, the skins) use the program's own items:
// every test program registers them through the shell's hook, as the program's main does.
#include "app/qml/PatchQml.h"
#include "gui/GuiQmlTypes.h"

namespace {

[[maybe_unused]] const bool guiItemsHookSet = (Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes), true);

} // namespace
