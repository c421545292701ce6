#pragma once
// Four decks playing generated drum tracks through the engine's render graph, rendered by
// the caller block by block as the device host would: the render benchmark's set, shared by
// the benchmarks that set a whole program's audio beside it.
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "engine/sources/DirectAccessSource.h"
#include "foundation/base/RetireList.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"

#include <vector>

namespace benchsupport {

/** How the four decks play. */
struct FourDeckSet
{
    int blockFrames = 1024;
    double sampleRate = 44100.0;
    /** Decks (from the first) played with key lock, the others resampled. */
    int keyLockedDecks = 2;
    /** The speed of every deck played with key lock or resampled (1 plays the others as they are). */
    double pitch = 1.04;
    /** Whether the decks not key-locked play at pitch too, resampled. */
    bool pitchOthers = false;
    /** Equaliser gains on every channel, as a mix has them. */
    bool equalised = true;
    /** Whether the decks play, or stand loaded and paused at their start. */
    bool playing = true;
};

/** The engine with four decks loaded and playing, set up as the host does; three-second
    tracks looped, resident in memory. */
struct FourDeckRender
{
    explicit FourDeckRender(const FourDeckSet& set = FourDeckSet())
        : blockFrames(set.blockFrames)
        , map(enginetest::makeStateMap())
        , listener(new EngineListener(map.get()))
        , timer(new PellorTimer(map.get()))
    {
        enginetest::registerMasterProperties(map.get());
        const char* const constants[][2] = {{"/Constants/LimiterActive", "True"},
                                            {"/Constants/SynchroRefreshTime", "200"},
                                            {"/Constants/UseRMSMeters", "False"},
                                            {"/Constants/MeterDecay", "0.025"},
                                            {"/Constants/LimiterAttackTime", "0.0"},
                                            {"/Constants/LimiterHoldTime", "2.0"},
                                            {"/Constants/LimiterReleaseTime", "10.0"},
                                            {"/Constants/LimiterThresholdLevel", "-0.3"},
                                            {"/Constants/NudgeRampDuration", "0.25"},
                                            {"/Constants/SliceLoadingDivisor", "12"},
                                            {"/Constants/WaveformDisplaySampling", "256"},
                                            {"/Constants/PeakFileVersionNumber", "11"},
                                            {"/Constants/TimeStretchJumpsPerSecond", "15"},
                                            {"/Constants/TimeStretchSpeedDownFadeDuration", "0.035"},
                                            {"/Constants/TimeStretchSpeedUpFadeDuration", "0.025"}};
        for (const auto& constant : constants)
            enginetest::setText(map.get(), constant[0], constant[1]);
        enginetest::setText(map.get(), "/Engine/Master/ChangedMetaDataFile", "");
        enginetest::setSwitch(map.get(), "/Engine/ReadMetaData", false);
        enginetest::setSwitch(map.get(), "/Engine/WriteMetaData", false);
        device = new Device(listener.get(), nullptr, timer.get());
        device->setup(set.sampleRate, blockFrames);

        const double tempi[4] = {124.0, 126.0, 128.0, 122.0};
        for (int d = 0; d < 4; ++d) {
            const SyntheticTracks::Track track =
                SyntheticTracks::generate(SyntheticTracks::Kind::Drums, {{tempi[d], 3.0}});
            const juce::File file = folder.file(QString("deck%1.wav").arg(d + 1));
            enginetest::writeWav(file, track.left, track.right, set.sampleRate);
            SignalPath* path = device->getSignalPath(EDeck(d));
            TimeStretchableAudioSource* model = path->getDeckSource()->getTimeStretchableAudioSource();
            model->loadFile(file, false, -1.0, false, 0);
            enginetest::waitUntil([&] {
                for (int i = 0; i < track.length(); i += 997) {
                    double l = 0.0, r = 0.0;
                    int unused = 0;
                    model->loader()->readInterpolatedStereoSample(i, false, unused, l, r);
                    if (l != double(track.left[size_t(i)]))
                        return false;
                }
                return true;
            });
            model->setLoopActive(true, false, false);
            if (d < set.keyLockedDecks) {
                model->setLock(false); // key lock on
                model->setPitch(set.pitch);
            } else if (set.pitchOthers) {
                model->setPitch(set.pitch);
            }
            if (set.playing)
                model->start();
            if (set.equalised) {
                path->getEqualizer().setLowGain(3.0);
                path->getEqualizer().setMedGain(-2.0);
                path->getEqualizer().setHighGain(1.5);
            }
        }
        device->zem_crossFade(0.4);
        device->zem_setCueMix(0.5);
        device->addToCue(Deck2);
        for (std::vector<float>* out : {&masterLeft, &masterRight, &cueLeft, &cueRight})
            out->assign(blockFrames, 0.0f);
    }

    ~FourDeckRender()
    {
        device = nullptr;
        zem::RetireList::releaseRetired();
    }

    void block()
    {
        float* master[2] = {masterLeft.data(), masterRight.data()};
        float* cue[2] = {cueLeft.data(), cueRight.data()};
        float* none[8] = {};
        const float* inputs[8] = {};
        int masterDeck = -1;
        double tempo = 120.0, barPhase = 0.0, next16Tempo = -1.0, next16Position = -1.0;
        bool nudging = false;
        device->audio(master, none, cue, none, inputs, blockFrames, masterDeck, tempo, barPhase, next16Tempo,
                      next16Position, nudging);
    }

    int blockFrames;
    enginetest::TestFolder folder;
    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<PellorTimer> timer;
    zem::refptr<Device> device;
    std::vector<float> masterLeft, masterRight, cueLeft, cueRight;
};

} // namespace benchsupport
