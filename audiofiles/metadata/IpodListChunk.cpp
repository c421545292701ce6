/*
 * Reads one data set in three calls that depend on their order: read takes the header and type,
 * readNumberOfElements steps into the inner list for its count, and readElements builds one record
 * per child. For types other than 1 and 2 the count keeps its initial -1 and nothing is appended.
 * A damaged child throws out of readElements.
 */
#include "audiofiles/metadata/IpodListChunk.h"
#include "audiofiles/metadata/IpodPlayList.h"
#include "audiofiles/metadata/IpodPlayListChunk.h"
#include "audiofiles/metadata/IpodTrack.h"
#include "audiofiles/metadata/IpodTrackChunk.h"
#include "foundation/utils/PellorException.h"

IpodListChunk::IpodListChunk()
    : IpodChunk("mhsd")
{
    // The type occupies bytes 12 to 15, so the header must reach 16.
    m_minimumHeaderSize = 16;
}

bool IpodListChunk::read(juce::InputStream* stream)
{
    try {
        readHeaderAndSize(stream);
    } catch (const PellorException&) {
        return false; // no further data set
    }
    readIntAt(stream, 12, m_type);
    return m_type != 0;
}

void IpodListChunk::readNumberOfElements(juce::InputStream* stream)
{
    const char* listName = m_type == 1 ? "mhlt" : m_type == 2 ? "mhlp" : nullptr;
    if (listName == nullptr)
        return;
    jumpToEndHeader(stream);
    IpodChunk list(listName);
    list.setLimit(getEnd());
    m_elementCount = list.readHeaderAndSize(stream);
    list.jumpToEndHeader(stream);
}

namespace {
// One track or playlist chunk into a new record appended to out, then on to the chunk's end.
template <class Record, class Chunk>
void readElement(juce::InputStream* stream, juce::OwnedArray<IpodListItem>& out, juce::int64 end)
{
    auto* record = new Record();
    // Added before parsing so that out owns the record even when read throws; a partly filled
    // record then remains in out.
    out.add(record);
    Chunk chunk;
    chunk.setLimit(end);
    chunk.read(stream, record);
    chunk.jumpToEnd(stream);
}
} // namespace

void IpodListChunk::readElements(juce::InputStream* stream, juce::OwnedArray<IpodListItem>& out)
{
    if (m_elementCount < 0 || (m_type != 1 && m_type != 2))
        return;
    for (int i = 0; i < m_elementCount; ++i) {
        if (m_type == 1)
            readElement<IpodTrack, IpodTrackChunk>(stream, out, getEnd());
        else
            readElement<IpodPlayList, IpodPlayListChunk>(stream, out, getEnd());
    }
}
