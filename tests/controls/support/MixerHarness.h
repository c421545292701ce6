#pragma once
// The four mixer channels on the deck harness, built as the engine root builds them: each
// deck's channel right after its deck control, node "Mixer" under "/Engine/Deck<n>",
// added to the deck node, then the render device and the one notification round. A test
// tone can be fed to a channel's input (heard while its Line switch is on) and the master
// and headphone outputs rendered offline.
#include "controls/mixer/MixerConstants.h"
#include "controls/mixer/MixerControl.h"
#include "engine/deck/SignalPath.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/translators/MeterTranslator.h"
#include "tests/controls/support/DeckControlHarness.h"
#include "tests/engine/support/OfflineRender.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace controlstest {

/** The preferences and the master section's meter mode the mixer channels read, as their
    owners register them (listed, not forced). */
inline void registerMixerNeighbours(StateMap* map)
{
    registerSwitch(map, "/Engine/Preferences/EffectsMode", false, "Default", "Chain", false);
    registerSwitch(map, "/Engine/Master/MeterMode", false, "Deck Volume", "Master Volume", false);
    map->registerProperty("/Engine/Preferences/AutoGain",
                          StringListTranslator::createInitialState(6, 6, "Off,-1,-2,-3,-4,-5,-6,-7,-8"), false);
}

/** Decibels of a linear gain. */
inline double decibels(double gain)
{
    return 20.0 * std::log10(gain);
}

/** A channel input: dc + amplitude * sin(2 pi hz t) on both sides. */
struct Tone
{
    double dc = 0.0;
    double amplitude = 0.0;
    double hz = 0.0;
};

/** What the engine put out while a tone played. */
struct MixerOutput
{
    enginetest::StereoSignal master;
    enginetest::StereoSignal cue;

    /** The master's (or the headphones') RMS over the last frames, left side. */
    double masterLevel(int frames) const { return master.rms(0, master.length() - frames, frames); }
    double cueLevel(int frames) const { return cue.rms(0, cue.length() - frames, frames); }
};

class MixerHarness
{
public:
    static constexpr double rate = DeckControlHarness::rate;
    static constexpr int block = DeckControlHarness::block;

    /** With withNeighbours the preferences and the meter mode exist before the channels;
        beforeControls runs after them (a test attaches its saved state there). With
        completeEngine false the engine waits for complete() (or h.attachDevice()). With
        absoluteTime the engine clock reads that clock (see DeckControlHarness). */
    explicit MixerHarness(bool completeEngine = true, bool withNeighbours = true,
                          const std::function<void(StateMap*)>& beforeControls = {}, double (*absoluteTime)() = nullptr)
        : h(
            false,
            [&](StateMap* map) {
                if (withNeighbours)
                    registerMixerNeighbours(map);
                if (beforeControls)
                    beforeControls(map);
            },
            absoluteTime)
    {
        for (int d = 0; d < 4; ++d) {
            mixers[size_t(d)] = new MixerControl(h.deckNodes[size_t(d)].get(), d, h.listener.get(), h.map.get());
            // In the program only after the channel's effect rack and slots exist.
            h.deckNodes[size_t(d)]->addChildNode(mixers[size_t(d)].get());
        }
        if (completeEngine)
            h.complete();
    }

    MixerHarness(const MixerHarness&) = delete;
    MixerHarness& operator=(const MixerHarness&) = delete;

    void complete() { h.complete(); }

    // The properties, as a skin or a controller reaches them.
    Property* property(int d, const char* name)
    {
        return h.map->getProperty(controls::mixerPropertyPath(d, name).c_str());
    }
    NormalizedFloatTranslator* knob(int d, const char* name)
    {
        return dynamic_cast<NormalizedFloatTranslator*>(property(d, name)->translator());
    }
    TwoStateTranslator* button(int d, const char* name)
    {
        return dynamic_cast<TwoStateTranslator*>(property(d, name)->translator());
    }
    MeterTranslator* meter(int d, const char* name)
    {
        return dynamic_cast<MeterTranslator*>(property(d, name)->translator());
    }
    /** A knob or fader moved to a normalized position (change type 0, or as given). */
    void setKnob(int d, const char* name, float value, unsigned changeType = 0)
    {
        knob(d, name)->setValue(value, 0, changeType);
    }
    void setButton(int d, const char* name, bool on) { button(d, name)->toggle(on); }
    bool isOn(int d, const char* name) { return button(d, name)->state(); }
    float knobValue(int d, const char* name) { return knob(d, name)->value(); }
    QString knobText(int d, const char* name) { return knob(d, name)->string(); }
    float meterValue(int d, const char* name) { return meter(d, name)->value(); }
    /** What a meter shows for a level (it holds one byte). */
    static float shown(double level) { return float(MeterTranslator::levelToByte(float(level))) / 255.0f; }

    // The neighbours' properties.
    TwoStateTranslator* neighbourSwitch(const char* path)
    {
        return dynamic_cast<TwoStateTranslator*>(h.map->getProperty(path)->translator());
    }
    void setMeterMode(bool master) { neighbourSwitch("/Engine/Master/MeterMode")->toggle(master); }
    void setEffectsMode(bool chain) { neighbourSwitch("/Engine/Preferences/EffectsMode")->toggle(chain); }
    StringListTranslator* autoGain()
    {
        return dynamic_cast<StringListTranslator*>(h.map->getProperty("/Engine/Preferences/AutoGain")->translator());
    }
    void setAutoGain(int entry) { autoGain()->setCurrentIdx(entry); }

    /** The engine's channel of deck d. */
    SignalPath& channel(int d) { return *h.device->getSignalPath(EDeck(d)); }

    /** A tone at one deck's input. */
    struct Feed
    {
        int deck;
        Tone tone;
    };

    /** Renders frames in blocks with each tone at its deck's input, then ticks once. The
        tones run on from where the last render left them. */
    MixerOutput render(int frames, const std::vector<Feed>& feeds)
    {
        MixerOutput out;
        for (enginetest::StereoSignal* signal : {&out.master, &out.cue}) {
            signal->left.assign(size_t(frames), 0.0f);
            signal->right.assign(size_t(frames), 0.0f);
        }
        std::vector<std::vector<float>> inputs(feeds.size(), std::vector<float>(size_t(block)));
        for (int at = 0; at < frames; at += block) {
            const int n = std::min(block, frames - at);
            float* deckInputs[8] = {};
            for (size_t f = 0; f < feeds.size(); ++f) {
                const Tone& tone = feeds[f].tone;
                for (int i = 0; i < n; ++i) {
                    const double t = double(m_toneFrame + i) / rate;
                    inputs[f][size_t(i)] = float(tone.dc + tone.amplitude * std::sin(2.0 * M_PI * tone.hz * t));
                }
                // One input array serves both sides: the channel only reads it.
                deckInputs[2 * feeds[f].deck] = deckInputs[2 * feeds[f].deck + 1] = inputs[f].data();
            }
            float* master[2] = {out.master.left.data() + at, out.master.right.data() + at};
            float* cue[2] = {out.cue.left.data() + at, out.cue.right.data() + at};
            if (barTempo > 0.0) {
                // No deck leads: the sequencer's bar of four beats at barTempo.
                double tempo = barTempo;
                double barPhase = std::fmod(double(m_toneFrame) * barTempo / (240.0 * rate), 1.0);
                h.wrapper->setMasterSyncInfo(tempo, barPhase);
                h.audioBlock(master, cue, nullptr, deckInputs, n, tempo, barPhase);
            } else {
                h.audioBlock(master, cue, nullptr, deckInputs, n);
            }
            m_toneFrame += n;
        }
        h.idle();
        return out;
    }

    /** Renders frames with tone at deck d's input. */
    MixerOutput render(int frames, int d, Tone tone) { return render(frames, std::vector<Feed> {{d, tone}}); }

    /** The master's RMS over the last measured frames of settle + measured frames of tone. */
    double masterLevel(int d, Tone tone, int settle, int measured)
    {
        return render(settle + measured, d, tone).masterLevel(measured);
    }

    DeckControlHarness h;
    std::array<zem::refptr<MixerControl>, 4> mixers;

    /** With a tempo, the master bar runs at it while rendering (as the sequencer's, with no
        deck leading); 0 leaves the bar standing. */
    double barTempo = 0.0;

private:
    long m_toneFrame = 0;
};

} // namespace controlstest
