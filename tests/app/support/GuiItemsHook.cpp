// The documents these tests show (the splash screen, the skins) use the program's own items
// and the library browser: every test program registers them through the shell's hooks, as
// the program's main does.
#include "app/qml/PatchQml.h"
#include "browser/BrowserQmlTypes.h"
#include "gui/GuiQmlTypes.h"

namespace {

[[maybe_unused]] const bool guiItemsHookSet = (Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes), true);
[[maybe_unused]] const bool browserHookSet = (Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes), true);

} // namespace
