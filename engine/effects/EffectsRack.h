#pragma once
// A deck's row of effect slots, their hand-over to the audio thread and the two passes.
#include "engine/core/EngineTypes.h"
#include "engine/core/MultipleWriterSingleReaderPingPong.h"
#include "engine/core/SharedValue.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectsDevice.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"
#include "foundation/utils/EffectNames.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class EngineListener;
class LocationControl;
class TimeStretchableAudioSource;

/**
    The effect rack of one deck channel: a fixed row of slots ("/Constants/NumFX"),
    each holding at most one effect unit and the values the user set for it.

    Writers (any thread) change a slot's values in the slot's writer copy; the audio
    thread takes each newly published copy, applies it to the unit and runs the units:
    process() before the channel fader, processSend() after it (only when default mode
    is off). The audio thread never waits: each slot is a
    zem::thread::MultipleWriterSingleReaderPingPong.

    The rack also decides which units run before the fader and which after it on a send
    bus, hands the deck's per-block values and three master settings to the units,
    publishes a series of changes at once while "/Engine/BlockEffectUpdates" is on, and
    reports each slot's chained state (EngineListener::setPrefader).

    Units are built on the writer side; the DSP state an enable or a new sample rate
    needs is prepared there too and handed over with the slot, so that applying a slot
    on the audio thread allocates nothing.
*/
class EffectsRack : public Property::Observer, private boost::noncopyable
{
public:
    /** One slot's values, copied whole between the exchange's two copies. */
    struct EffectSlot
    {
        /** The unit; none for an empty slot. */
        zem::refptr<Effect> effect;
        bool enabled = false;
        bool bypassed = false;
        double knobValue = 0.0;
        double extraParameterValue = 0.0;
        bool buttonState = false;
        bool sendMode = false;
        double sendLevel = 0.0;
        /** DSP state prepared on the writer side for the unit's next enable or
            re-rate; the audio side offers it to the unit. */
        zem::refptr<Effect::PreparedState> prepared;

        /** Applies every value to the unit (audio side, for a fresh copy). */
        void updateEffect(double rackSampleRate) const;
    };

    using SlotExchange = zem::thread::MultipleWriterSingleReaderPingPong<EffectSlot>;

    /** Reads "/Constants/NumFX" for the slot count and observes the master settings and
        "/Engine/BlockEffectUpdates" (idle thread). device and locations may be null. */
    EffectsRack(EDeck deck, EngineListener* listener, EffectsDevice* device, LocationControl* locations);
    ~EffectsRack() override;

    // Set-up.
    /** Stores the rate and re-rates every unit the audio side holds (audio thread, at
        device set-up; rebuilding there allocates). Units the audio side does not see
        yet are re-rated through the writer side (idle). */
    void setSampleRate(double rate);
    /** The rate given last, 0 before. */
    double getSampleRate() const { return m_sampleRate.get(); }
    /** Reallocates the shared scratch arrays and the rack's own (audio thread, set-up). */
    void setBufferSize(int n);
    /** Keeps a counted reference to the deck's source and gives it to every unit
        (writer side). */
    void setDeckSource(TimeStretchableAudioSource* source);
    /** Gives every unit the shuffle mode (writer side). */
    void setSchaffelMode(bool on);
    /** Each unit's idle(), and the re-rate of units built before the rate was known
        (idle thread). */
    void idle();

    // Slot commands (any writer thread; slot 0 to getSlotCount() − 1).
    /** Puts a new unit by name in the slot, disabled; " " or "" empties it; an unknown
        name is logged and only disables the slot. */
    void setEffect(int slot, const juce::String& name);
    void setParameterKnobValue(int slot, int knob, double value);
    void setParameterButtonState(int slot, int button, bool state);
    void setExtraParameterValue(int slot, double value);
    void setSendLevel(int slot, double level);
    /** Enables or disables the slot, then reports the chained states from it on. */
    void setEnabled(int slot, bool on);
    /** Sets the slot's send mode; reports the chained states when it holds a unit. */
    void setSendMode(int slot, bool on);
    /** Bypasses every slot, and the units created later. */
    void bypass(bool b);
    /** Default mode: every unit before the fader, send units adding to the channel. */
    void setDefaultMode(bool on);
    bool defaultMode() const { return m_defaultMode.get(); }

    // Per-block values (audio thread, before each block).
    void setTempo(double bpm);
    void setSyncInfo(double nextReadPosition, double a, double b, bool playing);
    void setBarPhase(double phase);
    void setLoopInfos(bool active, double lengthBars);

    /** The pre-fader pass, in place (audio thread). */
    void process(double* left, double* right, int n);
    /** The post-fader pass: send units and chained units on the send bus, added to the
        channel when any ran (audio thread). */
    void processSend(double* left, double* right, int n);

    /** The number of slots. */
    int getSlotCount() const { return int(m_slots.size()); }
    /** Writer side: a copy of the slot's writer values (locks the slot). */
    EffectSlot slotValues(int slot) const;
    /** Whether the slot runs before the fader, read on the writer side. */
    bool isEffectPreFader(int slot) const { return _isEffectPreFader(slot, false); }
    /** Whether the slot is chained, read on the writer side. */
    bool isEffectChained(int slot) const { return _isEffectChained(slot, false); }

    void stateChanged(Property* property) override;

private:
    /** The slot's values on the given side (audio: the reader copy as last taken). */
    EffectSlot _values(int slot, bool audioSide) const;
    bool _isEffectPreFader(int slot, bool audioSide) const;
    bool _isEffectChained(int slot, bool audioSide) const;
    /** Reports setPrefader(deck, slot, not chained) for the slots from first on that
        hold a unit. */
    void updatePreFaderModeUI(int firstSlot, bool audioSide);
    zem::refptr<Effect> _createEffectForType(EffectType type, int slot);
    /** Takes the slot's copy on the audio side and applies it when fresh; returns the
        copy and whether it was fresh. */
    const EffectSlot& _takeSlot(int slot, bool& fresh);
    void updateGlobalParameters(const EffectSlot& slot, bool fresh);
    /** Whether the audio side may run the unit: its rate is the rack's. */
    bool _rated(const Effect& effect) const;
    void _applyRackSettings(Effect& effect) const;
    void _clearPending();
    void _processChunk(double* left, double* right, int n);
    void _processSendChunk(double* left, double* right, int n);
    /** A writer-side change of one slot's values: lock, change, unlock after a change. */
    template <typename Change>
    void _write(int slot, Change&& change);

    std::vector<boost::shared_ptr<SlotExchange>> m_slots;
    SharedValue<double> m_sampleRate {0.0};
    SharedValue<bool> m_bypassed {false};
    SharedValue<bool> m_defaultMode {true};
    mutable std::mutex m_deckSourceMutex; // writer side only
    zem::refptr<TimeStretchableAudioSource> m_deckSource;
    EDeck m_deck;
    std::vector<double> m_sendScratch[2];
    std::vector<double> m_sendBus[2];
    zem::weakptr<EngineListener> m_listener;
    zem::weakptr<EffectsDevice> m_device;
    LocationControl* m_locations;
    zem::refptr<Property> m_bassEmphasisProperty;
    zem::refptr<Property> m_roomSizeProperty;
    zem::refptr<Property> m_widthProperty;
    zem::refptr<Property> m_blockUpdatesProperty;
    SharedValue<bool> m_bassEmphasis {false};
    SharedValue<float> m_roomSize {0.5f};
    SharedValue<float> m_width {0.5f};
    std::atomic<bool> m_updatesBlocked {false};
    std::atomic<std::thread::id> m_blockingThread {std::thread::id()};

    // Audio thread only.
    bool m_tempoPending = true;
    double m_tempo = 0.0;
    bool m_syncPending = true;
    double m_syncInfo[3] = {0.0, 0.0, 0.0};
    bool m_syncPlaying = false;
    bool m_barPhasePending = true;
    double m_barPhase = 0.0;
    bool m_loopPending = true;
    bool m_loopActive = false;
    double m_loopLength = -1.0;
};
