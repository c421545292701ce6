#pragma once
#include "audiofiles/metadata/IpodChunk.h"
#include "audiofiles/metadata/IpodListItem.h"

/**
    Reader of one data set ("mhsd") of the iPod's database: type 1 holds the
    track list, type 2 the playlist list; other types are passed over.
*/
class IpodListChunk : public IpodChunk
{
public:
    IpodListChunk();

    /** Reads the data set's header and type; false at the end of the data sets or for type 0. */
    bool read(juce::InputStream* stream);
    /** Reads the header of the track or playlist list and takes its element count. */
    void readNumberOfElements(juce::InputStream* stream);
    /** Reads the announced tracks or playlists and appends them to out. */
    void readElements(juce::InputStream* stream, juce::OwnedArray<IpodListItem>& out);

    int getType() const { return m_type; }
    int getNumberOfElements() const { return m_elementCount; }

private:
    int m_type = 0;
    int m_elementCount = -1;
};
