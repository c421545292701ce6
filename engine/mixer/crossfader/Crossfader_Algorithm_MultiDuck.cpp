/*
 * Ducks one input band by band against the envelope of the other and mixes in both dry signals.
 * process() peels the bands off from the lowest upward, follows the level of key and ducked side
 * in each, and scales the ducked band by the part of its level that exceeds the key. init()
 * prepares bands and rates but sets no gains; those come from setCrossfade().
 */
#include "engine/mixer/crossfader/Crossfader_Algorithm_MultiDuck.h"

#include <algorithm>
#include <cmath>

void Crossfader_Algorithm_MultiDuck::init(double sampleRate, int)
{
    m_inverted = m_requestedInverted = false;
    for (int j = 0; j < kBands; ++j) {
        // Assigning a new Band drops filter history and envelopes along with the coefficient, so
        // the coefficient has to be set after it.
        m_bands[j] = Band();
        m_bands[j].coefficient = (100.0 / sampleRate) * std::pow(2.0, j);
    }
    m_k = 50.0 / sampleRate;
}

void Crossfader_Algorithm_MultiDuck::setCrossfade(double levelA, double levelB, bool immediate)
{
    m_inverted = m_requestedInverted;
    const double d = m_inverted ? levelB : levelA;
    const double c = m_inverted ? levelA : levelB;
    // With both levels at 0.5 the dry gain is 0 and the key and band gains are 1. At d = 0.75 and
    // c = 0.25 all three are 0.5.
    m_dryGain.set(d > 0.5 ? 2.0 * d - 1.0 : 0.0, immediate);
    m_keyGain.set(c > 0.5 ? 1.0 : 2.0 * c, immediate);
    m_bandGain.set(c > 0.5 ? 2.0 - 2.0 * c : 2.0 * c, immediate);
}

void Crossfader_Algorithm_MultiDuck::process(const double* const* a, const double* const* b, double* const* out, int n,
                                             double, double, bool)
{
    const double* const* ducked = m_inverted ? b : a;
    const double* const* key = m_inverted ? a : b;
    const double k = m_k;
    for (int i = 0; i < n; ++i) {
        m_dryGain.step(k);
        m_keyGain.step(k);
        m_bandGain.step(k);

        double kr = (key[0][i] + key[1][i]) * 0.5;
        double left = ducked[0][i];
        double right = ducked[1][i];
        double sumLeft = 0.0;
        double sumRight = 0.0;
        // Each pass filters only what the lower bands have left, because the band is subtracted at
        // the end. The bands and the final remainder therefore add up to the input again when
        // every gain is 1.
        for (int j = 0; j < kBands - 1; ++j) {
            Band& band = m_bands[j];
            const double c = band.coefficient;
            const double bk = band.keyCells[1].lowPass(band.keyCells[0].lowPass(kr, c), c);
            const double bl = band.duckedCells[0][1].lowPass(band.duckedCells[0][0].lowPass(left, c), c);
            const double br = band.duckedCells[1][1].lowPass(band.duckedCells[1][0].lowPass(right, c), c);
            band.keyEnvelope += (std::fabs(bk) - band.keyEnvelope) * k;
            band.duckedEnvelope += (std::fabs((bl + br) * 0.5) - band.duckedEnvelope) * k;
            // Envelopes of 0.4 for the ducked side and 0.1 for the key give a gain of 0.75; a key
            // at or above the ducked level gives 0. The test keeps silence from dividing by zero.
            const double gain = band.duckedEnvelope != 0.0
                ? std::max(0.0, band.duckedEnvelope - band.keyEnvelope) / band.duckedEnvelope
                : 0.0;
            sumLeft += gain * bl;
            sumRight += gain * br;
            kr -= bk;
            left -= bl;
            right -= br;
        }
        Band& top = m_bands[kBands - 1];
        top.keyEnvelope += (std::fabs(kr) - top.keyEnvelope) * k;
        // The top band is lowered by the key's level alone, not by a ratio: a key envelope of 0.3
        // gives 0.7 however loud the ducked side is.
        const double topGain = std::max(0.0, 1.0 - top.keyEnvelope);

        const double bandGain = m_bandGain.value;
        out[0][i] =
            m_dryGain.value * ducked[0][i] + m_keyGain.value * key[0][i] + bandGain * (sumLeft + left * topGain);
        out[1][i] =
            m_dryGain.value * ducked[1][i] + m_keyGain.value * key[1][i] + bandGain * (sumRight + right * topGain);
    }
    for (Band& band : m_bands) {
        for (TwoPoleCell& cell : band.keyCells)
            cell.recover();
        for (auto& channel : band.duckedCells)
            for (TwoPoleCell& cell : channel)
                cell.recover();
        // An envelope is updated from its own last value, so a NaN or infinity would stay in it
        // for good. The sum is not finite if either one is not.
        if (!std::isfinite(band.keyEnvelope + band.duckedEnvelope))
            band.keyEnvelope = band.duckedEnvelope = 0.0;
    }
    m_dryGain.settle(kGlideSnapDouble);
    m_keyGain.settle(kGlideSnapDouble);
    m_bandGain.settle(kGlideSnapDouble);
}
