#pragma once
#include "audiofiles/metadata/Metadata.h"

#include <juce_core/juce_core.h>

/**
    Fills a track's Metadata from what the file and its surroundings know: the
    iPod's database when the file lies on an iPod, the tags the FMOD layer reads
    for the files it decodes and for AIFF files (ID3v1 fields and Vorbis comments,
    else the ID3v2 frames of the same meaning, else a WAV file's RIFF INFO entries),
    and the AAC-family tags for ".aac", ".m4a" and ".mp4".

    Also names file types by extension and ID3v1 genres by number.
*/
class MetadataReader
{
public:
    MetadataReader();
    ~MetadataReader();

    /**
        Sets the fields its sources give; fields no source touches keep their
        values. A track without artist and title gets its file name (without
        extension) as artist; the file field becomes the file's name. Always true.

        A damaged WAV or AIFF file (chunks that run past its end: zem::ffmpeg::ChunkWalk)
        is read by no tag reader. Nothing is logged for it here: the reader runs as a deck
        loads the file, and the deck's decoder choice reports the damage in one line.
    */
    bool loadMetadatas(const juce::File& file, Metadata& metadata);

    /** The type name of an extension with its dot (".mp3" gives "MP3"), ignoring case; empty when unknown. */
    static juce::String getFiletype(const juce::String& extension);

    /** Zero-terminated UTF-16 code units, each taken as one character. */
    static juce::String convertUTF16ToString(const unsigned short* text);

    /** Sets *out to the name of an ID3v1 genre number, or to empty text outside 0 to 147. */
    static void setGenreString(int genre, juce::String* out);

    /** The file last passed to loadMetadatas. */
    const juce::File& getLastFile() const { return m_lastFile; }

private:
    juce::File m_lastFile;

    JUCE_DECLARE_NON_COPYABLE(MetadataReader)
};
