#pragma once
// Where the application's files live on this platform, in place of the
// original application bundle and the user's library folders:
//   bundle              -> the installation prefix (<bindir>/..)
//   bundle executables  -> <bindir> (the folder of the running executable)
//   bundle resources    -> <bindir>/../share/zorvane
//   user library data   -> the generic data location (~/.local/share)
#include <QString>

namespace zem {
namespace platform {

/** The folder of the running executable. */
QString executableFolder();

/** The installation prefix that holds the executable's folder and share/zorvane. */
QString bundlePath();

/** The folder of the application's resources: <bindir>/../share/zorvane. */
QString resourcePath();

/** The prefix again: the folder that plays the part of the bundle's contents. */
QString contentPath();

/**
    The root of the per-user application data (QStandardPaths' generic data
    location). Created when missing, since unlike the original platform's
    library folder it need not exist yet; empty when it cannot be created.
*/
QString userDataRoot();

} // namespace platform
} // namespace zem
