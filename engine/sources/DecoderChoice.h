#pragma once
// Picks the decoder for a music file.
#include "audiofiles/decoding/PellorAudioFormatReader.h"

#include <juce_core/juce_core.h>

/**
    Opens a reader for a music file: JUCE's WAV or AIFF reader when the extension is
    theirs, the header passes the screening of PcmFileHeader (channels, rate, sample
    size, chunks within the file) and JUCE can parse the file; otherwise the
    AudioToolbox layer for ".aac", ".m4a" and ".mp4", or the FMOD layer for ".mp3",
    ".wma", ".m3u", ".wav", ".ogg", ".oga" and ".flac" (so a WAV that JUCE cannot parse
    gets a second chance there), and for an AIFF JUCE does not read (the FMOD layer reads
    COMM after the sound, A-law, mu-law, IMA4 and 64-bit floats); an AIFF neither reads is
    refused naming the part the screening found unsupported. Anything else is refused,
    and so is a track of more channels or another rate than DecodedAudio allows. Every
    reader hands out at most two channels, no more frames than the file holds, and finite
    samples within +-4. A damaged WAV or AIFF file (zem::ffmpeg::ChunkWalk: chunks that
    run past its end, sound of no length, absurdly many chunks) is refused before any
    decoder reads a byte of it, whatever its extension. A refusal logs one line through
    juce::Logger and returns null. The caller owns the reader. Any thread; never throws.
*/
PellorAudioFormatReader* createSourceForAudioFile(const juce::File& file);
