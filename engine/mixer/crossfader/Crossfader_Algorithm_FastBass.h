#pragma once
// The fast bass swap: the highs follow a gentle law, the bass of the two sides swaps in a narrow window at the centre.
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/crossfader/GlidingValue.h"
#include "engine/mixer/crossfader/TwoPoleCell.h"

/**
    Splits each side at about 320 Hz. A side's highs rise to full over the first half of
    its level; its bass goes from silent to full while the level runs from 0.475 to
    0.525, so the two basslines never play together for long. Ignores inversion.
*/
class Crossfader_Algorithm_FastBass : public Crossfader::Algorithm
{
public:
    Crossfader_Algorithm_FastBass() = default;

    void init(double sampleRate, int blockSize) override;
    void setCrossfade(double levelA, double levelB, bool immediate) override;
    void setCrossfaderAlgorithmInverted(bool) override {}
    void process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                 double beatStep, bool shuffle) override;

private:
    double m_k = 0.0;
    double m_crossover = 0.0;
    GlidingValue m_lowA;
    GlidingValue m_highA;
    GlidingValue m_lowB;
    GlidingValue m_highB;
    TwoPoleCell m_cellsA[2];
    TwoPoleCell m_cellsB[2];
};
