#include "engine/sources/DecoderChoice.h"

#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/ForwardingAudioFormatReader.h"
#include "audiofiles/decoding/OSXAudioFormat.h"
#include "audiofiles/decoding/OSXAudioFormatReader.h"
#include "platform/ffmpeg/ChunkWalk.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace {

void logRefusal(const juce::File& file, const juce::String& reason)
{
    juce::Logger::writeToLog("Couldn't open " + file.getFullPathName() + reason);
}

// JUCE's own reader when the extension is WAV's or AIFF's, JUCE parses the stream and
// its header passed the screening (a header it would mishandle goes to FMOD instead).
// refusal receives why the screening refused a header; aiff tells the AIFF extension.
PellorAudioFormatReader* createJuceReader(const juce::File& file, std::unique_ptr<juce::InputStream>& stream,
                                          juce::String& refusal, bool& aiff)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiffFormat;
    juce::AudioFormat* format = nullptr;
    if (wav.canHandleFile(file))
        format = &wav;
    else if (aiffFormat.canHandleFile(file))
        format = &aiffFormat;
    aiff = format == &aiffFormat;
    if (format == nullptr)
        return nullptr;
    return ForwardingAudioFormatReader::createFor(*format, stream, &refusal);
}

PellorAudioFormatReader* choose(const juce::File& file)
{
    // A damaged WAV or AIFF file reaches none of the decoders, whatever its extension.
    const zem::ffmpeg::ChunkWalk chunks = zem::ffmpeg::ChunkWalk::ofFile(file.getFullPathName().toStdString());
    if (chunks.isDamaged()) {
        juce::Logger::writeToLog("Couldn't open " + file.getFullPathName() + "  -- damaged "
                                 + juce::String(chunks.kindName()) + " file: " + juce::String(chunks.problem()));
        return nullptr;
    }
    auto fileStream = std::make_unique<juce::FileInputStream>(file);
    if (!fileStream->openedOk()) {
        logRefusal(file, " -- unknown error");
        return nullptr;
    }
    std::unique_ptr<juce::InputStream> stream(fileStream.release());
    juce::String refusal;
    bool aiff = false;
    if (PellorAudioFormatReader* reader = createJuceReader(file, stream, refusal, aiff))
        return reader;
    stream.reset();

    OSXAudioFormat osx;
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
    if (aiff) {
        // JUCE reads AIFF's plain samples in one order of chunks; the FMOD layer reads
        // what else AIFF allows (COMM after the sound, AIFF-C's A-law, mu-law, IMA4,
        // 64-bit floats). What neither reads is named.
        if (PellorAudioFormatReader* reader = fmod.createReaderFor(file))
            return reader;
        logRefusal(file,
                   refusal.isEmpty() ? "  -- unsupported format" : "  -- unsupported format: AIFF with " + refusal);
        return nullptr;
    }
    logRefusal(file, "  -- unsupported format");
    return nullptr;
}

} // namespace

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
