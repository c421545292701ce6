/*
 * Sorts an artist's tracks into albums by exact, case-sensitive album name.
 */
#include "audiofiles/metadata/IpodArtist.h"

void IpodArtist::FindOrAdd(IpodTrack* track, juce::File* file)
{
    IpodAlbum* album = FindAlbum(track->getAlbum());
    if (album == nullptr) {
        album = new IpodAlbum();
        album->setName(track->getAlbum());
        // m_albums owns the album from here on; the pointer stays valid for setTrack below.
        addAlbum(album);
    }
    album->setTrack(track, file);
}

IpodAlbum* IpodArtist::FindAlbum(const juce::String& albumName) const
{
    for (IpodAlbum* album : m_albums)
        if (album->getName() == albumName)
            return album;
    return nullptr;
}
