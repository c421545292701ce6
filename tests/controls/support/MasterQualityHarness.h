#pragma once
// The mixer channels and the master section on the real engine, built in the engine root's
// order, with the engine's settings under "/Engine/Master" registered by the master section
// alone: the engine test support's stand-ins for them are taken out before any control
// exists, so that the engine parts find exactly what the master section registered. The
// render device remembers whether each deck source it makes stretches time; rendering
// feeds tones to the channels' line inputs and a running master bar, so the metronome
// clicks in the headphones.
#include "controls/mixer/MasterControl.h"
#include "engine/api/MasterSectionWrapper.h"
#include "engine/master/Metronome.h"
#include "tests/controls/support/MasterPropertyAccess.h"
#include "tests/controls/support/MixerHarness.h"

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace controlstest {

/** The settings under "/Engine/Master" that the engine's test support registers ahead of
    the engine. */
inline std::vector<std::string> engineSideMasterSettings()
{
    return {"HighEqFrequency",
            "LowEqFrequency",
            "HighKillAttenuation",
            "MediumKillAttenuation",
            "LowKillAttenuation",
            "TimeStretchMode",
            "ReverbRoomSize",
            "ReverbWidth",
            "DistortionBassEmphasis",
            "PhaserDepth",
            "PhaserResonance",
            "PhaserStereoDepth",
            "PhaserSweep",
            "FlangerLowFeedbackLimit",
            "FlangerHighFeedbackLimit",
            "DualFilterBandWidthRatio",
            "DualFilterResonanceRatio",
            "PowerCutDecreaseTime",
            "PowerCutIncreaseTime",
            "PowerCutSpeedThreshold",
            "ChangedMetaDataFile"};
}

/** The deck sources the render device made: deck and whether each stretches time. */
class MadeSources
{
public:
    void record(int deck, bool timeStretch)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_made.emplace_back(deck, timeStretch);
    }
    /** The time-stretch flags of the sources made for deck, oldest first. */
    std::vector<bool> of(int deck) const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        std::vector<bool> flags;
        for (const auto& made : m_made)
            if (made.first == deck)
                flags.push_back(made.second);
        return flags;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<int, bool>> m_made;
};

class MasterQualityHarness : public MasterPropertyAccess<MasterQualityHarness>
{
public:
    static constexpr double rate = MixerHarness::rate;
    static constexpr int block = MixerHarness::block;
    /** The master bar runs at this tempo while rendering: a beat every half second. */
    static constexpr double barTempo = 120.0;

    /** With completeEngine false the engine waits for complete() (or
        attachEngineWithoutRound()). beforeControls runs before any control exists (a test
        attaches its saved state there). */
    explicit MasterQualityHarness(bool completeEngine = true, const std::function<void(StateMap*)>& beforeControls = {})
        : m(false, true, [&](StateMap* map) {
            for (const std::string& name : engineSideMasterSettings())
                map->removeProperty("/Engine/Master/" + name);
            if (beforeControls)
                beforeControls(map);
        })
    {
        master = new MasterControl(m.h.engineNode.get(), m.h.listener.get(), m.h.map.get(), m.h.timer.get());
        m.h.engineNode->addChildNode(master.get());
        if (completeEngine)
            complete();
    }

    ~MasterQualityHarness() { master = nullptr; }

    MasterQualityHarness(const MasterQualityHarness&) = delete;
    MasterQualityHarness& operator=(const MasterQualityHarness&) = delete;

    /** The render device, the saved state detached, and the one notification round. */
    void complete()
    {
        attachEngineWithoutRound();
        m.h.map->updateObservers();
    }

    /** The render device (its parts observe the settings from here on) without the
        notification round: the next change of a property is the first the controls act on. */
    void attachEngineWithoutRound()
    {
        DeckControlHarness& h = m.h;
        h.device = new Device(
            h.listener.get(), nullptr, h.timer.get(),
            [this, &h](double outputRate, EDeck deck, bool timeStretch, EngineListener* l, ChannelDevice* channel) {
                made.record(int(deck), timeStretch);
                return zem::refptr<SignalPathSource>(
                    new WatchedDeckSource(new TimeStretchableAudioSource(outputRate, deck, timeStretch, l, channel),
                                          int(deck), h.unloadFlags));
            });
        h.wrapper->setDevice(h.device.get());
        h.wrapper->setup(rate, block);
        h.map->setStateDeSerializer(nullptr);
    }

    StateMap* masterMap() { return m.h.map.get(); }
    void setValue(const std::string& name, float v) { masterTranslator<NormalizedFloatTranslator>(name)->setValue(v); }
    void select(const std::string& name, int i) { masterTranslator<StringListTranslator>(name)->setCurrentIdx(i); }

    Device& device() { return *m.h.device; }
    Metronome& metronome() { return *m.h.device->getMetronome(); }

    /** Names the click sample (as the shell does) and switches the metronome on through its
        property; returns once the click is loaded. */
    void startMetronome(const juce::File& click)
    {
        m.h.wrapper->masterSection()->setMetronomFilename(click.getFullPathName());
        toggle("Metronome", true);
        enginetest::waitUntil([&] {
            m.h.idle();
            return metronome().isLoaded();
        });
    }

    using Feed = MixerHarness::Feed;

    /**
        Renders frames in blocks with each tone at its deck's line input (switch the
        channel's "Line" on to hear it), the master bar running at barTempo, then ticks
        once. Tones and bar run on from where the last render left them.
    */
    MixerOutput render(int frames, const std::vector<Feed>& feeds = {})
    {
        m.barTempo = barTempo;
        return m.render(frames, feeds);
    }

    // Before the engine: the device's source factory writes into it until the end.
    MadeSources made;
    MixerHarness m;
    zem::refptr<MasterControl> master;
};

} // namespace controlstest
