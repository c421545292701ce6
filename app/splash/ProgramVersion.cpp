#include "app/splash/ProgramVersion.h"

// The build sets the identifier on this file alone, so a new commit recompiles one file.
#ifndef ZORVANE_BUILD_ID
#define ZORVANE_BUILD_ID "0000000"
#endif

QString Pellor::programVersion()
{
    return QStringLiteral("1.0.0.") + QLatin1String(ZORVANE_BUILD_ID);
}
