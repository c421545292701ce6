/*
 * Lowers one side while the low end of the other is loud. The key side's channels are summed,
 * low-passed and followed by an envelope, whose level times the key gain sets how far the other
 * side is turned down. init() ends with an immediate setCrossfade(), which also clears the
 * follower.
 */
#include "engine/mixer/crossfader/Crossfader_Algorithm_Duck.h"
#include "engine/mixer/crossfader/CrossfaderConstants.h"

#include <algorithm>
#include <cmath>

namespace {

// From a level of 0.5 upward the side is at full gain; 0.25 gives 0.5.
double sideGain(double level)
{
    return level <= 0.5 ? 2.0 * level : 1.0;
}

} // namespace

void Crossfader_Algorithm_Duck::init(double sampleRate, int)
{
    m_inverted = m_requestedInverted = false;
    m_k = 100.0 / sampleRate;
    m_lowPassCoefficient = 500.0 / sampleRate;
    m_attack = 1000.0 / sampleRate;
    m_release = 30.0 / sampleRate;
    setCrossfade(1.0, 0.0, true);
}

void Crossfader_Algorithm_Duck::setCrossfade(double levelA, double levelB, bool immediate)
{
    m_inverted = m_requestedInverted;
    m_keyGain.set(sideGain(m_inverted ? levelB : levelA), immediate);
    m_duckedGain.set(sideGain(m_inverted ? levelA : levelB), immediate);
    if (immediate) {
        m_lowPass = 0.0;
        m_envelope = 0.0;
    }
}

void Crossfader_Algorithm_Duck::process(const double* const* a, const double* const* b, double* const* out, int n,
                                        double, double, bool)
{
    const double* const* key = m_inverted ? b : a;
    const double* const* ducked = m_inverted ? a : b;
    for (int i = 0; i < n; ++i) {
        m_keyGain.step(m_k);
        m_duckedGain.step(m_k);
        m_lowPass += ((key[0][i] + key[1][i] + xfade::kDenormalGuard) - m_lowPass) * m_lowPassCoefficient;
        const double level = std::fabs(m_lowPass);
        m_envelope += (level - m_envelope) * (level > m_envelope ? m_attack : m_release);
        const double keyGain = m_keyGain.value;
        // An envelope of 0.6 at full gains leaves 0.4. The summed channels can push the envelope
        // above 1, where the floor keeps the ducked side from coming back inverted.
        const double d = std::max(0.0, (1.0 - m_envelope * keyGain) * m_duckedGain.value);
        out[0][i] = keyGain * key[0][i] + d * ducked[0][i];
        out[1][i] = keyGain * key[1][i] + d * ducked[1][i];
    }
    // A NaN or infinity would otherwise stay in these feedback values for good.
    if (!std::isfinite(m_lowPass + m_envelope))
        m_lowPass = m_envelope = 0.0;
    m_keyGain.settle(kGlideSnapDouble);
    m_duckedGain.settle(kGlideSnapDouble);
}
