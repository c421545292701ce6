#pragma once
// The band-ducking crossfader: one side gives way only in the bands where the other has energy.
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/crossfader/GlidingValue.h"
#include "engine/mixer/crossfader/TwoPoleCell.h"

/**
    Splits both sides into seven octave bands (about 16 Hz to 1 kHz) and a top band.
    Side A (the ducked side; side B when inverted) keeps, band by band, only what it has
    beyond the level of side B (the key). At the ends of the fader each side plays dry.
*/
class Crossfader_Algorithm_MultiDuck : public Crossfader::Algorithm
{
public:
    Crossfader_Algorithm_MultiDuck() = default;

    void init(double sampleRate, int blockSize) override;
    void setCrossfade(double levelA, double levelB, bool immediate) override;
    void setCrossfaderAlgorithmInverted(bool inverted) override { m_requestedInverted = inverted; }
    void process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                 double beatStep, bool shuffle) override;

private:
    static constexpr int kBands = 8;

    struct Band
    {
        double coefficient = 0.0;
        TwoPoleCell keyCells[2];
        TwoPoleCell duckedCells[2][2];
        double keyEnvelope = 0.0;
        double duckedEnvelope = 0.0;
    };

    double m_k = 0.0;
    Band m_bands[kBands];
    GlidingValue m_dryGain;
    GlidingValue m_keyGain;
    GlidingValue m_bandGain;
    bool m_inverted = false;
    bool m_requestedInverted = false;
};
