#pragma once
// The program's version text, shown by the splash screen and given to the Qt application.
#include <QString>

namespace Pellor {

/**
    The version number, a point and the build's seven-character identifier (the commit
    the build was configured from), for example "1.0.0.977edf0". The same text for the
    whole life of a build; any thread.
*/
QString programVersion();

} // namespace Pellor
