#pragma once
// The filter-sweep crossfader: one side leaves through a rising high-pass, the other enters through an opening low-pass.
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/crossfader/GlidingValue.h"
#include "engine/mixer/crossfader/TwoPoleCell.h"

/**
    Side A (side B when inverted) loses its low end as its level falls, through a
    two-pole high-pass whose corner rises until the side is silent; the other side
    enters through a four-pole low-pass that opens as its level rises. Near the ends of
    the fader the dry signals take over, so both ends are clean.
*/
class Crossfader_Algorithm_HighLow : public Crossfader::Algorithm
{
public:
    Crossfader_Algorithm_HighLow() = default;

    void init(double sampleRate, int blockSize) override;
    void setCrossfade(double levelA, double levelB, bool immediate) override;
    void setCrossfaderAlgorithmInverted(bool inverted) override { m_requestedInverted = inverted; }
    void process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                 double beatStep, bool shuffle) override;

private:
    double m_maxCoefficient = 0.0;
    double m_k = 0.0;
    bool m_inverted = false;
    bool m_requestedInverted = false;
    GlidingValue m_highPassCoefficient;
    TwoPoleCell m_highPassCells[2];
    GlidingValue m_lowPassCoefficient;
    TwoPoleCell m_lowPassCells[2][2];
    GlidingValue m_highPassGain;
    GlidingValue m_lowPassGain;
    GlidingValue m_highPassDryGain;
    GlidingValue m_lowPassDryGain;
};
