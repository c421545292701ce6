#pragma once
// The mixer channels and the master section on the real engine, built in the engine root's
// order: the four decks with their channels, then the master section, then the controller
// layer's deck switches; only then the render device and the one notification round. The
// decks' PFL switches are the channels' own, so cueing a deck sends it to the engine's
// headphone bus; master and headphone outputs are rendered offline from tones at the
// channels' line inputs.
#include "controls/mixer/MasterControl.h"
#include "foundation/translators/MeterTranslator.h"
#include "tests/controls/support/MixerHarness.h"

#include <functional>
#include <string>
#include <vector>

namespace controlstest {

/** The cue-exclusivity preference as the preferences node registers it (listed, not forced). */
inline void registerCueExclusivePreference(StateMap* map, bool on = true)
{
    registerSwitch(map, "/Engine/Preferences/CueExclusive", on, "No", "Yes", false);
}

/** The controller layer's deck switches, "Deck 1" to "Deck 4", at the given indexes. */
inline void registerDeckSwitches(StateMap* map, int left = 1, int right = 2)
{
    const char* decks = "Deck 1,Deck 2,Deck 3,Deck 4";
    map->registerProperty("/Engine/ControllerDevicesControl/DeckSwitchLeft",
                          StringListTranslator::createInitialState(left, left, decks), true);
    map->registerProperty("/Engine/ControllerDevicesControl/DeckSwitchRight",
                          StringListTranslator::createInitialState(right, right, decks), true);
}

class MasterMonitoringHarness
{
public:
    static constexpr double rate = MixerHarness::rate;
    static constexpr int block = MixerHarness::block;

    /** With completeEngine false the engine stays without device until complete() or
        attachEngineWithoutRound(). beforeControls runs before any control exists. Without
        the preference, the cue-exclusivity preference does not exist yet. */
    explicit MasterMonitoringHarness(bool completeEngine = true,
                                     const std::function<void(StateMap*)>& beforeControls = {},
                                     bool withCueExclusivePreference = true)
        : m(false, true, [&](StateMap* map) {
            if (withCueExclusivePreference)
                registerCueExclusivePreference(map);
            if (beforeControls)
                beforeControls(map);
        })
    {
        master = new MasterControl(m.h.engineNode.get(), m.h.listener.get(), m.h.map.get(), m.h.timer.get());
        m.h.engineNode->addChildNode(master.get());
        // The controller layer comes after the master section.
        registerDeckSwitches(m.h.map.get());
        if (completeEngine)
            complete();
    }

    ~MasterMonitoringHarness() { master = nullptr; }

    MasterMonitoringHarness(const MasterMonitoringHarness&) = delete;
    MasterMonitoringHarness& operator=(const MasterMonitoringHarness&) = delete;

    void complete() { m.complete(); }

    /** The engine gets its render device without the notification round: the next change
        of a property is the first one the controls act on. */
    void attachEngineWithoutRound()
    {
        m.h.attachDevice();
        m.h.map->setStateDeSerializer(nullptr);
    }

    // The master section's properties, as a skin or a controller reaches them.
    Property* masterProperty(const std::string& name)
    {
        return m.h.map->getProperty(("/Engine/Master/" + name).c_str());
    }
    template <typename T>
    T* masterTranslator(const std::string& name)
    {
        return dynamic_cast<T*>(masterProperty(name)->translator());
    }
    NormalizedFloatTranslator* knob(const std::string& name)
    {
        return masterTranslator<NormalizedFloatTranslator>(name);
    }
    void setValue(const std::string& name, float value, unsigned changeType = 0)
    {
        knob(name)->setValue(value, 0, changeType);
    }
    float value(const std::string& name) { return knob(name)->value(); }
    QString text(const std::string& name) { return knob(name)->string(); }
    void toggle(const std::string& name, bool on) { masterTranslator<TwoStateTranslator>(name)->toggle(on); }
    bool on(const std::string& name)
    {
        auto* t = masterTranslator<TwoStateTranslator>(name);
        return t != nullptr && t->state();
    }
    float meter(const std::string& name) { return masterTranslator<MeterTranslator>(name)->value(); }
    /** What a meter shows for a level written to it (it holds one byte). */
    static float shown(double level) { return MixerHarness::shown(level); }

    // The decks' PFL switches (the mixer channels').
    void setPfl(int d, bool on) { m.setButton(d, "PFL", on); }
    bool pfl(int d) { return m.isOn(d, "PFL"); }
    /** The four PFL states, deck 1 first. */
    std::vector<bool> pfls()
    {
        std::vector<bool> states;
        for (int d = 0; d < 4; ++d)
            states.push_back(pfl(d));
        return states;
    }

    // The neighbours' properties.
    void setCueExclusive(bool on) { m.neighbourSwitch("/Engine/Preferences/CueExclusive")->toggle(on); }
    StringListTranslator* deckSwitch(bool left)
    {
        return dynamic_cast<StringListTranslator*>(
            m.h.map
                ->getProperty(left ? "/Engine/ControllerDevicesControl/DeckSwitchLeft"
                                   : "/Engine/ControllerDevicesControl/DeckSwitchRight")
                ->translator());
    }
    void setDeckSwitch(bool left, int index) { deckSwitch(left)->setCurrentIdx(index); }

    /** Takes deck d off both crossfader sides, so the master carries it as its channel
        leaves it. */
    void offTheCrossfader(int d)
    {
        const std::string deck = "Deck" + std::to_string(d + 1);
        toggle(deck + "CrossfaderLeft", false);
        toggle(deck + "CrossfaderRight", false);
    }

    MixerHarness m;
    zem::refptr<MasterControl> master;
};

} // namespace controlstest
