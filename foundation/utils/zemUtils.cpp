/*
 * Splits state paths, builds the application's data folders and reports where the program is
 * installed. The folder functions nest cdAndCreate() from the outermost level inwards, each call
 * taking the path the previous one returned. The bundle, resource and data locations come from the
 * platform layer.
 */
#include "foundation/utils/zemUtils.h"

#include "platform/cocoa/BundlePaths.h"
#include "foundation/base/FatalError.h"

#include <QDir>
#include <QThread>

namespace zemUtils {
namespace path {

QString lastPathElement(const QString& path)
{
    // "/decks/1/" loses its last slash and gives "1"; "/" alone gives an empty text.
    QString element = path;
    if (element.endsWith(QLatin1Char('/')))
        element.chop(1);
    const int slash = element.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? element : element.mid(slash + 1);
}

// Calling this until path is empty walks the elements: "/decks/1/play" yields "decks" and leaves
// "/1/play", whose leading slash the next call drops.
QString popFrontElement(QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const int slash = path.indexOf(QLatin1Char('/'));
    if (slash >= 1) {
        const QString first = path.left(slash);
        path.remove(0, slash);
        return first;
    }
    // A single element ends here, and so does a path that still starts with a slash: "//a" yields
    // "/a".
    const QString first = path;
    path.clear();
    return first;
}

QString cdAndCreate(QString base, QString sub)
{
    QDir dir(base);
    bool entered = false;
    // An empty base would be the working folder; nothing of ours lives there.
    if (!base.isEmpty()) {
        entered = dir.cd(sub);
        // mkdir() makes one level only, so base itself must exist already.
        if (!entered) {
            dir.mkdir(sub); // may lose a race with another creator; the second cd tells
            entered = dir.cd(sub);
        }
    }
    if (!entered) {
        Pellor::fatalError(
            QString::asprintf("Could not create path %s/%s", base.toLatin1().constData(), sub.toLatin1().constData()));
        return QString();
    }
    return dir.path();
}

QString userAppFolder(const QString& application, const QString& organisation)
{
    QString base = zem::platform::userDataRoot();
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return cdAndCreate(cdAndCreate(base, organisation), application);
}

QString globalAppFolder(const QString& application, const QString& organisation)
{
    QString base = zem::platform::userDataRoot();
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return cdAndCreate(cdAndCreate(cdAndCreate(base, organisation), QStringLiteral("Shared")), application);
}

QString applicationFolderPath()
{
    QString folder = mac::applicationBundlePath();
    // The test for "/" comes before the conversion, which may turn it into another separator.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QDir::toNativeSeparators(folder);
}

} // namespace path

namespace mac {

QString applicationBundlePath()
{
    return zem::platform::bundlePath();
}

QString applicationResourcePath()
{
    return zem::platform::resourcePath();
}

QString applicationContentPath()
{
    return QDir::cleanPath(zem::platform::contentPath());
}

} // namespace mac

namespace audio {

std::list<int> defaultSampleRates()
{
    return {11025, 22050, 44100, 48000, 96000, 128000};
}

} // namespace audio

namespace thread {

void msleep(unsigned long ms)
{
    QThread::msleep(ms);
}

} // namespace thread
} // namespace zemUtils
