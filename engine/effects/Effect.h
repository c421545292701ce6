#pragma once
// The base of every effect unit of a deck's effect rack.
#include "engine/core/EngineTypes.h"
#include "engine/core/SharedValue.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <vector>

class EngineListener;
class TimeStretchableAudioSource;

/**
    One effect unit: one knob, one button and one extra parameter, a send or insert
    mode with a gliding level, enable and bypass, a wet gain, and the labels the unit
    reports to the user interface for its slot.

    process() copies the channel block into shared scratch arrays, runs the unit's
    processImp() and mixes the result back in place. Units derive through StereoEffect
    or DualMonoEffect, which hold their DSP blocks, or from Effect directly.

    Threads: the unit is built on a writer thread (the idle thread); the slot values,
    process() and the per-block values arrive on the audio thread, so the labels they
    produce are reported from there (without allocation, see setParameterKnobValueLabel).
    Enabling and a change of sample rate rebuild the DSP state; a writer can build it
    beforehand (prepareState) and offer it on the audio thread (offerPreparedState), so
    that the rebuild there allocates nothing.
*/
class Effect : public zem::refcounted
{
public:
    /**
        DSP state built off the audio thread for one rebuild of one unit at one sample
        rate. The unit takes it at most once.
    */
    class PreparedState : public zem::refcounted
    {
    public:
        explicit PreparedState(double rate)
            : sampleRate(rate)
        {
        }
        /** The rate the state was built for. */
        const double sampleRate;
        /** Claims the state; true for the first caller only. */
        bool claim() { return !m_claimed.exchange(true, std::memory_order_acq_rel); }

    private:
        std::atomic<bool> m_claimed {false};
    };

    /** Disabled, every parameter 0, wet gain 1; clears the slot's knob and button
        labels. slot −1 means no slot: no label is reported. */
    Effect(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Effect() override;

    virtual void setDeckSource(TimeStretchableAudioSource* source);
    /** Stores a changed rate and rebuilds the DSP state. */
    virtual void setSampleRate(double rate) = 0;
    /** From false to true rebuilds the DSP state (restart) and re-applies the
        parameters (update) first; disabling only clears the flag. */
    virtual void setEnabled(bool on);
    /** The same as setEnabled. */
    virtual void reset(bool on);
    virtual void setTempo(double bpm);
    virtual void setSyncInfo(double nextReadPosition, double a, double b, bool playing);
    virtual void setBarPhase(double phase);
    /** Runs the unit on n samples of the channel, in place (audio thread). In send mode
        add chooses between adding the unit's output and replacing the block by it. */
    virtual void process(double* left, double* right, int n, bool add);
    virtual void setSendMode(bool on);
    virtual void setExtraParameterValue(double value);
    virtual void setSchaffelMode(bool on);
    /** Writer-side housekeeping; nothing by default. */
    virtual void idle();
    virtual void bypass(bool b);
    /** A copy of the plug-in file path (always empty here). */
    virtual juce::String pluginFilePath() const;
    /** The rack-wide master settings; units that use them override (distortion bass
        emphasis, reverb room size and width). Audio thread, before process(). */
    virtual void setRackSettings(bool bassEmphasis, float roomSize, float width);

    /** Writer side: builds the DSP state a rebuild at rate would make, so that the
        audio thread can take it instead of allocating. Null when the unit has nothing
        to prepare (it then builds in place). */
    virtual zem::refptr<PreparedState> prepareState(double rate) const;
    /** Audio side: offers a prepared state for the next rebuild (null withdraws it).
        The caller keeps the state alive while it is offered. */
    void offerPreparedState(PreparedState* state) { m_offered = state; }

    void setParameterKnobValue(int knob, double value);
    void setParameterButtonState(int button, bool state);
    /** New target of the level ramp; the level in use glides toward it. */
    void setSendLevel(double level);
    /** Process even while disabled or bypassed (the output is then mixed at gain 1 in
        insert mode, dropped in send mode or when bypassed). */
    void setProcessWhenDisabled(bool on);
    /** (enabled and not bypassed) or process when disabled. */
    bool hasToProcess() const;
    /** Stores the deck's loop state when it differs from what is stored. */
    void setLoopInfos(bool active, double lengthBars);

    double getSampleRate() const { return m_sampleRate.get(); }
    /** Stores a rate without rebuilding: for the adapters' setSampleRate, and for a
        disabled unit right before an enable, which rebuilds at that rate. */
    void storeSampleRate(double rate) { m_sampleRate = rate; }
    bool isEnabled() const { return m_enabled; }
    bool isBypassed() const { return m_bypassed; }
    bool getSendMode() const { return m_sendMode; }
    double getSendLevel() const { return m_sendLevel; }
    double getCurrentLevel() const { return m_currentLevel; }
    double getKnobValue() const { return m_knobValue; }
    bool getButtonState() const { return m_buttonState; }
    double getExtraParameterValue() const { return m_extraParameterValue; }
    double getWetGain() const { return m_wetGain; }
    bool getLoopActive() const { return m_loopActive; }
    double getLoopLength() const { return m_loopLength; }
    EDeck getDeck() const { return m_deck; }
    int getSlot() const { return m_slot; }
    void setPrefader(bool on) { m_prefader = on; }
    bool getPrefader() const { return m_prefader; }

    /** Reallocates the four shared scratch arrays with n doubles each (not while any
        effect processes). */
    static void setBufferSize(int n);
    /** Frees the shared scratch arrays. */
    static void releaseBuffers();
    /** How many samples the shared scratch arrays hold. */
    static int bufferSize();

protected:
    /** Re-reads the parameters and reconfigures the DSP. */
    virtual void update() = 0;
    /** Replaces the DSP state (taking an offered prepared state when it fits). */
    virtual void restart() = 0;
    /** Processes n samples from the inputs into the outputs; writes every output
        sample. Inputs and outputs are distinct arrays. */
    virtual void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) = 0;
    virtual void paramButtonClicked();
    /** Reports the knob value label. */
    virtual void updateParamValueTip() = 0;

    /** The offered prepared state when it was built for the current rate and is not
        taken yet, claimed for the caller; otherwise null. Withdraws the offer. */
    PreparedState* takeOfferedState();
    /** The listener while it lives, else null. */
    EngineListener* listener() const { return m_listener.get(); }
    void setWetGain(double gain) { m_wetGain = gain; }

    // Label reports, each with this unit's deck and slot; nothing when the slot is −1
    // or the listener is gone. On the audio thread the UTF-8 text is copied into a
    // buffer reserved at construction (longer texts are cut at a character boundary),
    // so reporting allocates nothing there: build labels with EffectLabelText there,
    // not with juce::String arithmetic.
    void setParameterKnobLabel(const char* utf8);
    void setParameterKnobToolTip(const char* utf8);
    void setParameterKnobValueLabel(const char* utf8);
    void setParameterButtonLabel(const char* utf8);
    void setParameterButtonToolTip(const char* utf8);
    void setParameterKnobLabel(const juce::String& text) { setParameterKnobLabel(text.toRawUTF8()); }
    void setParameterKnobToolTip(const juce::String& text) { setParameterKnobToolTip(text.toRawUTF8()); }
    void setParameterKnobValueLabel(const juce::String& text) { setParameterKnobValueLabel(text.toRawUTF8()); }
    void setParameterButtonLabel(const juce::String& text) { setParameterButtonLabel(text.toRawUTF8()); }
    void setParameterButtonToolTip(const juce::String& text) { setParameterButtonToolTip(text.toRawUTF8()); }

    /** Index of the knob or button whose change runs the current update(), else −1. */
    int m_changingKnobIndex = -1;
    int m_changingButtonIndex = -1;

private:
    using Report = void (EngineListener::*)(int, int, const std::string&);
    void _report(Report report, const char* utf8);
    void _processBlock(double* left, double* right, int n, bool add);

    SharedValue<double> m_sampleRate;
    bool m_enabled = false;
    bool m_processWhenDisabled = false;
    bool m_buttonState = false;
    double m_knobValue = 0.0;
    double m_extraParameterValue = 0.0;
    EDeck m_deck;
    int m_slot;
    bool m_bypassed = false;
    bool m_prefader = true;
    double m_wetGain = 1.0;
    bool m_loopActive = false;
    double m_loopLength = -1.0;
    juce::String m_pluginFilePath;
    bool m_sendMode = false;
    double m_sendLevel = 0.0;
    double m_currentLevel = 0.0;
    zem::weakptr<EngineListener> m_listener;
    PreparedState* m_offered = nullptr;
    std::string m_labelBuffer; // reserved once; audio-thread label reports reuse it

    static std::vector<double> sInputs_[2];
    static std::vector<double> sOutputs_[2];
};
