#pragma once
#include "audiofiles/metadata/IpodAlbum.h"

#include <juce_core/juce_core.h>

/** The albums of one artist on an iPod, in order of first appearance. */
class IpodArtist
{
public:
    void setName(const juce::String& s) { m_name = s; }
    const juce::String& getName() const { return m_name; }

    const juce::OwnedArray<IpodAlbum>& getAlbums() const { return m_albums; }
    /** Appends an album; the artist owns it from now on. */
    void addAlbum(IpodAlbum* album) { m_albums.add(album); }

    /** Files the track under the album named as the track's album, making that album when missing. */
    void FindOrAdd(IpodTrack* track, juce::File* file);
    /** The first album of that name, or null. */
    IpodAlbum* FindAlbum(const juce::String& albumName) const;

private:
    juce::String m_name;
    juce::OwnedArray<IpodAlbum> m_albums;
};
