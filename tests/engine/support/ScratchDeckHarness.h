#pragma once
// A scratch deck over a generated track, loaded and driven block by block the way the
// deck model and the audio callback drive it.
#include "engine/api/EngineListener.h"
#include "engine/deck/DeckEngine.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/ScratchDeck.h"
#include "engine/sources/TrackLoaderOwner.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace enginetest {

/** Stereo audio the harness writes as a track. */
struct StereoTrack
{
    std::vector<float> left;
    std::vector<float> right;
    int length() const { return int(left.size()); }
};

/** A track of constant level: every read, interpolated or spliced, gives that level. */
inline StereoTrack constantTrack(int frames, float level)
{
    return {std::vector<float>(size_t(frames), level), std::vector<float>(size_t(frames), level)};
}

/** The real source, counting the reads the deck makes of it. */
class ReadCountingSource : public DirectAccessSource
{
public:
    using DirectAccessSource::DirectAccessSource;

    void readInterpolatedStereoSample(double position, bool reverse, int& unused, double& left, double& right) override
    {
        ++reads;
        DirectAccessSource::readInterpolatedStereoSample(position, reverse, unused, left, right);
    }

    long reads = 0;
};

/**
    Owns the property map (with the master properties and the deck's tuning constants),
    the listener, a render device, the loader and the deck. As the deck model would, it
    forwards the loader's rate, start position and analysis chunks to the deck.
*/
class ScratchDeckHarness : public TrackLoaderOwner
{
public:
    static constexpr double rate = 44100.0;

    explicit ScratchDeckHarness(bool engineQuality = false, bool timeStretchModeSet = false)
        : map(makeStateMap())
        , listener(new EngineListener(map.get()))
        , device(new FakeDevice(engineQuality))
    {
        registerMasterProperties(map.get());
        setText(map.get(), "/Constants/NudgeRampDuration", "0.25");
        setText(map.get(), "/Constants/LowFilterTimeCodeSpeed", "0.02");
        setText(map.get(), "/Constants/LowFilterNudgeSpeedElastique", "0.012");
        setText(map.get(), "/Constants/BpmDetectionVariance", "5");
        // Tracks of up to 30 s are analysed in one chunk: one pause of the loader, not many.
        setText(map.get(), "/Constants/SliceLoadingDivisor", "12");
        // The side file stays off: every load analyses the track afresh.
        setSwitch(map.get(), "/Engine/ReadMetaData", false);
        setSwitch(map.get(), "/Engine/WriteMetaData", false);
        device->setRecording(false);
        counting = new ReadCountingSource(this, listener.get(), device.get());
        source = counting;
        deck.reset(new ScratchDeck(source, rate, timeStretchModeSet, Deck1, listener.get(), device.get()));
    }

    ~ScratchDeckHarness() override
    {
        source->stop();
        deck.reset();
        source->unload(false);
    }

    /** Writes the track and loads it on this thread; returns once the frames around
        frame 0 read back from the streaming buffer. */
    void load(const StereoTrack& track)
    {
        const juce::File file = folder.file("track.wav");
        ASSERT_TRUE(writeWav(file, track.left, track.right, rate));
        source->loadFile(file, false, -1.0, false, 0);
        ASSERT_EQ(source->getTotalLength(), track.length());
        loaded = track;
        waitUntilResident(track, 0);
    }

    /** Moves the play position to frame and returns once the loaded track reads back
        from there for span frames: the streaming buffer decodes a second only after a
        read asked for it, so a test that renders at once would hear silence on a busy
        machine. */
    void seek(int frame, int span = 2 * 44100)
    {
        deck->setNextReadPosition(frame, false);
        const int end = std::min(frame + span, loaded.length());
        for (int at = frame; at < end; at += 22050)
            waitUntilResident(loaded, at);
    }

    /** Waits until the 64 frames from frame on read back as the track has them. */
    void waitUntilResident(const StereoTrack& track, int frame)
    {
        waitUntil([&] {
            const int end = std::min(frame + 64, track.length());
            for (int i = frame; i < end; ++i) {
                double left = 0.0;
                double right = 0.0;
                int unused = 0;
                source->readInterpolatedStereoSample(i, false, unused, left, right);
                if (left != double(track.left[size_t(i)]) || right != double(track.right[size_t(i)]))
                    return false;
            }
            return true;
        });
    }

    /** Renders one block; returns the left channel. */
    const std::vector<double>& block(int count = 512)
    {
        left.assign(size_t(count), 99.0);
        right.assign(size_t(count), 99.0);
        deck->process(left.data(), right.data(), count);
        return left;
    }

    /** Renders blocks of count frames until frames frames are done; returns the left channel. */
    std::vector<double> render(int frames, int count = 512)
    {
        std::vector<double> out;
        while (int(out.size()) < frames) {
            const std::vector<double>& b = block(std::min(count, frames - int(out.size())));
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }

    // TrackLoaderOwner
    int getDeck() const override { return 0; }
    void setGranularity(int) override {}
    void setNextReadPosition(int frame) override { deck->setNextReadPosition(frame, false); }
    void fileLoading(const juce::File&) override {}
    void setWaveformInfo(int, double) override {}
    void setSourceSampleRate(double sampleRate) override { deck->setSourceSampleRate(sampleRate); }
    void loopAll() override {}
    void abortingFileLoading() override {}
    void analyzeSamples(const float* l, const float* r, int frames, bool last) override
    {
        deck->analyzeLoadedChunk(l, r, frames, last);
    }
    void sendWaveformData(juce::MemoryOutputStream&) override {}
    void getBeatMarkersData(int, int) override {}
    bool savePeakData(juce::OutputStream*) override { return false; }
    bool restorePeakData(juce::InputStream*) override { return false; }
    double getAverageTempo() override { return deck->getTempo(); }
    double getCurrentTempo() override { return deck->getTempo(); }
    void setOriginalTempo(double bpm) override { deck->setOriginalTempo(bpm); }
    void setTempo(double bpm) override { deck->setTempo(bpm); }
    void setFirstBarPosition(int frame) override { deck->setFirstBarPosition(frame); }

    TestFolder folder;
    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<FakeDevice> device;
    zem::refptr<DirectAccessSource> source;
    /** The same source as source. */
    ReadCountingSource* counting = nullptr;
    std::unique_ptr<ScratchDeck> deck;
    StereoTrack loaded;
    std::vector<double> left;
    std::vector<double> right;
};

} // namespace enginetest
