#pragma once
// The beat-cut crossfader: in the middle of the fader the output switches between the sides in time with the beat.
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/crossfader/GlidingValue.h"

/**
    Near the middle of the fader the first side (A, or B when inverted) plays in the
    first part of each beat and the second side in the rest: cut type 0 halves the beat
    (two thirds with shuffle), type 1 gives the first side a quarter (a third with
    shuffle), type 2 halves each half beat (each third with shuffle). Toward either end
    the side's own gain takes over and the cut fades away. The switch comes a fiftieth
    of a beat early, so that it lands with the beat's attack.
*/
class Crossfader_Algorithm_BeatCut : public Crossfader::Algorithm
{
public:
    /** cutType 0, 1 or 2 (any other value cuts as type 0). */
    explicit Crossfader_Algorithm_BeatCut(int cutType);

    void init(double sampleRate, int blockSize) override;
    void setCrossfade(double levelA, double levelB, bool immediate) override;
    void setCrossfaderAlgorithmInverted(bool inverted) override { m_requestedInverted = inverted; }
    void process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                 double beatStep, bool shuffle) override;

private:
    int m_cutType;
    GlidingValue m_firstGain;
    GlidingValue m_secondGain;
    double m_cutShare = 0.0;
    double m_threshold = 0.0;
    double m_firstGate = 0.0;
    double m_secondGate = 0.0;
    double m_k = 0.0;
    bool m_inverted = false;
    bool m_requestedInverted = false;
};
