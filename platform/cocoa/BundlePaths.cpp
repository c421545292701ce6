/*
 * Derives the installation prefix and the resource folder from where the running executable really
 * lies, and finds the user's data folder separately. Both derived paths build on
 * executableFolder(), so its fallback to the working folder shifts them too.
 */
#include "platform/cocoa/BundlePaths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace {
Q_LOGGING_CATEGORY(lcPlatform, "zorvane.platform")
} // namespace

namespace zem {
namespace platform {

QString executableFolder()
{
    // /proc/self/exe works before and without an application object.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty()) {
        qCWarning(lcPlatform) << Q_FUNC_INFO << "Cannot resolve the executable's path, using the working folder";
        return QDir::currentPath();
    }
    return QFileInfo(exe).absolutePath();
}

QString bundlePath()
{
    // With the executable in /opt/app/bin this gives /opt/app; cleanPath folds the ".." in the
    // text alone.
    return QDir::cleanPath(executableFolder() + QStringLiteral("/.."));
}

QString resourcePath()
{
    return QDir::cleanPath(executableFolder() + QStringLiteral("/../share/zorvane"));
}

QString contentPath()
{
    return bundlePath();
}

QString userDataRoot()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // mkpath also returns true for a folder that already exists.
    if (root.isEmpty() || !QDir().mkpath(root)) {
        qCWarning(lcPlatform) << Q_FUNC_INFO << "No usable data folder:" << root;
        return QString();
    }
    return root;
}

} // namespace platform
} // namespace zem
