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

    int getTrackID() const { return m_trackId; }
    int getNumberOfDataObjects() const { return m_dataObjectCount; }

private:
    int m_trackId = -1;
    int m_dataObjectCount = 0;
};
