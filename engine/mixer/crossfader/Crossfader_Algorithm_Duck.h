#pragma once
// The ducking crossfader: the entering side gives way to the level of the other.
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/crossfader/GlidingValue.h"

/**
    Side A (the key; side B when inverted) pushes side B down by the envelope of its
    low end: the louder the key's bass, the quieter the other side. Each side's own
    gain rises to full at the middle of the fader; with the key's level at 0 nothing
    is ducked.
*/
class Crossfader_Algorithm_Duck : public Crossfader::Algorithm
{
public:
    Crossfader_Algorithm_Duck() = default;

    void init(double sampleRate, int blockSize) override;
    void setCrossfade(double levelA, double levelB, bool immediate) override;
    void setCrossfaderAlgorithmInverted(bool inverted) override { m_requestedInverted = inverted; }
    void process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                 double beatStep, bool shuffle) override;

private:
    GlidingValue m_keyGain;
    GlidingValue m_duckedGain;
    double m_k = 0.0;
    double m_lowPass = 0.0;
    double m_lowPassCoefficient = 0.0;
    double m_envelope = 0.0;
    double m_attack = 0.0;
    double m_release = 0.0;
    bool m_inverted = false;
    bool m_requestedInverted = false;
};
