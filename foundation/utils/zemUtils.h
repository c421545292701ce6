#pragma once
// Helpers of the in-house library: state-tree paths, application folders,
// the application's own locations, sample rates and sleeping.
#include <QString>

#include <list>

namespace zemUtils {
namespace path {

/** The last element of a state path; one trailing "/" is ignored, a text without "/" is returned whole. */
QString lastPathElement(const QString& path);
/** Removes the first element from path and returns it; path keeps the rest from its "/" on, or becomes empty. */
QString popFrontElement(QString& path);

/** Enters sub below base, creating it when missing, and returns its path; failing to create it is fatal. */
QString cdAndCreate(QString base, QString sub);
/** The per-user folder of an application: <user data>/<organisation>/<application>, created when missing. */
QString userAppFolder(const QString& application, const QString& organisation);
/** The folder shared by all users: <user data>/<organisation>/Shared/<application>, created when missing. */
QString globalAppFolder(const QString& application, const QString& organisation);
/** The application's installation folder, ending in a separator, in native separators. */
QString applicationFolderPath();

} // namespace path

namespace mac {

/** The installation prefix (<bindir>/..), which holds the program and its resources. */
QString applicationBundlePath();
/** The application's resource folder (<bindir>/../share/zorvane). */
QString applicationResourcePath();
/** The installation prefix again, as the folder of the application's contents, without a trailing slash. */
QString applicationContentPath();

} // namespace mac

namespace audio {

/** The sample rates devices are checked against: 11025, 22050, 44100, 48000, 96000, 128000. */
std::list<int> defaultSampleRates();

} // namespace audio

namespace thread {

/** Sleeps the calling thread for ms milliseconds. */
void msleep(unsigned long ms);

} // namespace thread
} // namespace zemUtils
