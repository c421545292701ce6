#pragma once
// A deck model over a generated or fixture track, with the property map, listener,
// recording observer and render device it needs, driven block by block.
#include "engine/api/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/ScratchDeck.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "foundation/base/RetireList.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"
#include "tests/engine/support/RecordingObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace enginetest {

class DeckModelHarness
{
public:
    static constexpr double rate = 44100.0;

    DeckModelHarness()
        : map(makeStateMap())
        , listener(new EngineListener(map.get()))
        , device(new FakeDevice(true))
    {
        registerMasterProperties(map.get());
        setText(map.get(), "/Constants/NudgeRampDuration", "0.25");
        setText(map.get(), "/Constants/LowFilterTimeCodeSpeed", "0.02");
        setText(map.get(), "/Constants/LowFilterNudgeSpeedElastique", "0.012");
        setText(map.get(), "/Constants/BpmDetectionVariance", "5");
        setText(map.get(), "/Constants/PositiveNudgeRatio", "1.02");
        setText(map.get(), "/Constants/NegativeNudgeRatio", "0.98");
        setText(map.get(), "/Constants/WaveformDisplaySampling", "256");
        setText(map.get(), "/Constants/PeakFileVersionNumber", "11");
        // Tracks of up to 30 s are analysed in one chunk.
        setText(map.get(), "/Constants/SliceLoadingDivisor", "12");
        setText(map.get(), "/Engine/Master/ChangedMetaDataFile", "");
        sideFiles(false);
        listener->addObserver(&observer);
    }

    ~DeckModelHarness()
    {
        deck = nullptr;
        zem::RetireList::releaseRetired();
        listener->removeObserver(&observer);
    }

    /** Whether loads read and write the ".tqd" side file. */
    void sideFiles(bool on)
    {
        setSwitch(map.get(), "/Engine/ReadMetaData", on);
        setSwitch(map.get(), "/Engine/WriteMetaData", on);
    }

    /** A new deck model (the previous one goes first). */
    TimeStretchableAudioSource& makeDeck(EDeck which = Deck1)
    {
        deck = nullptr;
        deck = new TimeStretchableAudioSource(rate, which, false, listener.get(), device.get());
        return *deck;
    }

    juce::File write(const SyntheticTracks::Track& track, const char* name = "track.wav")
    {
        const juce::File file = folder.file(name);
        EXPECT_TRUE(writeWav(file, track.left, track.right, rate));
        return file;
    }

    /** Loads file on this thread and waits until frame 0 is resident. */
    void load(const juce::File& file)
    {
        deck->loadFile(file, false, -1.0, false, 0);
        ASSERT_TRUE(deck->isFullyLoaded());
    }

    /** A regular grid of 120 BPM (22050 frames a beat) with its first bar at frame 0. */
    void regularGrid()
    {
        deck->setOriginalTempo(120.0);
        deck->setFirstBarPosition(0);
    }

    /** Waits until count frames from frame read back as expected through the loader. */
    void waitUntilResident(const std::vector<float>& left, const std::vector<float>& right, int frame, int count)
    {
        DirectAccessSource* source = deck->loader();
        waitUntil([&] {
            const int end = std::min(frame + count, int(left.size()));
            for (int i = std::max(frame, 0); i < end; ++i) {
                double l = 0.0;
                double r = 0.0;
                int unused = 0;
                source->readInterpolatedStereoSample(i, false, unused, l, r);
                if (l != double(left[size_t(i)]) || r != double(right[size_t(i)]))
                    return false;
            }
            return true;
        });
    }

    /** Renders one block into left and right. */
    void block(int count = 512)
    {
        left.assign(size_t(count), 99.0);
        right.assign(size_t(count), 99.0);
        deck->process(left.data(), right.data(), count);
    }

    /** The notifications whose text starts with prefix. */
    std::vector<std::string> calls(const std::string& prefix) const { return observer.calls(prefix); }

    TestFolder folder;
    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<FakeDevice> device;
    RecordingObserver observer;
    zem::refptr<TimeStretchableAudioSource> deck;
    std::vector<double> left;
    std::vector<double> right;
};

} // namespace enginetest
