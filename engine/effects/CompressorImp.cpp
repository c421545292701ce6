/*
 * Amplifies both channels by a gliding drive, follows their joint peak with an envelope and scales
 * both by one gain, which keeps the stereo balance.
 */
#include "engine/effects/CompressorImp.h"

#include <algorithm>
#include <cmath>

CompressorImp::CompressorImp(double sampleRate, EngineListener*)
    : m_samplePeriod(sampleRate > 0.0 && std::isfinite(sampleRate) ? 1.0 / sampleRate : 0.0)
{
}

void CompressorImp::setCoefficients(double attack, double release)
{
    m_attack = attack;
    m_release = release;
}

void CompressorImp::Traitement(const double* inL, const double* inR, double* outL, double* outR, int n,
                               double sendLevel)
{
    const double target = 7.0 * sendLevel * sendLevel + 1.0;
    for (int i = 0; i < n; ++i) {
        m_driveGain += (target - m_driveGain) * 0.01;
        const double l = inL[i] * m_driveGain;
        const double r = inR[i] * m_driveGain;
        // The floor of 0.5 keeps the envelope from decaying to 0 in silence.
        const double peak = std::max(std::max(std::fabs(l), std::fabs(r)), 0.5);
        m_envelope += (peak - m_envelope) * (peak > m_envelope ? m_attack : m_release);
        // Both branches give 1/3 at 1.5, so the gain has no step there; a steady envelope of 2
        // gives 0.25.
        const double h = m_envelope < 1.5 ? m_envelope * (-0.07407407407407407) * m_envelope + 0.5 : 0.5 / m_envelope;
        outL[i] = l * h;
        outR[i] = r * h;
    }
}
