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
    double seconds = 0.0;
    // The markers (position, index, anchor) as the deck draws them.
    std::vector<int> markers;
};

/** A file decoded whole, as the loader decodes it. */
struct Pcm
{
    double rate = 0.0;
    std::vector<float> left;
    std::vector<float> right;
};

/** Needs the decoding layer's system (FModImp) to exist. Empty when the file does not decode. */
inline Pcm decodeFile(const juce::File& file)
{
    Pcm pcm;
    FModAudioFormat format;
    std::unique_ptr<FModAudioFormatReader> reader(format.createReaderFor(file));
    if (!reader || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return pcm;
    constexpr int block = 4096;
    reader->setMaxReadingBufferSize(block);
    const int length = int(reader->lengthInSamples);
    pcm.rate = reader->sampleRate;
    pcm.left.resize(size_t(length));
    pcm.right.resize(size_t(length));
    juce::AudioBuffer<float> buffer(2, block);
    for (int at = 0; at < length; at += block) {
        const int count = std::min(block, length - at);
        if (!reader->read(&buffer, 0, count, at, true, true))
            return {};
        std::copy_n(buffer.getReadPointer(0), count, pcm.left.begin() + at);
        std::copy_n(buffer.getReadPointer(1), count, pcm.right.begin() + at);
    }
    return pcm;
}

/** The analysis of length frames given in the loader's blocks, the last one flagged;
    read(at, count, left, right) supplies them. */
template <typename Read>
Analysis analyseBlocks(double rate, int length, Read&& read)
{
    Analysis analysis;
    if (length <= 0 || rate <= 0.0)
        return analysis;
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(length / rate, int(rate), 60, 250));
    zem::refptr<BeatDetector> detector(new BeatDetector(rate, length, 5.0, data));
    constexpr int block = 4096;
    for (int at = 0; at < length; at += block) {
        const int count = std::min(block, length - at);
        const float* left = nullptr;
        const float* right = nullptr;
        if (!read(at, count, left, right))
            return analysis;
        detector->process(left, right, count, at + count >= length);
    }
    analysis.read = true;
    analysis.bpm = detector->getEstimatedBPM();
    analysis.sampleRate = rate;
    analysis.seconds = length / rate;
    analysis.markers.assign(size_t(3 * (length / int(rate) + 1) * 8), 0);
    int count = 0;
    detector->fillBeatTable(analysis.markers.data(), int(analysis.markers.size()), &count);
    analysis.markers.resize(size_t(3 * count));
    return analysis;
}

/** The analysis of a decoded file from frame first on, as if the file started there:
    markers count from first. */
inline Analysis analysePcm(const Pcm& pcm, int first = 0)
{
    const int length = int(pcm.left.size()) - first;
    return analyseBlocks(pcm.rate, length, [&](int at, int, const float*& left, const float*& right) {
        left = pcm.left.data() + first + at;
        right = pcm.right.data() + first + at;
        return true;
    });
}

/** The analysis of a file as the loader decodes it, block by block (a whole track
    without holding it decoded). Needs the decoding layer's system (FModImp) to exist. */
inline Analysis analyseFile(const juce::File& file)
{
    FModAudioFormat format;
    std::unique_ptr<FModAudioFormatReader> reader(format.createReaderFor(file));
    if (!reader || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return {};
    constexpr int block = 4096;
    reader->setMaxReadingBufferSize(block);
    juce::AudioBuffer<float> buffer(2, block);
    return analyseBlocks(reader->sampleRate, int(reader->lengthInSamples),
                         [&](int at, int count, const float*& left, const float*& right) {
                             if (!reader->read(&buffer, 0, count, at, true, true))
                                 return false;
                             left = buffer.getReadPointer(0);
                             right = buffer.getReadPointer(1);
                             return true;
                         });
}

} // namespace real_music
