#include "audiofiles/metadata/IPodPlayListFile.h"

void IPodPlayListFile::addTrack(IpodTrack* track, juce::File* file)
{
    tracks.add(track);
    files.add(file);
}

void IPodPlayListFile::insertTrack(IpodTrack* track, juce::File* file, int index)
{
    tracks.insert(index, track);
    files.insert(index, file);
}
