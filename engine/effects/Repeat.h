#pragma once
// The repeat effect unit: a beat-synchronised loop of the deck's own recent sound.
#include "engine/core/SharedValue.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectLabelText.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>
#include <cstdint>
#include <vector>

/**
    While enabled, plays a loop that starts at the last point of a note grid (by default
    the last sixteenth note) and whose length the knob ("Size") sets in musical
    divisions, from two bars down to a small fraction of a beat; every wrap is
    crossfaded over 1 ms. Enabling starts a repeat, disabling fades back to the live
    sound, and the button ("Capture") starts a new loop from the last grid point.
    Recording goes on while the loop plays, so a longer loop reaches the audio after the
    capture point; once the longest loop has been recorded, the loop follows the deck's
    tempo by playing faster or slower.

    The unit processes while disabled, so that its one-second pre-buffer always holds the
    audio since the last grid point. Its buffers are allocated for a sample rate (built
    off the audio thread when the rack prepares them); the audio thread only tries the
    unit's lock and passes the block through when a re-rate holds it. The shuffle mode
    and the constants may change on any thread; the audio thread applies them.
*/
class Repeat : public Effect, public Property::Observer
{
public:
    enum State
    {
        Inactive = 1,
        Starting = 2,
        Repeating = 3,
        Resuming = 4
    };

    Repeat(EDeck deck, int slot, double sampleRate, EngineListener* listener, bool shuffle);
    ~Repeat() override;

    /** A new rate reallocates the buffers (taking prepared ones when offered) and clears
        the loop; the rate the buffers were made for changes nothing. */
    void setSampleRate(double rate) override;
    /** Buffers for rate, built on the writer side; null when those in use fit. */
    zem::refptr<PreparedState> prepareState(double rate) const override;
    void setEnabled(bool on) override;
    void setTempo(double bpm) override;
    void setBarPhase(double phase) override;
    /** Any thread; applied on the audio thread before the next block. */
    void setSchaffelMode(bool on) override;
    void stateChanged(Property* property) override;

    State getState() const { return m_state; }
    /** Loop frames advanced per output frame. */
    double getPlayRate() const { return m_playRate; }
    /** The tempo the loop was recorded at; −1 when none. */
    double getCapturedTempo() const { return m_capturedTempo; }
    double getLoopLength() const { return m_loopLength; }
    double getMaximumLoopLength() const { return m_maximumLoopLength; }
    std::int32_t getLoopCapacity() const { return m_loopCapacity; }
    std::int32_t getPreBufferCapacity() const { return m_preBufferCapacity; }
    double getWritePosition() const { return m_writePosition; }
    /** The value text, as the knob value label shows it. */
    const char* getValueText() const { return m_valueText.text(); }

protected:
    void update() override;
    /** Nothing, unless the rate was stored without re-rating: then the buffers follow. */
    void restart() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    /** The four arrays, counted so that the audio thread never frees them. */
    struct Buffers : PreparedState
    {
        Buffers(double rate, double maximumLoopSize);
        std::int32_t loopCapacity;
        std::int32_t preBufferCapacity;
        std::vector<double> loop[2];
        std::vector<double> preBuffer[2];
    };

    void _rerate(double rate);
    bool _tryLock();
    void _lock();
    void _unlock();
    void _capture();
    void _computeLoopLengths(double referenceTempo);
    void _applyPending();
    void _loopEngine(const double* inL, const double* inR, double* outL, double* outR, int n);

    zem::refptr<Property> m_gainProperty;
    zem::refptr<Property> m_maxSizeProperty;
    zem::refptr<Property> m_minSizeProperty;
    zem::refptr<Property> m_startSyncProperty;

    double m_tempo = 100.0;
    double m_capturedTempo = -1.0;
    double m_playRate = 1.0;
    State m_state = Inactive;
    std::int32_t m_loopCapacity = 1;
    zem::refptr<Buffers> m_buffers;
    double m_writePosition = 0.0;
    double m_readPosition = 0.0;
    double m_loopPosition = 0.0;
    std::int32_t m_preBufferCapacity = 1;
    std::int32_t m_preBufferWriteIndex = 0;
    double m_loopLength = 1.0;
    double m_maximumLoopLength = 1.0;
    double m_wrapFadeLength = 1.0;
    bool m_wrapFadeActive = false;
    double m_wrapFadeTarget = 0.0;
    double m_wrapFadeCounter = 0.0;
    double m_fadeCounter = 0.0;
    double m_fadeLength = 1.0;
    double m_syncPhase = 0.0;
    double m_syncStep = 0.0;
    SharedValue<double> m_maximumLoopSize {2.0};
    SharedValue<double> m_minimumLoopSize {256.0};
    SharedValue<double> m_loopStartSync {16.0};
    EffectLabelText m_valueText;
    std::atomic<bool> m_shuffle;
    double m_barPhase = 0.0;
    double m_noteFraction = 0.125;
    bool m_enabledMemory = false;
    SharedValue<double> m_allocatedRate {0.0};
    std::atomic<std::int32_t> m_lock {0};

    std::atomic<bool> m_updatePending {false};
    std::atomic<double> m_pendingWetGain {1.0};
    std::atomic<bool> m_wetGainPending {false};
};
