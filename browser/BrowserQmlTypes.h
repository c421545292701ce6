#pragma once
// The QML types of the library browser.

namespace Pellor {

/**
    Registers "Browser", "PseudoTreeModel" and "BrowserItemsModel" into the QML module
    "Pellor" 1.0 and the meta types the browser's queued signals carry. The program hands it
    to the shell's registration hook (setBrowserRegistration) before patchQml() runs; tests
    that build the item in a QML engine call it themselves. Once per process: later calls do
    nothing. GUI thread.
*/
void registerBrowserQmlTypes();

} // namespace Pellor
