#include "controls/effects/HyperFXControl.h"

#include "controls/base/ControlStates.h"
#include "controls/effects/EffectConstants.h"
#include "engine/api/EngineListener.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QStringList>

namespace {

using namespace controls;

constexpr const char* kHyperFxNodeId = "HyperFX";

// Both knobs show seconds from 1 to 40, starting in the middle.
constexpr float kHyperFxKnobCentre = 0.5f;
constexpr float kHyperFxKnobMinimum = 1.0f;
constexpr float kHyperFxKnobMaximum = 40.0f;
constexpr float kHyperFxKnobNoStep = -1.0f;

// How a touch plays a slot.
enum class HyperFxTouchClass
{
    None = -1,    // no effect the touch knows: the touch, the knobs and the mix do nothing
    Standard = 0, // the knobs drive knob and mix; the release puts them back
    Filter = 1,   // full mix while held, the mix knob drives the filter's extra parameter
    Shift = 2,    // the shift button is held instead; the slot is not switched on
    FullMix = 3,  // full mix while held
};

struct HyperFxTouchProfile
{
    HyperFxTouchClass touchClass;
    bool mixToExtra;      // the mix knob drives the extra parameter
    bool mixToKnob;       // else the mix knob drives the effect knob
    bool paramToExtra;    // the knob drives the extra parameter instead of the effect knob
    float extraRestValue; // where the extra parameter is left at the release
};

// One profile per entry of the slots' effect list, in its order; a text not in the list
// gets the first (no effect).
constexpr std::array<HyperFxTouchProfile, kEffectCount> kHyperFxProfiles = {{
    {HyperFxTouchClass::None, false, false, false, 0.0f},     // no effect
    {HyperFxTouchClass::Standard, false, false, false, 0.0f}, // "Delay"
    {HyperFxTouchClass::Standard, false, false, false, 0.0f}, // "Reverb"
    {HyperFxTouchClass::FullMix, true, false, false, 1.0f},   // "Flanger": its extra parameter rests at full
    {HyperFxTouchClass::FullMix, true, false, false, 0.0f},   // "Phaser"
    {HyperFxTouchClass::Filter, true, false, false, 0.0f},    // "Dual-Filter"
    {HyperFxTouchClass::FullMix, false, true, true, 0.0f},    // "Distortion"
    {HyperFxTouchClass::Standard, false, false, false, 0.0f}, // "Strobe"
    {HyperFxTouchClass::Shift, false, false, false, 0.0f},    // "Reverse"
    {HyperFxTouchClass::Standard, false, false, false, 0.0f}, // "Beat-Reverse"
    {HyperFxTouchClass::Shift, false, false, false, 0.0f},    // "Brake"
    {HyperFxTouchClass::Standard, false, false, false, 0.0f}, // "Repeat"
    {HyperFxTouchClass::Standard, false, false, false, 0.0f}, // "Resonator"
    {HyperFxTouchClass::FullMix, false, false, false, 0.0f},  // "Compressor"
}};

constexpr int kHyperFxNoProfile = 0;

constexpr bool hyperFxSameText(const char* a, const char* b)
{
    return *a == *b && (*a == '\0' || hyperFxSameText(a + 1, b + 1));
}

// The profiles above pair with the list by position: the list must not move under them.
static_assert(hyperFxSameText(kEffectNames[1], "Delay") && hyperFxSameText(kEffectNames[2], "Reverb")
                  && hyperFxSameText(kEffectNames[3], "Flanger") && hyperFxSameText(kEffectNames[4], "Phaser")
                  && hyperFxSameText(kEffectNames[5], "Dual-Filter") && hyperFxSameText(kEffectNames[6], "Distortion")
                  && hyperFxSameText(kEffectNames[7], "Strobe") && hyperFxSameText(kEffectNames[8], "Reverse")
                  && hyperFxSameText(kEffectNames[9], "Beat-Reverse") && hyperFxSameText(kEffectNames[10], "Brake")
                  && hyperFxSameText(kEffectNames[11], "Repeat") && hyperFxSameText(kEffectNames[12], "Resonator")
                  && hyperFxSameText(kEffectNames[13], "Compressor"),
              "the touch profiles follow the effect list's order");

int hyperFxProfileOf(const QString& effectName)
{
    // The empty text is entry 0 as well: an empty slot has no profile.
    for (int i = 0; i < kEffectCount; ++i)
        if (effectName == QLatin1String(kEffectNames[size_t(i)]))
            return i;
    return kHyperFxNoProfile;
}

const HyperFxTouchProfile& hyperFxProfile(int index)
{
    return kHyperFxProfiles[size_t(index >= 0 && index < kEffectCount ? index : kHyperFxNoProfile)];
}

// The slot properties, in the order the control fetches them per slot.
constexpr const char* kHyperFxSlotPropertyNames[] = {"ParamKnob",        "Mix",    "Effect",
                                                     "ParamButtonShift", "Enable", "ExtraParameter"};

State hyperFxKnob()
{
    return NormalizedFloatTranslator::createInitialState(kHyperFxKnobCentre, kHyperFxKnobCentre, kHyperFxKnobMinimum,
                                                         kHyperFxKnobMaximum, kHyperFxKnobNoStep, "%.1f s",
                                                         NormalizedFloatTranslator::Linear, 0);
}

State hyperFxChoices()
{
    QStringList entries {"No"};
    for (int d = 0; d < HyperFXControl::deckCount; ++d)
        for (int f = 0; f < HyperFXControl::slotsPerDeck; ++f)
            entries << QString("Deck %1 FX %2").arg(d + 1).arg(f + 1);
    return StringListTranslator::createInitialState(0, 0, entries);
}

} // namespace

HyperFXControl::HyperFXControl(zem::Node* parent, EngineListener* listener, StateMap* map)
    : PellorNode(parent, kHyperFxNodeId, map, listener)
{
    for (std::atomic<int>& profile : m_profiles)
        profile.store(kHyperFxNoProfile);
    if (listener != nullptr)
        listener->addObserver(this);
    _registerProperties();
    _fetchSlotProperties();
}

HyperFXControl::~HyperFXControl()
{
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

// ---------------------------------------------------------------------------------------
// Construction

void HyperFXControl::_registerProperties()
{
    m_param = registerProperty("HyperFXControlParam", hyperFxKnob(), kObserved, kForced, kNotListed);
    m_mix = registerProperty("HyperFXControlMix", hyperFxKnob(), kObserved, kForced, kNotListed);
    m_fx = registerProperty("HyperFXControlFX", hyperFxChoices(), kObserved, kForced, kListed);
    m_touch = registerProperty("HyperFXControlTouch", holdAction("Off", "On"), kObserved, kForced, kNotListed);
}

void HyperFXControl::_fetchSlotProperties()
{
    // The slot controls register these later, or never for slots a rack lacks: until
    // then they exist unset, without translator, and the slot has no profile.
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    for (int d = 0; d < deckCount; ++d) {
        for (int f = 0; f < slotsPerDeck; ++f) {
            const int k = d * slotsPerDeck + f;
            for (int which = 0; which < SlotPropertyCount; ++which) {
                const std::string path = fxSlotPropertyPath(d, f, kHyperFxSlotPropertyNames[which]);
                m_slots[size_t(which)][size_t(k)] = map->getProperty(path.c_str());
                if (which == Effect)
                    m_slots[size_t(which)][size_t(k)]->addObserver(this);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Property changes

void HyperFXControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    if (_effectChanged(property))
        return;
    if (property == m_param.get())
        _paramChanged();
    else if (property == m_mix.get())
        _mixChanged();
    else if (property == m_fx.get())
        _choiceChanged();
    else if (property == m_touch.get())
        _touchChanged();
}

bool HyperFXControl::_effectChanged(Property* property)
{
    bool found = false;
    for (int k = 0; k < slotCount; ++k) {
        if (property != _slot(k, Effect))
            continue;
        found = true;
        // Only the profile changes: a touch under way goes on as it began, so that its
        // release puts back what it changed; the next touch plays the new effect.
        auto* effect = dynamic_cast<StringListTranslator*>(property->translator());
        m_profiles[size_t(k)].store(effect != nullptr ? hyperFxProfileOf(effect->string()) : kHyperFxNoProfile);
    }
    return found;
}

void HyperFXControl::_choiceChanged()
{
    auto* choice = translatorOf<StringListTranslator>(m_fx);
    if (choice == nullptr)
        return;
    // Entry 1 is deck 1's first slot, entry 16 deck 4's fourth. Choosing alone touches
    // no slot: a touch under way stays on the slot it holds.
    const int entry = choice->currentIdx();
    m_chosen.store(entry >= 1 && entry <= slotCount ? entry - 1 : -1);
}

void HyperFXControl::_paramChanged()
{
    const int k = m_touchedSlot.load();
    auto* param = translatorOf<NormalizedFloatTranslator>(m_param);
    if (k < 0 || param == nullptr)
        return;
    const HyperFxTouchProfile& profile = hyperFxProfile(m_touchedProfile.load());
    if (profile.touchClass == HyperFxTouchClass::Shift)
        return;
    _setSlotValue(k, profile.paramToExtra ? ExtraParameter : ParamKnob, param->value());
}

void HyperFXControl::_mixChanged()
{
    const int k = m_touchedSlot.load();
    auto* mix = translatorOf<NormalizedFloatTranslator>(m_mix);
    if (k < 0 || mix == nullptr)
        return;
    const HyperFxTouchProfile& profile = hyperFxProfile(m_touchedProfile.load());
    if (profile.touchClass == HyperFxTouchClass::Standard)
        _setSlotValue(k, Mix, mix->value());
    else if (profile.mixToExtra)
        _setSlotValue(k, ExtraParameter, mix->value());
    else if (profile.mixToKnob)
        _setSlotValue(k, ParamKnob, mix->value());
}

void HyperFXControl::_touchChanged()
{
    auto* touch = translatorOf<TwoStateTranslator>(m_touch);
    if (touch == nullptr)
        return;
    // A second press while held, or a release with nothing held, changes nothing.
    if (touch->state())
        _press();
    else
        _release();
}

void HyperFXControl::_press()
{
    if (m_touchedSlot.load() >= 0)
        return;
    const int k = m_chosen.load();
    if (k < 0)
        return;
    const int profileIndex = m_profiles[size_t(k)].load();
    const HyperFxTouchProfile& profile = hyperFxProfile(profileIndex);
    if (profile.touchClass == HyperFxTouchClass::None)
        return;
    // A slot played through its shift button stays as it is; any other is switched on
    // for the touch when it was off.
    const bool switchOn = profile.touchClass != HyperFxTouchClass::Shift && !isOn(_slot(k, Enable));
    m_savedMix.store(_slotValue(k, Mix));
    m_savedKnob.store(_slotValue(k, ParamKnob));
    m_enabledByTouch.store(switchOn);
    m_touchedProfile.store(profileIndex);
    // Marked last: a release on another thread that sees the touch also sees what it saved.
    m_touchedSlot.store(k);

    if (profile.touchClass == HyperFxTouchClass::Filter || profile.touchClass == HyperFxTouchClass::FullMix)
        _setSlotValue(k, Mix, 1.0f);
    else if (profile.touchClass == HyperFxTouchClass::Shift)
        _setSlotSwitch(k, ParamButtonShift, true);
    if (switchOn)
        _setSlotSwitch(k, Enable, true);
}

void HyperFXControl::_release()
{
    // The slot the press took, whatever is chosen now, as the press's profile says.
    const int k = m_touchedSlot.exchange(-1);
    if (k < 0)
        return;
    const HyperFxTouchProfile& profile = hyperFxProfile(m_touchedProfile.load());
    if (profile.mixToExtra || profile.paramToExtra)
        _setSlotValue(k, ExtraParameter, profile.extraRestValue != 0.0f ? 1.0f : 0.0f);
    switch (profile.touchClass) {
    case HyperFxTouchClass::Standard:
    case HyperFxTouchClass::FullMix:
        _setSlotValue(k, Mix, m_savedMix.load());
        _setSlotValue(k, ParamKnob, m_savedKnob.load());
        break;
    case HyperFxTouchClass::Filter:
        _setSlotValue(k, Mix, m_savedMix.load());
        _setSlotValue(k, ParamKnob, m_savedKnob.load());
        _setSlotValue(k, ExtraParameter, 0.0f);
        break;
    case HyperFxTouchClass::Shift: _setSlotSwitch(k, ParamButtonShift, false); break;
    case HyperFxTouchClass::None: break;
    }
    if (m_enabledByTouch.exchange(false))
        _setSlotSwitch(k, Enable, false);
}

// ---------------------------------------------------------------------------------------
// Slot access

void HyperFXControl::_setSlotValue(int k, SlotProperty which, float value) const
{
    Property* property = _slot(k, which);
    if (auto* knob = property ? dynamic_cast<NormalizedFloatTranslator*>(property->translator()) : nullptr)
        knob->setValue(value, 0, 0);
}

void HyperFXControl::_setSlotSwitch(int k, SlotProperty which, bool on) const
{
    Property* property = _slot(k, which);
    if (auto* button = property ? dynamic_cast<TwoStateTranslator*>(property->translator()) : nullptr)
        button->toggle(on);
}

float HyperFXControl::_slotValue(int k, SlotProperty which) const
{
    Property* property = _slot(k, which);
    auto* knob = property ? dynamic_cast<NormalizedFloatTranslator*>(property->translator()) : nullptr;
    return knob != nullptr ? knob->value() : 0.0f;
}
