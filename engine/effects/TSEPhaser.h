#pragma once
// The phaser effects' DSP block: six all-pass sections per channel with a low-passed
// feedback path, swept by the knob or a triangle LFO.
#include "engine/effects/TSESinLFO.h"
#include "foundation/base/refcounted.h"

class EngineListener;

/**
    Per channel, a chain of six first-order all-pass sections whose break frequency
    follows the knob (20 Hz to 20 kHz) or, with the LFO on, a triangle sweep from
    159 Hz to 10 kHz and back whose period the knob sets (16.2 s down to 0.2 s). The
    chain's output is fed back through five one-pole low-pass sections (by the
    resonance, at most 0.75) and mixed half and half with its input; each channel's
    input takes a little of the other channel and of its own previous output.

    The block allocates only when built (its sine LFO's tables). A block built for an
    unusable rate (0, negative, not finite) passes its input through unchanged.
*/
class TSEPhaser : public zem::refcounted
{
public:
    static constexpr int AllPassSections = 6;
    static constexpr int LowPassSections = 5;

    /** Silent memories, both frequencies at 100 Hz. The listener is not kept. */
    TSEPhaser(double sampleRate, EngineListener* listener);
    ~TSEPhaser() override;

    /** Stores knob (0 to 1), LFO switch, sweep, depth and resonance, and sets the
        sine LFO's rate and stereo offset. */
    void setParametre(double knob, bool lfo, double sweep, double depth, double resonance, double lfoRate,
                      double stereoDepth);
    /** Processes a stereo block. */
    void Traitement(const double* inL, const double* inR, double* outL, double* outR, int n);
    /** One sample of the left filter at frequency (Hz). */
    double Filtrage6_L(double frequency, double x);
    /** One sample of the right filter at frequency (Hz). */
    double Filtrage6_R(double frequency, double x);
    /** The target frequency of the last processed sample (Hz). */
    double getPhaseRate() const { return m_targetFrequency; }
    /** (1 − knob)² × 16 + 0.2 seconds. */
    double getLFOPeriod() const;
    /** Moves the target frequency on by one sample (the first step of Traitement). */
    void phasePositionStep();

    double getSampleRate() const { return m_sampleRate; }
    double getSmoothedFrequency() const { return m_smoothedFrequency; }
    double getResonance() const { return m_resonance; }
    double getSweep() const { return m_sweep; }
    double getDepth() const { return m_depth; }
    const TSESinLFO& sineLFO() const { return m_sineLFO; }

private:
    /** One channel's filter memories. */
    struct Memory
    {
        double allPassInput[AllPassSections];
        double allPassOutput[AllPassSections];
        double lowPassInput[LowPassSections];
        double lowPassOutput[LowPassSections];
    };
    double _filter(Memory& memory, double frequency, double x);

    double m_knob = 0.0;
    bool m_lfoOn = false;
    double m_lfoPhase = 0.0;
    double m_sampleRate;
    double m_twoPiOverRate;
    double m_rateOverPi;
    TSESinLFO m_sineLFO;
    double m_sweep = 0.5;
    double m_depth = 0.5;
    double m_targetFrequency = 100.0;
    double m_smoothedFrequency = 100.0;
    double m_feedback = 0.0;
    double m_resonance = 0.0;
    Memory m_left {};
    Memory m_right {};
    double m_previousLeft = 0.0;
    double m_previousRight = 0.0;
};
