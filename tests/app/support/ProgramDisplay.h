#pragma once
#include <QByteArray>
#include <QtGlobal>

namespace apptest {

/**
    Whether a test that starts the real program runs in this entry: it needs an X server, and with
    one at hand (./test gives every entry one) an entry started offscreen leaves it to the .xvfb
    entry, as the program started offscreen proves nothing more.
*/
inline bool realProgramRunsHere()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return !qEnvironmentVariableIsEmpty("DISPLAY") && (platform.isEmpty() || platform == "xcb");
}

} // namespace apptest
