#pragma once
#include "audiofiles/metadata/IpodChunk.h"

class IpodPlayList;

/** Reader of one playlist ("mhyp") with its name and its track references. */
class IpodPlayListChunk : public IpodChunk
{
public:
    IpodPlayListChunk();

    /** Reads the playlist chunk the stream stands at into playList. Throws PellorException on a damaged chunk. */
    void read(juce::InputStream* stream, IpodPlayList* playList);

    void setName(const juce::String& s) { m_playListName = s; }
    const juce::String& getName() const { return m_playListName; }
    bool getMasterFlag() const { return m_master; }

private:
    juce::String m_playListName;
    int m_itemCount = 0;
    bool m_master = false;
};
