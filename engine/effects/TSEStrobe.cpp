#include "engine/effects/TSEStrobe.h"

#include <cmath>

TSEStrobe::TSEStrobe(double sampleRate, EngineListener*)
    : m_sampleRate(sampleRate)
{
    setSampleRate(sampleRate);
}

void TSEStrobe::setSampleRate(double sampleRate)
{
    m_sampleRate = sampleRate;
    const bool usable = std::isfinite(sampleRate) && sampleRate > 0.0;
    m_coefficient = usable ? 1.0 - std::exp(-1.0 / (sampleRate * 0.001 * 3.0)) : 1.0;
    _updateStep();
}

void TSEStrobe::sync(double position, bool flag)
{
    m_position = std::isfinite(position) ? position : 0.0;
    m_flag = flag;
}

void TSEStrobe::setTime(double bars)
{
    // A half-cycle must have a length; anything else would divide by zero in the gate.
    if (std::isfinite(bars) && bars > 0.0)
        m_time = bars;
}

void TSEStrobe::setTempo(double bpm)
{
    if (!(bpm > 0.0) || !std::isfinite(bpm))
        return;
    m_tempo = bpm;
    _updateStep();
}

void TSEStrobe::_updateStep()
{
    // Without a usable rate the position stands still instead of jumping to infinity.
    const bool usable = std::isfinite(m_sampleRate) && m_sampleRate > 0.0 && m_tempo > 0.0;
    m_step = usable ? 1.0 / (m_sampleRate * 4.0 * 60.0 / m_tempo) : 0.0;
}

double TSEStrobe::getStrobePhase(double position) const
{
    const double d = position * 0.5 / m_time + 0.05;
    return d - std::trunc(d);
}

void TSEStrobe::TraitementMono(const double* in, double* out, int n)
{
    for (int i = 0; i < n; ++i) {
        const double phase = getStrobePhase(m_position);
        const double target = ((phase >= 0.5) != m_flag) ? 1.0 : 0.0;
        m_level -= (m_level - target) * m_coefficient;
        out[i] = m_level * in[i] + 1e-30;
        m_position += m_step;
    }
    // A position that grew past exact doubles would freeze the gate; a whole number of
    // bars away the gate looks the same.
    if (std::fabs(m_position) > 1.0e6)
        m_position = std::fmod(m_position, 2.0 * m_time);
}
