#pragma once
// The resource bundles the application library carries inside the program.

namespace Pellor {

/**
    Registers the application's built-in resource bundles with Qt's resource system:
    "Pellor" (":/Default.scheme" and the three fonts), "SplashScreen" (":/SplashScreen.qml"
    and its pictures) and "Constants" (":/Constants/Constants.txt").

    Each bundle also registers itself while static objects are initialised, but only
    when the program contains it, and a static library leaves an object out unless
    something names it: this call is that name. A bundle already registered stays as it
    is (never listed twice), so calling it again is harmless. Any thread.
*/
void initBuiltInResources();

} // namespace Pellor
