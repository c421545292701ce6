#include "audiofiles/metadata/IpodPlayListItemChunk.h"
#include "audiofiles/metadata/IpodPlayListItem.h"

IpodPlayListItemChunk::IpodPlayListItemChunk()
    : IpodChunk("mhip")
{
    minimumHeaderSize = 28;
}

void IpodPlayListItemChunk::read(juce::InputStream* stream, IpodPlayListItem* item)
{
    readHeaderAndSize(stream);
    readIntAt(stream, 12, dataObjectCount);
    readIntAt(stream, 24, trackId);
    jumpToEndHeader(stream);
    item->setID(trackId);

    for (int i = 0; i < dataObjectCount; ++i)
    {
        IpodChunk object("mhod");
        object.setLimit(getEnd());
        object.readHeaderAndSize(stream);
        int type = 0, order = 0;
        object.readIntAt(stream, 12, type);
        if (type == 100 && object.readIntAt(stream, 24, order))
            item->setOrder(order);
        object.jumpToEnd(stream);
    }
}
