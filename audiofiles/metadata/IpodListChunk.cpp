#include "IpodListChunk.h"
#include "IpodPlayList.h"
#include "IpodPlayListChunk.h"
#include "IpodTrack.h"
#include "IpodTrackChunk.h"
#include "PellorException.h"

IpodListChunk::IpodListChunk()
    : IpodChunk("mhsd")
{
    minimumHeaderSize = 16;
}

bool IpodListChunk::read(juce::InputStream* stream)
{
    try
    {
        readHeaderAndSize(stream);
    }
    catch (const PellorException&)
    {
        return false; // no further data set
    }
    readIntAt(stream, 12, type);
    return type != 0;
}

void IpodListChunk::readNumberOfElements(juce::InputStream* stream)
{
    const char* listName = type == 1 ? "mhlt" : type == 2 ? "mhlp" : nullptr;
    if (listName == nullptr)
        return;
    jumpToEndHeader(stream);
    IpodChunk list(listName);
    list.setLimit(getEnd());
    elementCount = list.readHeaderAndSize(stream);
    list.jumpToEndHeader(stream);
}

void IpodListChunk::readElements(juce::InputStream* stream, juce::OwnedArray<IpodListItem>& out)
{
    if (elementCount < 0)
        return;
    for (int i = 0; i < elementCount; ++i)
    {
        if (type == 1)
        {
            auto* track = new IpodTrack();
            out.add(track);
            IpodTrackChunk chunk;
            chunk.setLimit(getEnd());
            chunk.read(stream, track);
            chunk.jumpToEnd(stream);
        }
        else if (type == 2)
        {
            auto* playList = new IpodPlayList();
            out.add(playList);
            IpodPlayListChunk chunk;
            chunk.setLimit(getEnd());
            chunk.read(stream, playList);
            chunk.jumpToEnd(stream);
        }
        else
        {
            return;
        }
    }
}
