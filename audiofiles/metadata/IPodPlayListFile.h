#pragma once
#include "audiofiles/metadata/IpodTrack.h"

#include <juce_core/juce_core.h>

/**
    The tracks of one iPod playlist together with their files on the volume
    (same index in both lists). Owns the file objects, not the tracks.
*/
class IPodPlayListFile
{
public:
    /** Appends a track and its file; takes ownership of the file. */
    void addTrack(IpodTrack* track, juce::File* file);
    /** Inserts a track and its file at index; takes ownership of the file. */
    void insertTrack(IpodTrack* track, juce::File* file, int index);

    const juce::Array<IpodTrack*>& getTracks() const { return m_tracks; }
    const juce::OwnedArray<juce::File>& getFiles() const { return m_files; }

    void setName(const juce::String& s) { m_name = s; }
    const juce::String& getName() const { return m_name; }

private:
    juce::Array<IpodTrack*> m_tracks;
    juce::OwnedArray<juce::File> m_files;
    juce::String m_name;
};
