#pragma once
#include "audiofiles/metadata/IpodChunk.h"

class IpodPlayListItem;

/** Reader of one playlist item ("mhip"): the referenced track and its order. */
class IpodPlayListItemChunk : public IpodChunk
{
public:
    IpodPlayListItemChunk();

    /** Reads the item chunk the stream stands at into item. Throws PellorException on a damaged chunk. */
    void read(juce::InputStream* stream, IpodPlayListItem* item);

private:
    int m_trackId = -1;
    int m_dataObjectCount = 0;
};
