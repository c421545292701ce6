/*
 * Fills a playlist in stored order: header counts, then data objects, one type of which carries
 * the name, then the track references, with each child bounded by the playlist's end.
 */
#include "audiofiles/metadata/IpodPlayListChunk.h"
#include "audiofiles/metadata/IpodPlayList.h"
#include "audiofiles/metadata/IpodPlayListItemChunk.h"

IpodPlayListChunk::IpodPlayListChunk()
    : IpodChunk("mhyp")
{
    m_minimumHeaderSize = 24;
}

void IpodPlayListChunk::read(juce::InputStream* stream, IpodPlayList* playList)
{
    readHeaderAndSize(stream);
    int objectCount = 0, masterField = 0;
    readIntAt(stream, 12, objectCount);
    readIntAt(stream, 16, m_itemCount);
    readIntAt(stream, 20, masterField);
    m_master = (masterField & 0xff) != 0; // one byte; the three after it are other flags
    jumpToEndHeader(stream);

    for (int i = 0; i < objectCount; ++i) {
        IpodChunk object("mhod");
        object.setLimit(getEnd());
        const int objectSize = object.readHeaderAndSize(stream);
        int type = 0;
        object.readIntAt(stream, 12, type);
        // Text starts 40 bytes in, so a 60-byte object holds 20 bytes, at most 10 characters.
        if (type == 1 && objectSize > 40) {
            object.jumpToOffset(stream, 40);
            setName(object.readLittleString(stream, objectSize - 40));
        }
        object.jumpToEnd(stream);
    }
    playList->setName(m_playListName);

    for (int i = 0; i < m_itemCount; ++i) {
        auto* item = new IpodPlayListItem();
        // Handed over before reading, so the item is not leaked when its chunk throws.
        playList->addTrackRef(item);
        IpodPlayListItemChunk chunk;
        chunk.setLimit(getEnd());
        chunk.read(stream, item);
        chunk.jumpToEnd(stream);
    }
    jumpToEnd(stream);
}
