#pragma once
// The mid/side crossfader: each side enters through its stereo difference first and its centre last.
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/crossfader/GlidingValue.h"

/**
    Each side's stereo difference (side) rises with the first half of its level, its
    centre (mid) only in a narrow window around the middle; at full level both make
    the side unchanged. Inversion swaps the sides together with their levels, which
    leaves the sound as it is.
*/
class Crossfader_Algorithm_Halo : public Crossfader::Algorithm
{
public:
    Crossfader_Algorithm_Halo() = default;

    void init(double sampleRate, int blockSize) override;
    void setCrossfade(double levelA, double levelB, bool immediate) override;
    void setCrossfaderAlgorithmInverted(bool inverted) override { m_requestedInverted = inverted; }
    void process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                 double beatStep, bool shuffle) override;

private:
    double m_k = 0.0;
    GlidingValue m_midA;
    GlidingValue m_sideA;
    GlidingValue m_midB;
    GlidingValue m_sideB;
    bool m_inverted = false;
    bool m_requestedInverted = false;
};
