/*
 * Keeps the music folder in step with a property and turns each non-empty value into a report.
 * attachProperties registers the observer, stateChanged stores the text and moves the folder
 * watching over, and musicPath copies the text out under the same mutex.
 */
#include "library/watch/MusicStateWatch.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "library/LibraryLog.h"
#include <QDir>
#include <QStandardPaths>

namespace {
const char* const musicStateWatchPath = "/Engine/Locations/MusicPath";
} // namespace

MusicStateWatch::MusicStateWatch()
    : m_musicPath(QStandardPaths::writableLocation(QStandardPaths::MusicLocation))
{
}

MusicStateWatch::~MusicStateWatch()
{
    if (m_musicPathProperty)
        m_musicPathProperty->removeObserver(this);
    m_musicPathProperty.reset();
}

void MusicStateWatch::attachProperties(StateMap* map)
{
    if (map == nullptr)
        return;
    Property* property = map->getProperty(musicStateWatchPath);
    if (m_musicPathProperty && m_musicPathProperty.get() != property)
        m_musicPathProperty->removeObserver(this);
    m_musicPathProperty = property;
    // A value already set arrives at once, through stateChanged.
    if (property != nullptr)
        property->addObserver(this);
}

void MusicStateWatch::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    Translator* translator = property->translator();
    if (translator == nullptr)
        return;
    const QString text = translator->string();
    if (text.isEmpty())
        return;
    qCDebug(lcLibrary) << "set new music folder path" << text;
    {
        // Held for the assignment alone: a receiver of dataUpdated may call musicPath(), which
        // takes this non-recursive mutex again.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_musicPath = text;
    }
    // The folders of the old music folder are no longer shown under "/Music/".
    forgetFolders(QStringLiteral("/Music/"));
    // Must come after forgetFolders: both are queued to the watch's thread in order, and the new
    // path also starts with "/Music/", so a later forget would drop it.
    if (m_followsMusicFolder)
        watchFolder(QStringLiteral("/Music/") + text);
    emit dataUpdated(DeviceMonitor::LocationChanged, QStringLiteral("/Music/") + text);
}

QString MusicStateWatch::musicPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_musicPath;
}

void MusicStateWatch::followMusicFolder()
{
    // exchange gives the earlier value, so only the first call queues a watch.
    if (m_followsMusicFolder.exchange(true))
        return;
    watchFolder(QStringLiteral("/Music/") + QDir::fromNativeSeparators(musicPath()));
}
