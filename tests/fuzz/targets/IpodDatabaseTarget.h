#pragma once
// Fuzz target: the track database of a mounted iPod, parsed into playlists,
// tracks and artist groups, and each track looked up by its file.
#include "audiofiles/metadata/IPodManagerImp.h"
#include "audiofiles/metadata/IpodAlbum.h"
#include "foundation/utils/PellorUtils.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QDir>

namespace fuzztargets {

/** The characters of a text as the browser shows it. */
inline int shownLength(const juce::String& text)
{
    return Pellor::Utils::fromJuceString(text).size() + text.length();
}

/** Writes bytes as folder/Pod's database; returns the playlist count read. */
inline int runIpodDatabase(const QByteArray& bytes, const QString& folder)
{
    const QString volume = folder + QStringLiteral("/Pod");
    if (!QDir().mkpath(volume + QStringLiteral("/iPod_Control/iTunes"))
        || !writeFile(volume + QStringLiteral("/iPod_Control/iTunes/iTunesDB"), bytes))
        return 0;

    IPodManagerImp manager(juce::StringArray {Pellor::Utils::toJuceString(folder)}, juce::String());
    const juce::File volumeFolder(Pellor::Utils::toJuceString(volume));
    const int playLists = manager.findIPodMusicFiles(volumeFolder);
    int characters = 0;
    for (const IPodPlayListFile* playList : manager.getPlayLists(volumeFolder)) {
        characters += shownLength(playList->getName());
        for (const juce::File* file : playList->getFiles()) {
            if (const IpodTrack* track = manager.getTrack(*file)) {
                for (const juce::String* text :
                     {&track->getName(), &track->getLocation(), &track->getArtist(), &track->getGenre(),
                      &track->getComment(), &track->getComposer(), &track->getLength(), &track->getAlbum(),
                      &track->getTrackNumber(), &track->getBPM(), &track->getBitrate(), &track->getYear()})
                    characters += shownLength(*text);
            }
        }
    }
    for (const IpodArtist* artist : manager.getArtists(volumeFolder)) {
        characters += shownLength(artist->getName());
        for (const IpodAlbum* album : artist->getAlbums())
            characters += shownLength(album->getName()) + album->getTracks().size();
    }
    return characters >= 0 ? playLists : 0;
}

} // namespace fuzztargets
