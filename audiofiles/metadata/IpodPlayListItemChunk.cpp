/*
 * Takes a playlist item's track id from its header and its order from the data objects inside the
 * item's chunk.
 */
#include "audiofiles/metadata/IpodPlayListItemChunk.h"
#include "audiofiles/metadata/IpodPlayListItem.h"

IpodPlayListItemChunk::IpodPlayListItemChunk()
    : IpodChunk("mhip")
{
    m_minimumHeaderSize = 28;
}

void IpodPlayListItemChunk::read(juce::InputStream* stream, IpodPlayListItem* item)
{
    readHeaderAndSize(stream);
    readIntAt(stream, 12, m_dataObjectCount);
    readIntAt(stream, 24, m_trackId);
    jumpToEndHeader(stream);
    item->setID(m_trackId);

    for (int i = 0; i < m_dataObjectCount; ++i) {
        IpodChunk object("mhod");
        object.setLimit(getEnd());
        object.readHeaderAndSize(stream);
        int type = 0, order = 0;
        object.readIntAt(stream, 12, type);
        // The order lies behind the type, which suits the forward-only reads; without a type 100
        // object the item keeps its order.
        if (type == 100 && object.readIntAt(stream, 24, order))
            item->setOrder(order);
        object.jumpToEnd(stream);
    }
}
