#pragma once
// Where the application's files live once installed:
//   application folder  -> the installation prefix (<bindir>/..)
//   executables         -> <bindir> (the folder of the running executable)
//   resources           -> <bindir>/../share/zorvane
//   user data           -> the generic data location (~/.local/share)
#include <QString>

namespace zem {
namespace platform {

/** The folder of the running executable. */
QString executableFolder();

/** The installation prefix that holds the executable's folder and share/zorvane. */
QString bundlePath();

/** The folder of the application's resources: <bindir>/../share/zorvane. */
QString resourcePath();

/** The prefix again: the folder that holds the executables and the resources. */
QString contentPath();

/**
    The root of the per-user application data (QStandardPaths' generic data
    location). Created when missing, since it need not exist on a fresh
    account; empty when it cannot be created.
*/
QString userDataRoot();

} // namespace platform
} // namespace zem
