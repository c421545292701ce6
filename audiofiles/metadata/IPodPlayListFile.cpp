/*
 * Adds or inserts a track and its file at the same position, which keeps both lists paired by
 * index.
 */
#include "audiofiles/metadata/IPodPlayListFile.h"

void IPodPlayListFile::addTrack(IpodTrack* track, juce::File* file)
{
    m_tracks.add(track);
    m_files.add(file);
}

void IPodPlayListFile::insertTrack(IpodTrack* track, juce::File* file, int index)
{
    m_tracks.insert(index, track);
    m_files.insert(index, file);
}
