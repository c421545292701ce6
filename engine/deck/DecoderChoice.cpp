/*
 * Picks a decoder for an audio file and returns a reader for it, or null. createSourceForAudioFile
 * wraps choose in a catch-all, and choose tries JUCE's WAV and AIFF parsers first, then the OSX
 * format, then FMOD. The reason for a refusal goes to the log, while the caller just sees null.
 */
#include "engine/deck/DecoderChoice.h"

#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/ForwardingAudioFormatReader.h"
#include "audiofiles/decoding/OSXAudioFormat.h"
#include "audiofiles/decoding/OSXAudioFormatReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace {

void logRefusal(const juce::File& file, const char* reason)
{
    juce::Logger::writeToLog("Couldn't open " + file.getFullPathName() + reason);
}

// JUCE's own reader when the extension is WAV's or AIFF's and JUCE parses the stream.
juce::AudioFormatReader* createJuceReader(const juce::File& file, std::unique_ptr<juce::FileInputStream>& stream)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat* format = nullptr;
    if (wav.canHandleFile(file))
        format = &wav;
    else if (aiff.canHandleFile(file))
        format = &aiff;
    if (format == nullptr)
        return nullptr;
    // Headers JUCE's WAV reader mishandles go to the FMOD layer instead.
    if (format == &wav && !ForwardingAudioFormatReader::juceCanReadSafely(*stream))
        return nullptr;
    // False leaves the stream undeleted when parsing fails, so the unique_ptr still owns it on
    // that path. It may let go only on success, where keeping it would delete the stream twice.
    juce::AudioFormatReader* reader = format->createReaderFor(stream.get(), false);
    if (reader != nullptr)
        stream.release(); // the reader owns it now
    return reader;
}

PellorAudioFormatReader* choose(const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk()) {
        logRefusal(file, " -- unknown error");
        return nullptr;
    }
    if (juce::AudioFormatReader* reader = createJuceReader(file, stream))
        return new ForwardingAudioFormatReader(reader);
    // Closes the file before the other formats, which get the file and not this stream, open it
    // themselves.
    stream.reset();

    OSXAudioFormat osx;
    // The first of these formats to claim the file decides: if OSX claims it but cannot make a
    // reader, FMOD is not tried. A WAV that createJuceReader turned down still gets this far.
    if (osx.canHandleFile(file)) {
        if (PellorAudioFormatReader* reader = osx.createReaderForFile(file))
            return reader;
        logRefusal(file, "  -- unsupported AAC format (OSX)");
        return nullptr;
    }
    FModAudioFormat fmod;
    if (fmod.canHandleFile(file)) {
        if (PellorAudioFormatReader* reader = fmod.createReaderFor(file))
            return reader;
        logRefusal(file, "  -- unsupported FMOD format");
        return nullptr;
    }
    logRefusal(file, "  -- unsupported format");
    return nullptr;
}

} // namespace

// The caller owns the result, as _getAudioFormatReader does by putting it in a smart pointer, and
// has to check for null.
PellorAudioFormatReader* createSourceForAudioFile(const juce::File& file)
{
    try {
        return choose(file);
    } catch (const std::exception& e) {
        juce::Logger::writeToLog("Couldn't open " + file.getFullPathName() + " -- " + juce::String(e.what()));
    } catch (...) {
        logRefusal(file, " -- unknown error");
    }
    return nullptr;
}
