#pragma once
// The engine built and driven the way the program builds and drives it, set up as a full
// set: four decks playing generated tracks with key lock, equaliser gains and two effects
// each, decks 2 to 4 synchronised to deck 1, the master recording, the metronome in the
// headphones, and the sequencer running with its MIDI beat clock going to an output.
// Free of the test framework, so that benchmarks use it too.
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/clock/MidiBeatClockSender.h"
#include "engine/core/PellorTimer.h"
#include "engine/clock/Sequencer.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/SignalPath.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "engine/master/Metronome.h"
#include "engine/master/Recorder.h"
#include "foundation/base/RetireList.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/EngineRootBlock.h"
#include "tests/engine/support/MasterProperties.h"

#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

/** A MIDI output for the beat clock that counts what it is sent, and what of it was sent
    from a thread marked real-time (which must be nothing). */
class CountingClockOutput : public zem::refcounted, public MidiBeatClockSender
{
public:
    void sendMidiClock() override { note(clocks); }
    void sendMidiStart() override { note(starts); }
    void sendMidiStop() override { note(stops); }

    std::atomic<int> clocks {0};
    std::atomic<int> starts {0};
    std::atomic<int> stops {0};
    std::atomic<int> fromRealTimeThread {0};

private:
    void note(std::atomic<int>& counter)
    {
        counter.fetch_add(1);
        if (zem::thread::RealTimeThread::isCurrent())
            fromRealTimeThread.fetch_add(1);
    }
};

/**
    The engine as the engine root assembles it, with audio() the root's audio callback
    body and idle() its idle tick. The constructor only builds; startSet() loads and
    starts everything and returns once the tracks and the click are resident, so that no
    block reads undecoded audio. Build, start and tick on the application's thread.
*/
class ProductionEngine
{
public:
    ProductionEngine(double sampleRate, int largestBlock)
        : rate(sampleRate)
        , map(makeStateMap())
        , listener(new EngineListener(map.get()))
        , wrapper(new EngineWrapper)
        , timer(new PellorTimer(map.get()))
        , output(new CountingClockOutput)
        , m_largestBlock(largestBlock)
    {
        for (const auto& constant : constants())
            setText(map.get(), constant.first, constant.second);
        registerMasterProperties(map.get());
        setText(map.get(), "/Engine/Master/ChangedMetaDataFile", "");
        setSwitch(map.get(), "/Engine/ReadMetaData", false);
        setSwitch(map.get(), "/Engine/WriteMetaData", false);
        setSwitch(map.get(), "/Engine/BlockEffectUpdates", false);
        listener->setEngineWrapper(wrapper.get());
        timer->setEngine(nullptr);
        timer->captureOwnerThreadId();
        listener->attachTimer(timer.get());
        sequencer = new Sequencer(listener.get(), wrapper.get());
        device = new Device(listener.get(), nullptr, timer.get());
        wrapper->setDevice(device.get());
        wrapper->setSequencer(sequencer.get());
        sequencer->stopSequencer(false);
        // What the client's audio information sets up, before any block.
        wrapper->setup(rate, m_largestBlock);
    }

    ~ProductionEngine()
    {
        device->zem_enableRecording(false);
        sequencer->setMidiBeatClockSender(nullptr);
        listener->setMuted(true);
        wrapper = nullptr;
        sequencer = nullptr;
        device = nullptr;
        zem::RetireList::releaseRetired();
    }

    ProductionEngine(const ProductionEngine&) = delete;
    ProductionEngine& operator=(const ProductionEngine&) = delete;

    /** The tuning constants of the built-in constants file, but for the loader's slice
        divisor: larger slices analyse a track in less time, which only the set-up waits for. */
    static std::vector<std::pair<const char*, const char*>> constants()
    {
        return {{"/Constants/ActiveTimeCodeWheelCorrection", "0"},
                {"/Constants/AdditionalGainDelay", "1.0"},
                {"/Constants/AdditionalGainFlanger", "1.2"},
                {"/Constants/AdditionalGainPhaser", "1.6"},
                {"/Constants/AdditionalGainRepeat", "1.0"},
                {"/Constants/AdditionalGainReverb", "1.3"},
                {"/Constants/AdditionalGainReverse", "1.0"},
                {"/Constants/AdditionalGainStrobe", "1.0"},
                {"/Constants/BpmDetectionVariance", "5"},
                {"/Constants/BrakeMaxDuration", "10.0"},
                {"/Constants/CdjMouseSensitivity", "0.1"},
                {"/Constants/CdjScrubSegmentDuration", "8"},
                {"/Constants/ControlDriftCorrectionLimiter", "True"},
                {"/Constants/DelayQuantizeValue", "16.0"},
                {"/Constants/DualFilterHighFrequencyLimit", "20000"},
                {"/Constants/EnableRelativeTightenMode", "1"},
                {"/Constants/ExternalControlDriftCorrectionRate", "0.5"},
                {"/Constants/ExternalControlMaxDrift", "120"},
                {"/Constants/ExternalControlPosTolerance", "0.04"},
                {"/Constants/ExternalControlPosToleranceSmoothed", "0.005"},
                {"/Constants/ExternalControlSpeedSmoothing", "0.03"},
                {"/Constants/FreeWheelTimeout", "2000"},
                {"/Constants/LimiterActive", "True"},
                {"/Constants/LimiterAttackTime", "0.0"},
                {"/Constants/LimiterHoldTime", "2.0"},
                {"/Constants/LimiterReleaseTime", "10.0"},
                {"/Constants/LimiterThresholdLevel", "-0.3"},
                {"/Constants/LowFilterNudgeSpeedElastique", "0.012"},
                {"/Constants/LowFilterTimeCodeSpeed", "0.02"},
                {"/Constants/MaxDistanceAllowed", "500"},
                {"/Constants/MeterDecay", "0.025"},
                {"/Constants/MidiOutputThreadPriority", "10"},
                {"/Constants/NegativeNudgeRatio", "0.98"},
                {"/Constants/NudgeRampDuration", "0.25"},
                {"/Constants/NumFX", "5"},
                {"/Constants/PeakFileVersionNumber", "11"},
                {"/Constants/PositiveNudgeRatio", "1.02"},
                {"/Constants/RepeatLoopStartSync", "16"},
                {"/Constants/RepeatMaxLoopSize", "2"},
                {"/Constants/RepeatMinLoopSize", "256"},
                {"/Constants/SkipProtectionTime", "0.8"},
                {"/Constants/SliceLoadingDivisor", "12"},
                {"/Constants/SynchroRefreshTime", "200"},
                {"/Constants/TimeStretchJumpsPerSecond", "15"},
                {"/Constants/TimeStretchSpeedDownFadeDuration", "0.035"},
                {"/Constants/TimeStretchSpeedUpFadeDuration", "0.025"},
                {"/Constants/UseRMSMeters", "False"},
                {"/Constants/VinylCutoffSharpness", "2.5"},
                {"/Constants/WaveformDisplaySampling", "256"},
                {"/Constants/WheelAndEngineSpeedDistPercentage", "2"},
                {"/Constants/WheelSpeedSmoothingHighValue", "90"},
                {"/Constants/WheelSpeedSmoothingLowValue", "82"}};
    }

    /** The two effects in each deck's rack. */
    static constexpr const char* effects[4][2] = {
        {"Reverb", "Delay"}, {"Flanger", "Dual-Filter"}, {"Phaser", "Strobe"}, {"Repeat", "Compressor"}};

    /** Loads the decks and the click, sets everything up and starts it; returns once the
        tracks and the click are resident. Application thread, before audio runs. */
    void startSet()
    {
        const double tempi[4] = {124.0, 126.0, 128.0, 122.0};
        for (int d = 0; d < 4; ++d) {
            SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, {{tempi[d], 6.0}});
            for (std::vector<float>* channel : {&track.left, &track.right})
                for (float& sample : *channel)
                    sample *= 0.3f;
            const juce::File file = folder.file(QString("deck%1.wav").arg(d + 1));
            writeWav(file, track.left, track.right, rate);
            SignalPath& path = *device->getSignalPath(EDeck(d));
            TimeStretchableAudioSource* model = path.getDeckSource()->getTimeStretchableAudioSource();
            model->loadFile(file, false, -1.0, false, 0);
            waitUntil([&] { return model->isFullyLoaded() && resident(*model, track.left); });
            model->setLoopActive(true, false, false); // the loader set the loop to the whole track
            // The generator's grid, so that sync and the clock do not hang on the analysis.
            model->setOriginalTempo(tempi[d]);
            model->setFirstBarPosition(track.beats.front());
            model->setLock(false); // key lock on
            path.zem_setEqLowGain(3.0);
            path.zem_setEqMediumGain(-2.0);
            path.zem_setEqHighGain(1.5);
            for (int slot = 0; slot < 2; ++slot) {
                path.zem_setEffect(slot, effects[d][slot]);
                path.zem_setEffectParameterKnobValue(slot, 0, 0.5);
                path.zem_setEnableEffect(slot, true);
            }
        }
        device->getSignalPath(Deck1)->getDeckSource()->getTimeStretchableAudioSource()->setPitch(1.02);
        device->zem_setMasterDeck(Deck1);
        for (int d = 1; d < 4; ++d)
            device->zem_setDeckSynchronized(d, true);
        device->zem_crossFade(0.4);
        device->zem_setCueMix(0.5);
        device->addToCue(Deck2);

        // The click: a short tone burst.
        std::vector<float> click(2205);
        for (size_t i = 0; i < click.size(); ++i)
            click[i] = float(0.5 * std::sin(2.0 * 3.141592653589793 * 2000.0 * double(i) / 44100.0));
        const juce::File clickFile = folder.file("click.wav");
        writeWav(clickFile, click, click, 44100.0);
        device->zem_setMetronomeFilename(clickFile.getFullPathName());
        device->zem_setMetronome(true);
        Metronome& metronome = *device->getMetronome();
        waitUntil([&] {
            idle();
            return metronome.isLoaded() && resident(*metronome.getSource(), click);
        });

        recording = folder.file("set.wav");
        device->zem_setRecorderFileName(recording.getFullPathName());
        device->zem_enableRecording(true);
        idle(); // opens the file

        // The beat clock starts on the next downbeat, then follows the master deck.
        sequencer->setMidiBeatClockSender(output.get());
        sequencer->sendMidiBeatClock(1, -1.0, -1.0);

        for (int d = 0; d < 4; ++d)
            device->getSignalPath(EDeck(d))->zem_play();
    }

    /** Puts a sustained chord on a deck in place of its track, looped and playing: it sounds
        in every block, so that the master never falls silent by itself and any silence heard
        downstream is a hole. Application thread; returns once the chord is resident. */
    void loadPad(EDeck deck, double bpm)
    {
        const int frames = int(rate * 8.0);
        std::vector<float> left(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const double v = 0.08
                * (std::sin(2 * M_PI * 220.0 * t) + std::sin(2 * M_PI * 277.18 * t) + std::sin(2 * M_PI * 329.63 * t)
                   + 0.5 * std::sin(2 * M_PI * 110.0 * t));
            left[size_t(i)] = float(v);
        }
        const juce::File file = folder.file("pad.wav");
        writeWav(file, left, left, rate);
        SignalPath& path = *device->getSignalPath(deck);
        TimeStretchableAudioSource* model = path.getDeckSource()->getTimeStretchableAudioSource();
        model->loadFile(file, false, -1.0, false, 0);
        waitUntil([&] {
            idle();
            return model->isFullyLoaded() && resident(*model, left);
        });
        model->setLoopActive(true, false, false);
        model->setOriginalTempo(bpm);
        model->setFirstBarPosition(0);
        path.zem_play();
    }

    /** The engine root's audio callback body for one host slice of frames into the master
        and the cue pair. */
    void audio(float* masterLeft, float* masterRight, float* cueLeft, float* cueRight, int frames)
    {
        map->captureRTThreadId();
        timer->processScheduledRealTimeCalls();
        if (frames > m_largestBlock) {
            m_largestBlock = frames;
            wrapper->setup(rate, frames);
        }
        float* master[2] = {masterLeft, masterRight};
        float* cue[2] = {cueLeft, cueRight};
        engineRootBlock(*this, m_lastMasterTempo, master, cue, frames, rate);
    }

    /** The engine root's idle tick. */
    void idle()
    {
        timer->captureOwnerThreadId();
        wrapper->idle();
        timer->process();
    }

    const double rate;
    TestFolder folder;
    juce::File recording;
    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<EngineWrapper> wrapper;
    zem::refptr<PellorTimer> timer;
    zem::refptr<Sequencer> sequencer;
    zem::refptr<Device> device;
    zem::refptr<CountingClockOutput> output;

private:
    /** Whether every frame of samples reads back through the source's loader. */
    static bool resident(TimeStretchableAudioSource& source, const std::vector<float>& samples)
    {
        for (size_t i = 0; i < samples.size(); i += 97) {
            double left = 0.0;
            double right = 0.0;
            int unused = 0;
            source.loader()->readInterpolatedStereoSample(double(i), false, unused, left, right);
            if (std::fabs(left - samples[i]) > 1e-6)
                return false;
        }
        return true;
    }

    int m_largestBlock;
    double m_lastMasterTempo = std::nan("");
};

} // namespace enginetest
