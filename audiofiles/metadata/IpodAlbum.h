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
    void setName(const juce::String& s) { m_name = s; }
    const juce::String& getName() const { return m_name; }

    const juce::Array<IpodTrack*>& getTracks() const { return m_tracks; }
    const juce::Array<juce::File*>& getFiles() const { return m_files; }

    /**
        Adds a track in track-number order; a track of the same name and number
        that is already there is not added again.
    */
    void setTrack(IpodTrack* track, juce::File* file);

private:
    juce::String m_name;
    juce::Array<IpodTrack*> m_tracks;
    juce::Array<juce::File*> m_files;
};
