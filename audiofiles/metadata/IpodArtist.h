#pragma once
#include "audiofiles/metadata/IpodAlbum.h"
#include <juce_core/juce_core.h>

/** The albums of one artist on an iPod, in order of first appearance. */
class IpodArtist
{
public:
    void setName(const juce::String& s) { name = s; }
    const juce::String& getName() const { return name; }

    const juce::OwnedArray<IpodAlbum>& getAlbums() const { return albums; }
    /** Appends an album; the artist owns it from now on. */
    void addAlbum(IpodAlbum* album) { albums.add(album); }

    /** Files the track under the album named as the track's album, making that album when missing. */
    void FindOrAdd(IpodTrack* track, juce::File* file);
    /** The first album of that name, or null. */
    IpodAlbum* FindAlbum(const juce::String& albumName) const;

private:
    juce::String name;
    juce::OwnedArray<IpodAlbum> albums;
};
