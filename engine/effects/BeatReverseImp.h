#pragma once
// The DSP block of the beat-reverse effect: the last beat of the deck, played backwards.
#include "foundation/base/refcounted.h"

#include <cstdint>
#include <vector>

class EngineListener;

/**
    Keeps the last four seconds of the deck in a single-precision ring and, once a beat
    plus the align time has been heard, plays on every beat of the deck the beat before
    it backwards, align beats further back. A one-pole high-pass thins the reversed
    sound (a high corner with the button, else only the offset is removed). The wet part
    glides towards the send level and falls back to the dry sound while the deck's bar
    phase stands still.

    Built on a writer thread (the only allocation); everything else on the audio thread.
*/
class BeatReverseImp : public zem::refcounted
{
public:
    enum State
    {
        Idle = 0,
        CountingDown = 1,
        Reversing = 2
    };

    /** The listener is not kept. */
    BeatReverseImp(double sampleRate, EngineListener* listener);

    /** Sets the beat step from a positive tempo; otherwise nothing changes. */
    void setTempo(double bpm);
    /** Follows the deck's bar phase (see the class comment). */
    void setBarPhase(double phase);
    /** How far back, in beats (0 to 1), the reversed beat ends. */
    void setAlign(double beats) { m_align = beats; }
    /** The high-pass corner: high (button pressed) or only the offset. */
    void setHighPass(bool high);
    /** Processes n frames; level is the unit's send level. The flag is not used. */
    void Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double level, bool flag);

    State getState() const { return m_state; }
    double getBeatStep() const { return m_beatStep; }
    double getCountdown() const { return m_countdown; }
    double getCoefficient() const { return m_coefficient; }
    double getWetLevel() const { return m_wetLevel; }
    bool isFrozen() const { return m_frozen; }
    int getRingLength() const { return m_ringLength; }
    int getWriteIndex() const { return m_writeIndex; }
    int getReadHead() const { return m_readHead; }

private:
    double m_beatPhase = 0.0;
    double m_lastBarPhase = -1.0;
    double m_beatStep;
    double m_frameFactor;
    bool m_frozen = false;
    State m_state = Idle;
    double m_countdown = 0.0;
    double m_align = 0.0;
    std::vector<float> m_ring[2];
    std::int32_t m_writeIndex = 0;
    std::int32_t m_readHead = 0;
    std::int32_t m_previousReadHead = 0;
    std::int32_t m_ringLength;
    double m_wetLevel = 0.0;
    double m_headCrossfade = 0.0;
    double m_lowpass[2] = {0.0, 0.0};
    double m_baseCoefficient;
    double m_coefficient;
};
