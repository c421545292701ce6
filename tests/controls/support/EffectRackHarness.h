#pragma once
// The effect racks and their slots on the mixer harness, built as the engine root builds
// them: for each chosen deck the rack "FXRack" under the deck's mixer channel and
// "/Constants/NumFX" slots "FX1", "FX2" ... under the rack, each added to its parent;
// then the render device and the one notification round. The engine clock stands still
// between rendered blocks (advanceClock() moves it), so every timed step is the test's.
#include "controls/effects/EffectConstants.h"
#include "controls/effects/FxControl.h"
#include "controls/effects/FxRackControl.h"
#include "engine/effects/BeatReverse.h"
#include "engine/effects/Brake.h"
#include "engine/effects/Compressor.h"
#include "engine/effects/Distortion.h"
#include "engine/effects/DualFilter.h"
#include "engine/effects/DualMonoDelay.h"
#include "engine/effects/EffectsRack.h"
#include "engine/effects/Feedback.h"
#include "engine/effects/Flanger.h"
#include "engine/effects/PhaserDelay.h"
#include "engine/effects/Repeat.h"
#include "engine/effects/Resonator.h"
#include "engine/effects/Reverb.h"
#include "engine/effects/Reverse.h"
#include "engine/effects/Shuffle.h"
#include "engine/effects/Strobe.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/controls/support/MixerHarness.h"

#include <QTemporaryDir>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace controlstest {

/** An absolute clock that never moves: the engine time is then exactly the rendered time
    plus what advanceClock() adds. */
inline double stoppedEffectRackClock()
{
    return 0.0;
}

/** The locations node's effects folder and the slot count, as their owners register them
    before the racks exist. */
inline void registerEffectRackNeighbours(StateMap* map, const QString& effectsFolder, int numFx)
{
    map->registerProperty("/Constants/NumFX", StringTranslator::createInitialState(std::to_string(numFx), false), true);
    map->registerProperty("/Engine/Locations/EffectsPath",
                          StringTranslator::createInitialState(effectsFolder.toStdString(), false), false);
}

class EffectRackHarness
{
public:
    static constexpr int builtInNumFx = 5;
    static constexpr double rate = MixerHarness::rate;
    static constexpr int block = MixerHarness::block;

    /** Racks and slots for decks 0 to deckCount - 1 (the four mixer channels always
        exist). beforeControls runs once the neighbours are registered (a test attaches
        its saved state there). With completeEngine false the engine waits for complete(). */
    explicit EffectRackHarness(int deckCount = 4, bool completeEngine = true,
                               const std::function<void(StateMap*)>& beforeControls = {}, int numFx = builtInNumFx)
        : slotCount(numFx)
        , mixer(
              false, true,
              [&](StateMap* map) {
                  registerEffectRackNeighbours(map, effectsFolder.path(), numFx);
                  if (beforeControls)
                      beforeControls(map);
              },
              &stoppedEffectRackClock)
        , h(mixer.h)
    {
        for (int d = 0; d < deckCount; ++d) {
            MixerControl* channel = mixer.mixers[size_t(d)].get();
            racks[size_t(d)] = new FxRackControl(channel, unsigned(d), h.listener.get(), h.map.get());
            channel->addChildNode(racks[size_t(d)].get());
            for (int s = 0; s < numFx; ++s) {
                slotControls[size_t(d)].emplace_back(
                    new FxControl(racks[size_t(d)].get(), d, s, h.listener.get(), h.map.get(), h.timer.get()));
                racks[size_t(d)]->addChildNode(slotControls[size_t(d)].back().get());
            }
        }
        if (completeEngine)
            complete();
    }

    ~EffectRackHarness()
    {
        // The slots and racks go while the engine still lives, as at the engine root's end.
        for (auto& deckSlots : slotControls)
            deckSlots.clear();
        for (auto& rack : racks)
            rack = nullptr;
    }

    EffectRackHarness(const EffectRackHarness&) = delete;
    EffectRackHarness& operator=(const EffectRackHarness&) = delete;

    void complete() { mixer.complete(); }

    // ----- Properties, as a skin or a controller reaches them.

    Property* slotProperty(int d, int s, const char* name)
    {
        return h.map->getProperty(controls::fxSlotPropertyPath(d, s, name).c_str());
    }
    Property* rackProperty(int d, const char* name)
    {
        return h.map->getProperty(controls::fxRackPropertyPath(d, name).c_str());
    }
    template <typename T>
    T* slotTranslator(int d, int s, const char* name)
    {
        return dynamic_cast<T*>(slotProperty(d, s, name)->translator());
    }
    template <typename T>
    T* rackTranslator(int d, const char* name)
    {
        return dynamic_cast<T*>(rackProperty(d, name)->translator());
    }
    ExternalControllerTranslator* control(int d, int s, const char* name)
    {
        return slotTranslator<ExternalControllerTranslator>(d, s, name);
    }

    StringListTranslator* effectList(int d, int s) { return slotTranslator<StringListTranslator>(d, s, "Effect"); }
    /** The slot's effect list index. */
    int effectIndex(int d, int s) { return effectList(d, s)->currentIdx(); }
    QString effectName(int d, int s) { return effectList(d, s)->string(); }
    /** Chooses an effect by list index as the GUI does (StringListTranslator::setCurrentIdx). */
    void chooseEffect(int d, int s, int index) { effectList(d, s)->setCurrentIdx(index); }
    /** Chooses an effect by list index with a change type (0 a control, 4 a snapshot). */
    void chooseEffect(int d, int s, int index, unsigned changeType)
    {
        effectList(d, s)->setValue(float(index) / float(controls::kEffectCount - 1), 0, changeType);
    }
    /** Chooses an effect by name; -1 when the list lacks it. */
    int chooseEffect(int d, int s, const char* name)
    {
        const int index = indexOfEffect(name);
        if (index >= 0)
            chooseEffect(d, s, index);
        return index;
    }
    static int indexOfEffect(const char* name)
    {
        for (int i = 0; i < controls::kEffectCount; ++i)
            if (std::string(controls::kEffectNames[size_t(i)]) == name)
                return i;
        return -1;
    }

    /** A knob (Mix, ParamKnob, ExtraParameter) moved to a normalized value. */
    void setKnob(int d, int s, const char* name, float value, unsigned changeType = 0)
    {
        control(d, s, name)->setValue(value, 0, changeType);
    }
    float knob(int d, int s, const char* name) { return control(d, s, name)->value(); }
    float knobDefault(int d, int s, const char* name) { return control(d, s, name)->defaultValue(); }
    /** A switch or button (Enable, SendMode, ParamButton, ParamButtonShift,
        ParamButtonState) set on or off. */
    void setSwitch(int d, int s, const char* name, bool on)
    {
        slotTranslator<TwoStateTranslator>(d, s, name)->toggle(on);
    }
    bool isOn(int d, int s, const char* name)
    {
        auto* t = slotTranslator<TwoStateTranslator>(d, s, name);
        return t != nullptr && t->state();
    }
    /** Presses and releases the effect button. */
    void pressButton(int d, int s)
    {
        setSwitch(d, s, "ParamButton", true);
        setSwitch(d, s, "ParamButton", false);
    }
    bool editable(int d, int s, const char* name) { return control(d, s, name)->editable(); }
    /** The text of a String property (ParamKnobLabel, ParamKnobValue ...). */
    QString text(int d, int s, const char* name)
    {
        auto* t = slotTranslator<StringTranslator>(d, s, name);
        return t != nullptr ? t->string() : QString("<no text>");
    }

    /** Triggers the rack's clear action, as a button does. */
    void clearRack(int d)
    {
        auto* clear = rackTranslator<TwoStateTranslator>(d, controls::kClearFxRackName);
        clear->toggle(true);
        clear->toggle(false);
    }

    // ----- The engine side.

    /** The engine's rack of deck d. */
    EffectsRack& engineRack(int d) { return mixer.channel(d).getEffectsRack(); }
    /** The values the engine holds for a slot (its writer side: what the controls sent). */
    EffectsRack::EffectSlot engineSlot(int d, int s) { return engineRack(d).slotValues(s); }
    /** The registered name of the unit the engine holds in a slot; empty for none. */
    QString engineEffect(int d, int s)
    {
        const Effect* unit = engineSlot(d, s).effect.get();
        if (unit == nullptr)
            return QString();
        using Check = bool (*)(const Effect*);
        const std::pair<EffectType, Check> units[] = {
            {1, &isUnit<Reverb>},     {2, &isUnit<Flanger>},      {3, &isUnit<DualMonoDelay>}, {4, &isUnit<DualFilter>},
            {5, &isUnit<Distortion>}, {6, &isUnit<PhaserDelay>},  {7, &isUnit<Strobe>},        {8, &isUnit<Brake>},
            {9, &isUnit<Reverse>},    {10, &isUnit<BeatReverse>}, {11, &isUnit<Repeat>},       {12, &isUnit<Shuffle>},
            {13, &isUnit<Resonator>}, {14, &isUnit<Compressor>},  {15, &isUnit<Feedback>},
        };
        for (const auto& entry : units)
            if (entry.second(unit))
                return pellorNameForEffectType(entry.first);
        return QString("<unknown unit>");
    }
    template <typename U>
    static bool isUnit(const Effect* unit)
    {
        return dynamic_cast<const U*>(unit) != nullptr;
    }

    // ----- Time and sound.

    /** The engine root's idle tick. */
    void idle() { h.idle(); }
    /** Moves the engine clock on by seconds, as rendered audio does, without a tick. The
        steps stay short blocks (1/16 s, exact in binary): a longer one would hand the
        clock to the timer's own Qt timer. */
    void moveClock(double seconds)
    {
        constexpr double step = 1.0 / 16.0;
        for (; seconds > step; seconds -= step)
            h.timer->updateTime(step);
        if (seconds > 0.0)
            h.timer->updateTime(seconds);
    }
    /** moveClock(), then one idle tick. */
    void advanceClock(double seconds)
    {
        moveClock(seconds);
        h.idle();
    }
    double engineTime() const { return h.timer->getExactTime(); }

    /** Lets deck d's input through its channel (the mixer harness's tones play there). */
    void openLineInput(int d) { mixer.setButton(d, "Line", true); }
    /** Renders frames with tone at deck d's input (see MixerHarness::render). */
    MixerOutput render(int frames, int d, Tone tone) { return mixer.render(frames, d, tone); }

    /** The rack of deck d and its slot s. */
    FxRackControl* rack(int d) { return racks[size_t(d)].get(); }
    FxControl* slot(int d, int s) { return slotControls[size_t(d)][size_t(s)].get(); }

    const int slotCount;
    /** The folder "/Engine/Locations/EffectsPath" names. */
    QTemporaryDir effectsFolder;
    MixerHarness mixer;
    DeckControlHarness& h;
    std::array<zem::refptr<FxRackControl>, 4> racks;
    std::array<std::vector<zem::refptr<FxControl>>, 4> slotControls;
};

} // namespace controlstest
