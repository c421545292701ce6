#pragma once
// Drives the render device the way the host does: set-up at a rate and buffer size,
// then the audio callback block by block into float master and cue outputs.
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "foundation/base/RetireList.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace enginetest {

/** A stereo float signal as the host's outputs receive it. */
struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;

    int length() const { return int(left.size()); }
    /** Root mean square of one channel over [from, from + count). */
    double rms(int channel, int from, int count) const
    {
        const std::vector<float>& samples = channel == 0 ? left : right;
        double sum = 0.0;
        for (int k = from; k < from + count; ++k)
            sum += double(samples[size_t(k)]) * samples[size_t(k)];
        return count > 0 ? std::sqrt(sum / count) : 0.0;
    }
    /** The largest magnitude of either channel. */
    double peak() const
    {
        double value = 0.0;
        for (size_t k = 0; k < left.size(); ++k)
            value = std::max({value, std::fabs(double(left[k])), std::fabs(double(right[k]))});
        return value;
    }
};

/** What the callback reported for the last block. */
struct BlockReport
{
    int masterDeck = -1;
    double tempo = 0.0;
    double barPhase = 0.0;
    double next16Tempo = -1.0;
    double next16Position = -1.0;
    bool masterNudging = false;
};

/**
    A render device with the property map, listener and timer of the engine, set up at
    a rate and buffer size as the host does before its first block. render() calls the
    audio callback with host blocks of a chosen length and collects the float outputs.
*/
class OfflineRender
{
public:
    OfflineRender(double sampleRate, int bufferSize, SignalPath::SourceFactory createSource = &Device::createDeckSource)
        : rate(sampleRate)
        , map(makeStateMap())
        , listener(new EngineListener(map.get()))
        , timer(new PellorTimer(map.get()))
    {
        prepareMap(map.get());
        device = new Device(listener.get(), nullptr, timer.get(), std::move(createSource));
        device->setup(sampleRate, bufferSize);
    }

    ~OfflineRender()
    {
        device = nullptr;
        zem::RetireList::releaseRetired();
    }

    /** What the engine expects of the map before it is built: the master properties and
        the tuning constants; side files neither read nor written, so every load analyses. */
    static void prepareMap(StateMap* map)
    {
        registerMasterProperties(map);
        for (const auto& constant : constants())
            setText(map, constant.first, constant.second);
        setText(map, "/Engine/Master/ChangedMetaDataFile", "");
        setSwitch(map, "/Engine/ReadMetaData", false);
        setSwitch(map, "/Engine/WriteMetaData", false);
    }

    /** The tuning constants the engine reads, at the values of the built-in file. */
    static std::vector<std::pair<const char*, const char*>> constants()
    {
        return {{"/Constants/LimiterActive", "True"},
                {"/Constants/SynchroRefreshTime", "200"},
                {"/Constants/UseRMSMeters", "False"},
                {"/Constants/MeterDecay", "0.025"},
                {"/Constants/LimiterAttackTime", "0.0"},
                {"/Constants/LimiterHoldTime", "2.0"},
                {"/Constants/LimiterReleaseTime", "10.0"},
                {"/Constants/LimiterThresholdLevel", "-0.3"},
                {"/Constants/NudgeRampDuration", "0.25"},
                {"/Constants/LowFilterTimeCodeSpeed", "0.02"},
                {"/Constants/LowFilterNudgeSpeedElastique", "0.012"},
                {"/Constants/BpmDetectionVariance", "5"},
                {"/Constants/PositiveNudgeRatio", "1.02"},
                {"/Constants/NegativeNudgeRatio", "0.98"},
                {"/Constants/WaveformDisplaySampling", "256"},
                {"/Constants/PeakFileVersionNumber", "11"},
                {"/Constants/SliceLoadingDivisor", "12"},
                {"/Constants/SkipProtectionTime", "0.8"},
                {"/Constants/FreeWheelTimeout", "2000"},
                {"/Constants/NumFX", "5"},
                {"/Constants/TimeStretchJumpsPerSecond", "15"},
                {"/Constants/TimeStretchSpeedDownFadeDuration", "0.035"},
                {"/Constants/TimeStretchSpeedUpFadeDuration", "0.025"}};
    }

    /** The deck model of a deck's channel (null with a test source factory). */
    TimeStretchableAudioSource* deckModel(EDeck deck)
    {
        zem::refptr<SignalPathSource> source = device->getSignalPath(deck)->getDeckSource();
        return source ? source->getTimeStretchableAudioSource() : nullptr;
    }

    /** Loads a file onto a deck on this thread and waits until its start is resident. */
    void load(EDeck deck, const juce::File& file)
    {
        TimeStretchableAudioSource* model = deckModel(deck);
        ASSERT_NE(model, nullptr);
        model->loadFile(file, false, -1.0, false, 0);
        ASSERT_TRUE(model->isFullyLoaded());
    }

    /** Prepares the output and pointer arrays for up to frames per host block (allocates:
        call before rendering). */
    void prepare(int frames)
    {
        master.left.assign(size_t(frames), 0.0f);
        master.right.assign(size_t(frames), 0.0f);
        cue.left.assign(size_t(frames), 0.0f);
        cue.right.assign(size_t(frames), 0.0f);
        for (std::vector<float>& out : deckOut)
            out.assign(size_t(frames), 0.0f);
    }

    /** One host block of frames samples, added to the prepared outputs from offset at. */
    void block(int frames, int at = 0, bool withDeckOutputs = false)
    {
        float* masterOut[2] = {master.left.data() + at, master.right.data() + at};
        float* cueOut[2] = {cue.left.data() + at, cue.right.data() + at};
        float* deckOutputs[8] = {};
        if (withDeckOutputs)
            for (int i = 0; i < 8; ++i)
                deckOutputs[i] = deckOut[size_t(i)].data() + at;
        float* deckInputs[8] = {};
        const float* deviceInputs[8] = {};
        report = BlockReport();
        device->audio(masterOut, deckOutputs, cueOut, deckInputs, deviceInputs, frames, report.masterDeck, report.tempo,
                      report.barPhase, report.next16Tempo, report.next16Position, report.masterNudging);
    }

    /** Renders total frames in host blocks of hostBlock frames into fresh outputs. */
    void render(int total, int hostBlock, bool withDeckOutputs = false)
    {
        prepare(total);
        for (int at = 0; at < total; at += hostBlock)
            block(std::min(hostBlock, total - at), at, withDeckOutputs);
    }

    double rate;
    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<PellorTimer> timer;
    zem::refptr<Device> device;
    StereoSignal master;
    StereoSignal cue;
    std::vector<float> deckOut[8];
    BlockReport report;
};

} // namespace enginetest
