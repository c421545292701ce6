#pragma once
// The one-knob effect control: one knob, one mix knob and one touch button that play any of
// the first four effect slots of every deck, under "/Engine/HyperFX".
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <array>
#include <atomic>

/**
    The one-knob effect control, the node "HyperFX" under the engine node, so its
    properties live at "/Engine/HyperFX/<name>". One exists per engine.

    HyperFXControlFX chooses one of sixteen slots (the first four of each deck) or "No".
    While HyperFXControlTouch is held the chosen slot is played: the press switches it on
    if it was off and prepares it for the effect loaded in it (full mix for most, the
    shift button for "Reverse" and "Brake"), HyperFXControlParam and HyperFXControlMix
    then drive the slot's knob, mix or extra parameter, and the release puts the slot back
    as the press found it. What each effect needs is the slot's touch profile, kept per
    slot from the slot's "Effect" text.

    A touch keeps the slot it pressed and that slot's profile at the press until its
    release: the knobs drive that slot, and the release puts that slot back, whatever is
    chosen by then (another slot, or "No") and whatever effect the slot holds by then. So
    a touch never leaves a slot half played: what it changed, its release puts back. A
    changed effect or choice takes effect at the next press.

    The control reaches the engine only through the slots' own properties, which their
    slot controls turn into commands; it makes no engine call itself. All four of its
    properties are forced: every start begins with "No" chosen, the touch off and both
    knobs in the middle.

    Threads: stateChanged() runs on the thread that changed the property (the GUI thread,
    a controller's worker thread), and its writes to slot properties run the slot
    controls there, nested. Nothing here locks: the choice, the profiles and the touch are
    atomics. A press and its release are expected from one source at a time; the release
    sees what the press saved, as the press finishes saving before it marks the touch.
*/
class HyperFXControl : public PellorNode, public EngineObserver
{
public:
    /** Decks and slots per deck the control reaches, whatever the racks hold. */
    static constexpr int deckCount = 4;
    static constexpr int slotsPerDeck = 4;
    static constexpr int slotCount = deckCount * slotsPerDeck;

    /** Builds the node "HyperFX" under parent (not added to it), joins listener,
        registers its four properties in map and fetches the sixteen slots' properties. */
    HyperFXControl(zem::Node* parent, EngineListener* listener, StateMap* map);
    /** Leaves the listener, so that no report reaches a control on its way out. */
    ~HyperFXControl() override;

    void stateChanged(Property* property) override;

private:
    /** The properties of one slot the control reads or writes. */
    enum SlotProperty
    {
        ParamKnob,
        Mix,
        Effect,
        ParamButtonShift,
        Enable,
        ExtraParameter,
        SlotPropertyCount
    };

    void _registerProperties();
    void _fetchSlotProperties();

    /** Recomputes the profile of every slot whose "Effect" is property; false when it is
        no slot's. */
    bool _effectChanged(Property* property);
    void _choiceChanged();
    void _paramChanged();
    void _mixChanged();
    void _touchChanged();
    void _press();
    void _release();

    /** Slot k's property, null before anybody registered it. */
    Property* _slot(int k, SlotProperty which) const { return m_slots[size_t(which)][size_t(k)].get(); }
    /** Slot k's knob-like property set to value. */
    void _setSlotValue(int k, SlotProperty which, float value) const;
    /** Slot k's switch-like property set on or off. */
    void _setSlotSwitch(int k, SlotProperty which, bool on) const;
    float _slotValue(int k, SlotProperty which) const;

    // Own properties.
    zem::refptr<Property> m_param;
    zem::refptr<Property> m_mix;
    zem::refptr<Property> m_fx;
    zem::refptr<Property> m_touch;

    // The slots' properties, by kind and slot number 4 * deck + slot.
    std::array<std::array<zem::refptr<Property>, slotCount>, SlotPropertyCount> m_slots;

    // Each slot's touch profile, an index into the profile table.
    std::array<std::atomic<int>, slotCount> m_profiles;
    // The chosen slot number, -1 for "No".
    std::atomic<int> m_chosen {-1};

    // The touch: the slot it holds (-1 while none is held), the profile it began with,
    // whether it switched the slot on, and the slot's mix and knob before it.
    std::atomic<int> m_touchedSlot {-1};
    std::atomic<int> m_touchedProfile {0};
    std::atomic<bool> m_enabledByTouch {false};
    std::atomic<float> m_savedMix {0.0f};
    std::atomic<float> m_savedKnob {0.0f};
};
