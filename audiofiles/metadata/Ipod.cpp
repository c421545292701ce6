#include "audiofiles/metadata/Ipod.h"
#include "audiofiles/metadata/IpodListChunk.h"
#include "foundation/utils/PellorException.h"
#include <QDebug>
#include <unordered_map>

namespace {
const int databaseBufferSize = 65535;
}

Ipod::Ipod(const juce::File& volumeFolder)
    : database(volumeFolder.getChildFile("iPod_Control/iTunes/iTunesDB")),
      volume(volumeFolder)
{
}

Ipod::~Ipod()
{
    // Playlist files and albums point into the tracks: drop them first.
    artists.clear();
    playListFiles.clear();
}

IpodArtist* Ipod::getArtist(const juce::String& name) const
{
    for (IpodArtist* artist : artists)
        if (artist->getName() == name)
            return artist;
    return nullptr;
}

bool Ipod::isIpodVolume(const juce::File& folder) const
{
    return folder == volume;
}

bool Ipod::isIpodFile(const juce::File& file) const
{
    return file.isAChildOf(volume) && database.existsAsFile();
}

void Ipod::clear()
{
    artists.clear();
    playListFiles.clear();
    playLists.clear();
    tracks.clear();
}

bool Ipod::isParsed() const
{
    return parsed && database.getLastModificationTime() == parsedModificationTime
           && database.getSize() == parsedSize;
}

int Ipod::findIPodMusicFiles()
{
    // Records of an earlier parse go, so a re-read never duplicates them.
    clear();
    parsed = true;
    parsedModificationTime = database.getLastModificationTime();
    parsedSize = database.getSize();

    if (! database.existsAsFile())
        return 0;
    juce::FileInputStream file(database);
    if (file.failedToOpen())
    {
        qWarning().noquote() << Q_FUNC_INFO << "Couldn't open iPod database"
                             << QString::fromStdString(database.getFullPathName().toStdString());
        return 0;
    }
    juce::BufferedInputStream stream(file, databaseBufferSize);

    try
    {
        IpodChunk root("mhbd");
        root.readHeaderAndSize(&stream);
        root.jumpToEndHeader(&stream);
        for (;;)
        {
            IpodListChunk dataSet;
            dataSet.setLimit(root.getEnd());
            if (! dataSet.read(&stream))
                break;
            dataSet.readNumberOfElements(&stream);
            if (dataSet.getType() == 1)
                dataSet.readElements(&stream, tracks);
            else if (dataSet.getType() == 2)
                dataSet.readElements(&stream, playLists);
            dataSet.jumpToEnd(&stream);
        }
    }
    catch (const PellorException& e)
    {
        qWarning().noquote() << Q_FUNC_INFO << e.what();
        clear();
        return 0;
    }

    retrievePlaylists();
    return playListFiles.size();
}

void Ipod::retrievePlaylists()
{
    if (playLists.isEmpty())
        return;

    // The first track of each id, as a linear search from the front would find it.
    std::unordered_map<int, IpodTrack*> tracksById;
    for (IpodListItem* item : tracks)
        tracksById.emplace(item->getID(), static_cast<IpodTrack*>(item));

    for (IpodListItem* listItem : playLists)
    {
        const auto* playList = static_cast<const IpodPlayList*>(listItem);
        auto* playListFile = new IPodPlayListFile();
        playListFile->setName(playList->getName());

        for (const IpodPlayListItem* ref : playList->getTracksRef())
        {
            const auto found = tracksById.find(ref->getID());
            if (found == tracksById.end())
                continue;
            IpodTrack* track = found->second;
            auto* file = new juce::File(volume.getChildFile(track->getLocation()));
            playListFile->addTrack(track, file);

            if (track->getArtist().isNotEmpty())
            {
                IpodArtist* artist = getArtist(track->getArtist());
                if (artist == nullptr)
                {
                    artist = artists.add(new IpodArtist());
                    artist->setName(track->getArtist());
                }
                artist->FindOrAdd(track, file);
            }
        }
        playListFiles.add(playListFile);
    }
}

IpodTrack* Ipod::getTrack(const juce::File& file)
{
    if (! isParsed())
        findIPodMusicFiles();
    for (const IPodPlayListFile* playListFile : playListFiles)
    {
        const auto& files = playListFile->getFiles();
        for (int i = 0; i < files.size(); ++i)
            if (*files.getUnchecked(i) == file)
                return playListFile->getTracks().getUnchecked(i);
    }
    return nullptr;
}
