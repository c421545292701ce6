#pragma once
// The strobe effect unit: a rhythmic gate locked to the deck's bar.
#include "engine/effects/DualMonoEffect.h"
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/TSEStrobe.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>

/**
    Switches the sound on and off in equal halves of a cycle whose length the knob
    ("Rate") sets as a note value, a quarter note down to a 128th (triplets with the
    device's shuffle mode); the button ("Invert") swaps the open and the closed halves.
    The gate takes the deck's bar phase every block, except while the deck loops a
    stretch shorter than one gate cycle.

    The two gate blocks live as long as the unit: enabling only resynchronises them, and
    a new sample rate is taken by the blocks in place. The shuffle mode and the
    additional-gain constant may change on any thread; the audio thread applies them.
*/
class Strobe : public DualMonoEffect<TSEStrobe>, public Property::Observer
{
public:
    Strobe(EDeck deck, int slot, double sampleRate, EngineListener* listener, bool shuffle);
    ~Strobe() override;

    /** Re-rates both blocks in place and resynchronises at the next bar phase. */
    void setSampleRate(double rate) override;
    /** Nothing to build: the blocks take a new rate in place. */
    zem::refptr<PreparedState> prepareState(double rate) const override;
    void setTempo(double bpm) override;
    void setBarPhase(double phase) override;
    /** Any thread; takes effect on the audio thread at the next block or bar phase. */
    void setSchaffelMode(bool on) override;
    void stateChanged(Property* property) override;

    /** The straight note value the knob selects (4 to 128). */
    int getNoteValue() const { return m_noteValue; }
    /** The value text, without the "Rate: " prefix. */
    const char* getValueText() const { return m_valueText.text(); }
    TSEStrobe* leftStrobe() const { return leftImp(); }
    TSEStrobe* rightStrobe() const { return rightImp(); }

protected:
    void update() override;
    /** Keeps the blocks (re-rated in place when the unit's rate changed); the next bar
        phase is taken even inside a short loop. */
    void restart() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void updateParamValueTip() override;

private:
    void _applyPending();

    zem::refptr<Property> m_gainProperty;
    std::atomic<bool> m_shuffle;
    std::atomic<bool> m_updatePending {false};
    std::atomic<double> m_pendingWetGain {1.0};
    std::atomic<bool> m_wetGainPending {false};
    EffectLabelText m_valueText;
    int m_noteValue = 4;
    bool m_resync = false;
};
