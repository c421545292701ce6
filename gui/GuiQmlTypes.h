#pragma once
// The QML types of the GUI items.

namespace Pellor {

/**
    Registers the GUI items into the QML module "Pellor" 1.0. The program hands it to the
    shell's registration hook (setGuiItemsRegistration) before patchQml() runs; tests that
    build items in a QML engine call it themselves. Once per process: later calls do
    nothing. GUI thread.
*/
void registerGuiQmlTypes();

} // namespace Pellor
