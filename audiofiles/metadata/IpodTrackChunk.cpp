/*
 * Turns one track chunk into a track record. Numeric header fields become decimal text first, then
 * each data object supplies the text field its type selects. Objects of unknown type change no
 * text field, though their count can still set the length.
 */
#include "audiofiles/metadata/IpodTrackChunk.h"
#include "audiofiles/metadata/IpodTrack.h"

namespace {
// Offsets inside a data object ("mhod").
const int objectTypeOffset = 12;
const int objectCountOffset = 28;
const int objectStringOffset = 40;

void setField(IpodTrack* track, int type, const juce::String& text)
{
    switch (type) {
    case 1: track->setName(text); break;
    // Colons become slashes and the first character, the leading separator, is dropped:
    // ":Music:F00:A.mp3" gives "Music/F00/A.mp3".
    case 2: track->setLocation(text.replaceCharacter(':', '/').substring(1)); break;
    case 3: track->setAlbum(text); break;
    case 4: track->setArtist(text); break;
    case 5: track->setGenre(text); break;
    case 8: track->setComment(text); break;
    case 12: track->setComposer(text); break;
    default: break;
    }
}
} // namespace

IpodTrackChunk::IpodTrackChunk()
    : IpodChunk("mhit")
{
    // The last header field read starts at 120 and takes four bytes.
    m_minimumHeaderSize = 124;
}

void IpodTrackChunk::read(juce::InputStream* stream, IpodTrack* track)
{
    readHeaderAndSize(stream);
    int trackNumber = 0, year = 0, bitrate = 0, bpmField = 0;
    readIntAt(stream, 12, m_dataObjectCount);
    readIntAt(stream, 16, m_trackId);
    readIntAt(stream, 44, trackNumber);
    readIntAt(stream, 52, year);
    readIntAt(stream, 56, bitrate);
    readIntAt(stream, 120, bpmField); // the tempo is the upper 16 bits, at offset 122
    // A field of 0x00800000 gives a tempo of 128.
    const auto bpm = juce::int16(juce::uint32(bpmField) >> 16);

    track->setTrackNumber(juce::String(trackNumber));
    track->setYear(juce::String(year));
    track->setBitrate(juce::String(bitrate));
    track->setBPM(bpm == 0 ? juce::String() : juce::String(int(bpm)));
    jumpToEndHeader(stream);
    track->setID(m_trackId);

    for (int i = 0; i < m_dataObjectCount; ++i) {
        IpodChunk object("mhod");
        object.setLimit(getEnd());
        const int objectSize = object.readHeaderAndSize(stream);
        int type = 0, count = 0;
        object.readIntAt(stream, objectTypeOffset, type);
        // Read before the string, because offset 28 can't be reached again once the stream stands
        // at 40.
        if (object.readIntAt(stream, objectCountOffset, count))
            track->setLength(juce::String(count));
        if (objectSize > objectStringOffset) {
            object.jumpToOffset(stream, objectStringOffset);
            setField(track, type, object.readLittleString(stream, objectSize - objectStringOffset));
        } else {
            // An object without text empties its field, even one filled by an earlier object of
            // that type.
            setField(track, type, {});
        }
        object.jumpToEnd(stream);
    }
}
