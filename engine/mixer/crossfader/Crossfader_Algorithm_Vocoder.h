#pragma once
// The vocoder crossfader: the spectral envelope of one side shapes the other.
#include "engine/mixer/Crossfader.h"
#include "engine/mixer/crossfader/GlidingValue.h"
#include "engine/mixer/crossfader/TwoPoleCell.h"

/**
    Splits both sides into seven octave bands (about 16 Hz to 1 kHz) and a top band.
    Side A (the modulator; side B when inverted) sets, band by band, how much of the
    other side (the carrier) is heard. In the middle of the fader only the vocoded
    carrier and the modulator play; toward the carrier's end its dry signal takes over.
*/
class Crossfader_Algorithm_Vocoder : public Crossfader::Algorithm
{
public:
    /** fourPoleBands: two cascaded cells per band (sharper bands) instead of one. */
    explicit Crossfader_Algorithm_Vocoder(bool fourPoleBands);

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
        TwoPoleCell modulatorCells[2];
        TwoPoleCell carrierCells[2][2];
        double modulatorEnvelope = 0.0;
        double carrierEnvelope = 0.0;
    };

    double _bandPass(TwoPoleCell* cells, double x, double c) const;

    bool m_fourPoleBands;
    double m_k = 0.0;
    bool m_requestedInverted = false;
    bool m_inverted = false;
    double m_limits[kBands] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    Band m_bands[kBands];
    GlidingValue m_modulatorDryGain;
    GlidingValue m_carrierDryGain;
    GlidingValue m_vocodedGain;
};
