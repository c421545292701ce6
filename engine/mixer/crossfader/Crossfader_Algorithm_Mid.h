#pragma once
// The mid-band crossfader: one side keeps a band that narrows toward the mids, the other plays without it.
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/crossfader/GlidingValue.h"
#include "engine/mixer/crossfader/TwoPoleCell.h"

/**
    Side A (side B when inverted) is band-passed: as its level falls the band closes in
    on the mids from both edges. The other side is played with that kind of band notched
    out, narrowing as its level rises. Near the ends the dry signals take over.
*/
class Crossfader_Algorithm_Mid : public Crossfader::Algorithm
{
public:
    Crossfader_Algorithm_Mid() = default;

    void init(double sampleRate, int blockSize) override;
    void setCrossfade(double levelA, double levelB, bool immediate) override;
    void setCrossfaderAlgorithmInverted(bool inverted) override { m_requestedInverted = inverted; }
    void process(const double* const* a, const double* const* b, double* const* out, int n, double beatPhase,
                 double beatStep, bool shuffle) override;

private:
    /** One side: band edges, gains and two cells per channel. */
    struct Side
    {
        GlidingValue lowEdge;
        GlidingValue highEdge;
        GlidingValue filteredGain;
        GlidingValue dryGain;
        TwoPoleCell cells[2][2];

        void step(double k);
        void settle();
    };

    void _setSide(Side& side, double w, double level, bool immediate);

    double m_maxCoefficient = 0.0;
    double m_middleCoefficient = 0.0;
    double m_k = 0.0;
    bool m_inverted = false;
    bool m_requestedInverted = false;
    Side m_band;
    Side m_notch;
};
