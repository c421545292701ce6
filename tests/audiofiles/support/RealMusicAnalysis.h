#pragma once
// The beat analysis of a real recording as the program decodes it, in the full tempo
// range, for the tables that hold it to what the recording's source declares.
#include "audiofiles/analysis/BeatDetector.h"
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace real_music {

/** A file of tests/fixtures/music. */
inline juce::File musicFixture(const std::string& name)
{
    const char* source = std::getenv("ZORVANE_SOURCE_DIR");
    return juce::File(juce::String(source ? source : "."))
        .getChildFile("tests/fixtures/music")
        .getChildFile(juce::String(name));
}

/** What the analysis finds for a file in the full range. */
struct Analysis
{
    bool read = false;
    double bpm = -1.0;
    double sampleRate = 0.0;
    // The markers (position, index, anchor) as the deck draws them.
    std::vector<int> markers;
};

/** Needs the decoding layer's system (FModImp) to exist. */
inline Analysis analyseFile(const juce::File& file)
{
    Analysis analysis;
    FModAudioFormat format;
    std::unique_ptr<FModAudioFormatReader> reader(format.createReaderFor(file));
    if (!reader || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return analysis;
    constexpr int block = 4096;
    reader->setMaxReadingBufferSize(block);
    const int length = int(reader->lengthInSamples);
    const double rate = reader->sampleRate;
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(length / rate, int(rate), 60, 250));
    zem::refptr<BeatDetector> detector(new BeatDetector(rate, length, 5.0, data));
    juce::AudioBuffer<float> buffer(2, block);
    for (int at = 0; at < length; at += block) {
        const int count = std::min(block, length - at);
        if (!reader->read(&buffer, 0, count, at, true, true))
            return analysis;
        detector->process(buffer.getReadPointer(0), buffer.getReadPointer(1), count, at + count >= length);
    }
    analysis.read = true;
    analysis.bpm = detector->getEstimatedBPM();
    analysis.sampleRate = rate;
    analysis.markers.assign(size_t(3 * (length / int(rate) + 1) * 8), 0);
    int count = 0;
    detector->fillBeatTable(analysis.markers.data(), int(analysis.markers.size()), &count);
    analysis.markers.resize(size_t(3 * count));
    return analysis;
}

} // namespace real_music
