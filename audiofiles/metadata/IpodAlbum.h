#pragma once
#include "audiofiles/metadata/IpodTrack.h"
#include <juce_core/juce_core.h>

/**
    The tracks of one album of an artist on an iPod, kept in track-number order.
    Refers to tracks and files owned elsewhere.
*/
class IpodAlbum
{
public:
    void setName(const juce::String& s) { name = s; }
    const juce::String& getName() const { return name; }

    const juce::Array<IpodTrack*>& getTracks() const { return tracks; }
    const juce::Array<juce::File*>& getFiles() const { return files; }

    /**
        Adds a track in track-number order; a track of the same name and number
        that is already there is not added again.
    */
    void setTrack(IpodTrack* track, juce::File* file);

private:
    juce::String name;
    juce::Array<IpodTrack*> tracks;
    juce::Array<juce::File*> files;
};
