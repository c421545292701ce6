#include "app/resources/BuiltInResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the bundle's registration function where it is used, so it
// has to be used outside any namespace.
static void registerApplicationResourceBundles()
{
    Q_INIT_RESOURCE(Pellor);
    Q_INIT_RESOURCE(SplashScreen);
    Q_INIT_RESOURCE(Constants);
}

void Pellor::initBuiltInResources()
{
    // Qt's resource system ignores a bundle that is already registered.
    registerApplicationResourceBundles();
}
