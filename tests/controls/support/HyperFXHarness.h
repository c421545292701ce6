#pragma once
// The one-knob effect control on the deck harness, built as the engine root builds it: the
// node "HyperFX" under "/Engine", added to it after the decks, then the render device and
// the one notification round. The effect slots it plays are registered in the map with
// the kinds and start values their slot controls give them, but no slot control turns
// them into engine commands here: what the control does is read from the slot properties.
#include "controls/effects/EffectConstants.h"
#include "controls/effects/HyperFXControl.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <QStringList>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace controlstest {

/** The slot properties the one-knob control reaches, in the order it takes them. */
inline const std::vector<std::string>& hyperFxSlotPropertyNames()
{
    static const std::vector<std::string> names {"ParamKnob",        "Mix",    "Effect",
                                                 "ParamButtonShift", "Enable", "ExtraParameter"};
    return names;
}

/** Registers slot (d, s)'s properties with the kinds and start values of the slot control:
    no effect, off, every knob at 0. extraEffects are offered after the slot's own list
    (texts the slot control would not offer). */
inline void registerHyperFxSlot(StateMap* map, int d, int s, const QStringList& extraEffects = {})
{
    auto path = [&](const char* name) { return controls::fxSlotPropertyPath(d, s, name); };
    auto knob = [] {
        return NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, -1.0f, "%.2f %%",
                                                             NormalizedFloatTranslator::Linear, 0);
    };
    QStringList effects;
    for (const char* name : controls::kEffectNames)
        effects << name;
    effects << extraEffects;
    map->registerProperty(path("Effect"), StringListTranslator::createInitialState(0, 0, effects), false);
    map->registerProperty(path("Enable"), TwoStateTranslator::createInitialState(false, false, "Off", "On"), false);
    map->registerProperty(path("Mix"), knob(), false);
    map->registerProperty(path("ParamKnob"), knob(), false);
    map->registerProperty(path("ParamButtonShift"), ActionHoldTranslator::createInitialState(false, false, "Off", "On"),
                          true);
    map->registerProperty(path("ExtraParameter"), knob(), true);
}

/** Every change of the registered slots' properties, in order, as "D.S Name=value" (deck
    and slot numbered from 1, switches as 0 or 1). */
class HyperFxSlotLog : public Property::Observer
{
public:
    /** Listens to the first slotsPerDeck slots of every deck. */
    HyperFxSlotLog(StateMap* map, int slotsPerDeck)
    {
        for (int d = 0; d < 4; ++d)
            for (int s = 0; s < slotsPerDeck; ++s)
                for (const std::string& name : hyperFxSlotPropertyNames()) {
                    Property* property = map->getProperty(controls::fxSlotPropertyPath(d, s, name.c_str()).c_str());
                    m_names.emplace_back(property, std::to_string(d + 1) + "." + std::to_string(s + 1) + " " + name);
                    property->addObserver(this);
                }
        clear();
    }

    void stateChanged(Property* property) override
    {
        auto* value = dynamic_cast<ExternalControllerTranslator*>(property->translator());
        auto* list = dynamic_cast<StringListTranslator*>(property->translator());
        std::string text = "?";
        if (list != nullptr)
            text = list->string().toStdString();
        else if (value != nullptr)
            text = QString::number(double(value->value())).toStdString();
        for (const auto& entry : m_names)
            if (entry.first == property) {
                const std::lock_guard<std::mutex> guard(m_lock);
                m_lines.push_back(entry.second + "=" + text);
            }
    }

    std::vector<std::string> lines() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    std::vector<std::pair<Property*, std::string>> m_names;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

class HyperFXHarness
{
public:
    /** The control with the first slotsPerDeck slots of every deck registered (the racks'
        slot count may be smaller than the four the control reaches). beforeControls runs
        after them (a test attaches its saved state there). With completeEngine false the
        engine waits for complete(). */
    explicit HyperFXHarness(int slotsPerDeck = 4, bool completeEngine = true,
                            const std::function<void(StateMap*)>& beforeControls = {})
        : h(false,
            [&](StateMap* map) {
                for (int d = 0; d < 4; ++d)
                    for (int s = 0; s < slotsPerDeck; ++s)
                        registerHyperFxSlot(map, d, s, {"Re-Order", "delay"});
                if (beforeControls)
                    beforeControls(map);
            })
        , log(h.map.get(), slotsPerDeck)
    {
        control = new HyperFXControl(h.engineNode.get(), h.listener.get(), h.map.get());
        h.engineNode->addChildNode(control.get());
        if (completeEngine)
            complete();
    }

    HyperFXHarness(const HyperFXHarness&) = delete;
    HyperFXHarness& operator=(const HyperFXHarness&) = delete;

    void complete()
    {
        h.complete();
        log.clear();
    }

    // ----- The control's own properties, as a skin or a controller reaches them.

    Property* own(const char* name) { return h.map->getProperty((std::string("/Engine/HyperFX/") + name).c_str()); }
    NormalizedFloatTranslator* param()
    {
        return dynamic_cast<NormalizedFloatTranslator*>(own("HyperFXControlParam")->translator());
    }
    NormalizedFloatTranslator* mix()
    {
        return dynamic_cast<NormalizedFloatTranslator*>(own("HyperFXControlMix")->translator());
    }
    StringListTranslator* choice()
    {
        return dynamic_cast<StringListTranslator*>(own("HyperFXControlFX")->translator());
    }
    TwoStateTranslator* touch() { return dynamic_cast<TwoStateTranslator*>(own("HyperFXControlTouch")->translator()); }

    /** Chooses an entry of HyperFXControlFX: 0 "No", 4 * d + s + 1 "Deck d+1 FX s+1". */
    void choose(int entry) { choice()->setCurrentIdx(entry); }
    void choose(int d, int s) { choose(4 * d + s + 1); }
    void press() { touch()->toggle(true); }
    void release() { touch()->toggle(false); }
    void moveParam(float value, unsigned changeType = 0) { param()->setValue(value, 0, changeType); }
    void moveMix(float value, unsigned changeType = 0) { mix()->setValue(value, 0, changeType); }

    // ----- The slots.

    Property* slot(int d, int s, const char* name)
    {
        return h.map->getProperty(controls::fxSlotPropertyPath(d, s, name).c_str());
    }
    ExternalControllerTranslator* slotControl(int d, int s, const char* name)
    {
        return dynamic_cast<ExternalControllerTranslator*>(slot(d, s, name)->translator());
    }
    /** Loads an effect by its text (one of the list's entries). */
    void setEffect(int d, int s, const QString& name)
    {
        auto* list = dynamic_cast<StringListTranslator*>(slot(d, s, "Effect")->translator());
        const int index = list->getQStringList().indexOf(name);
        ASSERT_GE(index, 0) << name.toStdString();
        list->setCurrentIdx(index);
    }
    void setSlot(int d, int s, const char* name, float value) { slotControl(d, s, name)->setValue(value, 0, 0); }
    float slotValue(int d, int s, const char* name) { return slotControl(d, s, name)->value(); }
    bool slotOn(int d, int s, const char* name) { return slotValue(d, s, name) != 0.0f; }

    /** Slot (d, s) with an effect, off, and its knobs at mix, knob and extra. */
    void prepareSlot(int d, int s, const QString& effect, float mixValue, float knobValue, float extraValue)
    {
        setEffect(d, s, effect);
        setSlot(d, s, "Enable", 0.0f);
        setSlot(d, s, "Mix", mixValue);
        setSlot(d, s, "ParamKnob", knobValue);
        setSlot(d, s, "ExtraParameter", extraValue);
        setSlot(d, s, "ParamButtonShift", 0.0f);
    }

    DeckControlHarness h;
    HyperFxSlotLog log;
    zem::refptr<HyperFXControl> control;
};

} // namespace controlstest
