#pragma once
// The control object of one effect slot of a deck's effect rack.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"

#include <atomic>
#include <string>

class MixerChannelWrapper;

/**
    One effect slot, at "/Engine/Deck<n>/Mixer/FXRack/FX<k>" (n = deck index + 1,
    k = slot index + 1), below the deck's rack.

    The slot's properties (Effect, Enable, Mix, SendMode, ParamKnob, the effect button and
    its shift, ExtraParameter) become commands on the deck's MixerChannelWrapper. Choosing
    an effect switches the slot's other controls to that effect's preset values and makes
    them editable or not; the first effect the slot hears after construction is taken as
    the restored one and keeps the values restored with it. A snapshot's recall (change
    type 4) brings its own values and only gets the preset's Enable.

    The effect button toggles or is held, as the effect wants; for "Delay" its presses
    measure the delay time on the engine clock (two presses within a second) and the button
    state reaches the engine only through the shift button.

    The engine's reports for this deck and slot become property texts: the knob's and the
    button's labels and tool tips, the knob's value text, and Chained.

    Threads: stateChanged() runs on the thread that changed the property, except that an
    effect choice made off the main thread is posted to the idle thread and handled there.
    Ticks arrive on the idle thread; the tap measurement it shares with the button's
    thread is atomic. The reports arrive on the thread that raises them.
*/
class FxControl : public PellorNode, public EngineObserver, public PellorTimer::TimeReceiver
{
public:
    /** Builds slot slotIndex of deck deckIndex (0 to 3) under rack (not added to it), joins
        listener and registers its properties in map; timer is the engine clock. */
    FxControl(PellorNode* rack, int deckIndex, int slotIndex, EngineListener* listener, StateMap* map,
              PellorTimer* timer);
    /** Leaves the listener first, so that no report reaches a slot on its way out. */
    ~FxControl() override;

    void stateChanged(Property* property) override;
    /** Drops a first delay tap that got no second one in time. */
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;

    void setPrefader(int deck, int slot, bool prefader) override;
    void setExtraParamValue(int deck, int slot, double value) override;
    void setParameterKnobLabel(int deck, int slot, const std::string& text) override;
    void setParameterKnobToolTip(int deck, int slot, const std::string& text) override;
    void setParameterKnobValueLabel(int deck, int slot, const std::string& text) override;
    void setParameterButtonLabel(int deck, int slot, const std::string& text) override;
    void setParameterButtonToolTip(int deck, int slot, const std::string& text) override;

    /** One tap of the delay time: the first arms, the second (within a second) sends the
        interval in milliseconds as the delay's extra parameter. */
    void tapDelay();

    int deckIndex() const { return m_deckIndex; }
    int slotIndex() const { return m_slotIndex; }

private:
    void _registerProperties();

    /** The channel's command object for this call, or null without engine. */
    MixerChannelWrapper* _channel() const;
    /** Dispatches a change of a property that maps straight onto a command; false when
        property is none of them. */
    bool _commandBranch(Property* property, MixerChannelWrapper& channel);
    void _effectChanged(Property* property, MixerChannelWrapper& channel);
    void _emptySlot();
    void _applyPreset(const QString& name, bool snapshotRecall);
    void _buttonChanged(bool pressed);
    void _shiftChanged(bool pressed);
    /** Writes an engine report into a text property, when the report is this slot's. */
    void _writeText(int deck, int slot, const zem::refptr<Property>& property, const std::string& text);

    // Own properties.
    zem::refptr<Property> m_enable;
    zem::refptr<Property> m_mix;
    zem::refptr<Property> m_sendMode;
    zem::refptr<Property> m_effect;
    zem::refptr<Property> m_paramKnob;
    zem::refptr<Property> m_paramButton;
    zem::refptr<Property> m_paramButtonShift;
    zem::refptr<Property> m_paramButtonState;
    zem::refptr<Property> m_paramKnobValue;
    zem::refptr<Property> m_paramKnobLabel;
    zem::refptr<Property> m_paramKnobToolTip;
    zem::refptr<Property> m_paramButtonLabel;
    zem::refptr<Property> m_paramButtonToolTip;
    zem::refptr<Property> m_extraParameter;
    // The rack's clear trigger, fetched by path.
    zem::refptr<Property> m_clearFxRack;
    zem::refptr<Property> m_chained;

    const int m_deckIndex;
    const int m_slotIndex;

    // What the current effect makes of the button. Written while an effect is chosen (main
    // thread), read by the button's thread.
    std::atomic<bool> m_buttonLatches {false};
    std::atomic<bool> m_tapDelayMode {false};

    // The delay tap: the first tap's engine time while one is armed (else negative), and
    // the deadline until which the slot stays a time receiver (else negative). Shared by
    // the button's thread and the idle thread.
    std::atomic<double> m_firstTapTime {-1.0};
    std::atomic<double> m_tapDeadline {-1.0};

    // Main thread (effect choices run there).
    int m_effectIndex = 0;
    bool m_restorePending = true;

    std::atomic<bool> m_lastShiftState {false};

    zem::refptr<PellorTimer> m_timerRef;
};
