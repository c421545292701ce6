#pragma once
// The standard crossfader law: one gain per side, shaped by the curve.
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/crossfader/GlidingValue.h"

/**
    Plays each side at a gain derived from its level: min(1, slope × level), blended
    toward √level by the root mix. Slope 2 with root mix 1 is the constant-power law;
    slope 2 with root mix 0 a linear law reaching full level in the middle; steeper
    slopes are cuts. Ignores inversion.
*/
class Crossfader_Algorithm_Standard : public Crossfader::Algorithm
{
public:
    Crossfader_Algorithm_Standard() = default;

    void init(double sampleRate, int blockSize) override;
    void setCrossfade(double levelA, double levelB, bool immediate) override;
    void setCrossfaderAlgorithmInverted(bool) override {}
    void process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                 double beatStep, bool shuffle) override;

    /** Sets the law's shape and glides to it at the stored levels. */
    void setShape(double slope, double rootMix);

private:
    double _gainFor(double level) const;

    double m_slope = 2.0;
    double m_rootMix = 0.0;
    double m_levelA = 0.5;
    double m_levelB = 0.5;
    double m_k = 0.0;
    GlidingValue m_gainA {1.0, 1.0};
    GlidingValue m_gainB {1.0, 1.0};
};
