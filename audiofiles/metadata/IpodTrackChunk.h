#pragma once
#include "audiofiles/metadata/IpodChunk.h"

class IpodTrack;

/** Reader of one track ("mhit") with its string objects. */
class IpodTrackChunk : public IpodChunk
{
public:
    IpodTrackChunk();

    /** Reads the track chunk the stream stands at into track. Throws PellorException on a damaged chunk. */
    void read(juce::InputStream* stream, IpodTrack* track);

    int getTrackID() const { return trackId; }
    int getNumberOfDataObjects() const { return dataObjectCount; }

private:
    int trackId = -1;
    int dataObjectCount = 0;
};
