/*
 * Shapes one input by the band levels of the other and mixes the result with both dry signals.
 * process() splits a mono sum of the modulator and both carrier channels into bands from the
 * lowest upward, follows the envelopes, and scales each carrier band by how the two compare.
 * setCrossfade() picks the roles and the three gains, while init() resets bands and limits and
 * leaves the gains alone.
 */
#include "engine/mixer/crossfader/Crossfader_Algorithm_Vocoder.h"

#include <algorithm>
#include <cmath>

Crossfader_Algorithm_Vocoder::Crossfader_Algorithm_Vocoder(bool fourPoleBands)
    : m_fourPoleBands(fourPoleBands)
{
}

void Crossfader_Algorithm_Vocoder::init(double sampleRate, int)
{
    m_inverted = m_requestedInverted = false;
    for (int j = 0; j < kBands; ++j) {
        // The new Band also clears filters and envelopes; its coefficient is 0 until the next line
        // doubles the base rate j times.
        m_bands[j] = Band();
        m_bands[j].coefficient = (100.0 / sampleRate) * std::pow(2.0, j);
        m_limits[j] = 1.0;
    }
    m_k = 50.0 / sampleRate;
}

void Crossfader_Algorithm_Vocoder::setCrossfade(double levelA, double levelB, bool immediate)
{
    m_inverted = m_requestedInverted;
    const double m = m_inverted ? levelB : levelA;
    const double c = m_inverted ? levelA : levelB;
    // The modulator's dry gain follows its level directly. With both levels at 0.5 it is 0.5, the
    // carrier's dry gain is 0 and the vocoded gain is 1; at c = 0.75 the last two are both 0.5.
    m_modulatorDryGain.set(m, immediate);
    m_carrierDryGain.set(c > 0.5 ? 2.0 * c - 1.0 : 0.0, immediate);
    m_vocodedGain.set(c > 0.5 ? 2.0 - 2.0 * c : 2.0 * c, immediate);
}

double Crossfader_Algorithm_Vocoder::_bandPass(TwoPoleCell* cells, double x, double c) const
{
    // This is a plain low-pass; it yields a band because process() feeds it a signal from which
    // the lower bands are already subtracted. With one cell per band the second cell stays unused.
    const double y = cells[0].lowPass(x, c);
    return m_fourPoleBands ? cells[1].lowPass(y, c) : y;
}

void Crossfader_Algorithm_Vocoder::process(const double* const* a, const double* const* b, double* const* out, int n,
                                           double, double, bool)
{
    const double* const* modulator = m_inverted ? b : a;
    const double* const* carrier = m_inverted ? a : b;
    const double k = m_k;
    for (int i = 0; i < n; ++i) {
        m_modulatorDryGain.step(k);
        m_carrierDryGain.step(k);
        m_vocodedGain.step(k);
        // Read after the step, so the band gains and the output below use the same value for this
        // sample.
        const double modulatorDry = m_modulatorDryGain.value;

        double m = (modulator[0][i] + modulator[1][i]) * 0.5;
        double left = carrier[0][i];
        double right = carrier[1][i];
        double sumLeft = 0.0;
        double sumRight = 0.0;
        for (int j = 0; j < kBands - 1; ++j) {
            Band& band = m_bands[j];
            const double bm = _bandPass(band.modulatorCells, m, band.coefficient);
            const double bl = _bandPass(band.carrierCells[0], left, band.coefficient);
            const double br = _bandPass(band.carrierCells[1], right, band.coefficient);
            band.modulatorEnvelope += (std::fabs(bm) - band.modulatorEnvelope) * k;
            band.carrierEnvelope += (std::fabs((bl + br) * 0.5) - band.carrierEnvelope) * k;
            double gain = 0.0;
            // The gain is the envelope ratio less the modulator's dry gain, held between 0 and the
            // band's limit. Envelopes of 0.3 and 0.4 with a dry gain of 0.5 give (0.3 - 0.2) / 0.4
            // = 0.25. A silent carrier keeps the gain at 0 and avoids the division.
            if (band.carrierEnvelope != 0.0)
                gain = std::min(m_limits[j],
                                std::max(0.0, band.modulatorEnvelope - modulatorDry * band.carrierEnvelope)
                                    / band.carrierEnvelope);
            sumLeft += gain * bl;
            sumRight += gain * br;
            // What remains goes on to the next band, and after the loop it is the top band, which
            // needs no filter of its own.
            m -= bm;
            left -= bl;
            right -= br;
        }
        Band& top = m_bands[kBands - 1];
        top.modulatorEnvelope += (std::fabs(m) - top.modulatorEnvelope) * k;
        top.carrierEnvelope += (std::fabs((left + right) * 0.5) - top.carrierEnvelope) * k;
        // Here the plain ratio is used, without taking off the modulator's dry gain: envelopes of
        // 0.2 and 0.4 give 0.5, and the cap at 1 keeps the carrier from being boosted.
        const double topGain =
            top.carrierEnvelope != 0.0 ? std::min(1.0, top.modulatorEnvelope / top.carrierEnvelope) : 0.0;

        const double vocoded = m_vocodedGain.value;
        const double carrierDry = m_carrierDryGain.value;
        out[0][i] = modulatorDry * modulator[0][i] + carrierDry * carrier[0][i] + vocoded * (sumLeft + left * topGain);
        out[1][i] =
            modulatorDry * modulator[1][i] + carrierDry * carrier[1][i] + vocoded * (sumRight + right * topGain);
    }
    for (Band& band : m_bands) {
        for (TwoPoleCell& cell : band.modulatorCells)
            cell.recover();
        for (auto& channel : band.carrierCells)
            for (TwoPoleCell& cell : channel)
                cell.recover();
        // Once an envelope is NaN or infinite its own update cannot bring it back, so both restart
        // from 0. Checking once per block keeps this out of the sample loop.
        if (!std::isfinite(band.modulatorEnvelope + band.carrierEnvelope))
            band.modulatorEnvelope = band.carrierEnvelope = 0.0;
    }
    m_modulatorDryGain.settle(kGlideSnapDouble);
    m_carrierDryGain.settle(kGlideSnapDouble);
    m_vocodedGain.settle(kGlideSnapDouble);
}
