/*
 * Makes three browser types creatable in QML and then has the controller register its signal
 * types.
 */
#include "browser/BrowserQmlTypes.h"

#include "browser/controller/PellorBrowserController.h"
#include "browser/item/BrowserDeclarativeItem.h"
#include "browser/qml/BrowserItemsModel.h"
#include "browser/qml/PseudoTreeModel.h"

#include <QtQml>

void Pellor::registerBrowserQmlTypes()
{
    // The flag is set before the work and has no lock, so calls must come from one thread.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    const char* const uri = "Pellor";
    qmlRegisterType<BrowserDeclarativeItem>(uri, 1, 0, "Browser");
    qmlRegisterType<PseudoTreeModel>(uri, 1, 0, "PseudoTreeModel");
    qmlRegisterType<BrowserItemsModel>(uri, 1, 0, "BrowserItemsModel");
    PellorBrowserController::registerTypes();
}
