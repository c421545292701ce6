/*
 * Reads an iPod's database into track and playlist records, then links them into playlist files
 * and artist groups. findIPodMusicFiles does the parse and ends with retrievePlaylists, which
 * resolves the track ids in each playlist; getTrack starts a parse itself when the database has
 * changed since the last one. The tracks are the base that playlist files and artists point into,
 * so each parse replaces everything and ends the life of pointers handed out before.
 */
#include "audiofiles/metadata/Ipod.h"
#include "audiofiles/metadata/IpodListChunk.h"
#include "foundation/utils/PellorException.h"
#include "foundation/utils/PellorUtils.h"
#include "audiofiles/AudioFilesLog.h"

#include <QDebug>
#include <unordered_map>

namespace {
const int databaseBufferSize = 65535;
}

Ipod::Ipod(const juce::File& volumeFolder)
    : m_database(volumeFolder.getChildFile("iPod_Control/iTunes/iTunesDB"))
    , m_volume(volumeFolder)
{
}

Ipod::~Ipod()
{
    // Playlist files and albums point into the tracks: drop them first.
    m_artists.clear();
    m_playListFiles.clear();
}

IpodArtist* Ipod::getArtist(const juce::String& name) const
{
    for (IpodArtist* artist : m_artists)
        if (artist->getName() == name)
            return artist;
    return nullptr;
}

bool Ipod::isIpodVolume(const juce::File& folder) const
{
    return folder == m_volume;
}

bool Ipod::isIpodFile(const juce::File& file) const
{
    return file.isAChildOf(m_volume) && m_database.existsAsFile();
}

void Ipod::clear()
{
    m_artists.clear();
    m_playListFiles.clear();
    m_playLists.clear();
    m_tracks.clear();
}

bool Ipod::isParsed() const
{
    // A change in either time or size makes the parse stale.
    return m_parsed && m_database.getLastModificationTime() == m_parsedModificationTime
        && m_database.getSize() == m_parsedSize;
}

int Ipod::findIPodMusicFiles()
{
    // Records of an earlier parse go, so a re-read never duplicates them.
    clear();
    // Noted before the file is opened, so a missing or unreadable database also counts as parsed
    // and getTrack does not retry it until its time or size changes. A change made during the read
    // shows up as stale on the next check.
    m_parsed = true;
    m_parsedModificationTime = m_database.getLastModificationTime();
    m_parsedSize = m_database.getSize();

    if (!m_database.existsAsFile())
        return 0;
    juce::FileInputStream file(m_database);
    if (file.failedToOpen()) {
        qCWarning(lcAudioFiles).noquote() << Q_FUNC_INFO << "Couldn't open iPod database"
                                          << Pellor::Utils::fromJuceString(m_database.getFullPathName());
        return 0;
    }
    juce::BufferedInputStream stream(file, databaseBufferSize);

    try {
        IpodChunk root("mhbd");
        root.readHeaderAndSize(&stream);
        root.jumpToEndHeader(&stream);
        for (;;) {
            IpodListChunk dataSet;
            dataSet.setLimit(root.getEnd());
            if (!dataSet.read(&stream))
                break;
            dataSet.readNumberOfElements(&stream);
            // Type 1 holds tracks and type 2 playlists; other types are stepped over by the jump
            // to the end of the set.
            if (dataSet.getType() == 1)
                dataSet.readElements(&stream, m_tracks);
            else if (dataSet.getType() == 2)
                dataSet.readElements(&stream, m_playLists);
            dataSet.jumpToEnd(&stream);
        }
    } catch (const PellorException& e) {
        qCWarning(lcAudioFiles).noquote() << Q_FUNC_INFO << e.what();
        // Lists filled before the exception are dropped, so a damaged database leaves no partial
        // records.
        clear();
        return 0;
    }

    // Runs after all sets are read, so tracks and playlists may come in either order in the
    // database.
    retrievePlaylists();
    return m_playListFiles.size();
}

void Ipod::retrievePlaylists()
{
    if (m_playLists.isEmpty())
        return;

    // The first track of each id, as a linear search from the front would find it.
    std::unordered_map<int, IpodTrack*> tracksById;
    for (IpodListItem* item : m_tracks)
        tracksById.emplace(item->getID(), static_cast<IpodTrack*>(item));

    for (IpodListItem* listItem : m_playLists) {
        const auto* playList = static_cast<const IpodPlayList*>(listItem);
        auto* playListFile = new IPodPlayListFile();
        playListFile->setName(playList->getName());

        for (const IpodPlayListItem* ref : playList->getTracksRef()) {
            const auto found = tracksById.find(ref->getID());
            // A playlist entry whose id matches no track is left out; the playlist itself is still
            // added, even if it ends up empty.
            if (found == tracksById.end())
                continue;
            IpodTrack* track = found->second;
            auto* file = new juce::File(m_volume.getChildFile(track->getLocation()));
            // The playlist file now owns this file object and the artist below gets the same
            // pointer, which is why clear() empties m_artists before m_playListFiles.
            playListFile->addTrack(track, file);

            if (track->getArtist().isNotEmpty()) {
                // Names are compared exactly, so a difference in case makes a separate artist.
                IpodArtist* artist = getArtist(track->getArtist());
                if (artist == nullptr) {
                    artist = m_artists.add(new IpodArtist());
                    artist->setName(track->getArtist());
                }
                artist->FindOrAdd(track, file);
            }
        }
        m_playListFiles.add(playListFile);
    }
}

IpodTrack* Ipod::getTrack(const juce::File& file)
{
    if (!isParsed())
        findIPodMusicFiles();
    // Only tracks in some playlist can be found, since the search goes through the playlists'
    // files. A match at files[2] returns tracks[2]; with the file in several playlists, the first
    // one answers.
    for (const IPodPlayListFile* playListFile : m_playListFiles) {
        const auto& files = playListFile->getFiles();
        for (int i = 0; i < files.size(); ++i)
            if (*files.getUnchecked(i) == file)
                return playListFile->getTracks().getUnchecked(i);
    }
    return nullptr;
}
