/*
 * Steps a phase, counted in table entries, through a sine table and keeps the results as left and
 * right outputs. The power functions only read those stored outputs, so an advance must come
 * first; GestionLfo alone leaves the right output as it was.
 */
#include "engine/effects/TSESinLFO.h"
#include "engine/core/DspMath.h"

#include <algorithm>
#include <cmath>

namespace {
}

TSESinLFO::TSESinLFO(double sampleRate)
    : m_sampleRate(std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0)
    , m_samplePeriod(m_sampleRate > 0.0 ? 1.0 / m_sampleRate : 0.0)
    , m_stepScale(m_samplePeriod)
    , m_sineTable(new double[TableSize + 1])
    , m_powerTable(new double[PowerTableSize])
{
    for (int i = 0; i < TableSize; ++i)
        m_sineTable[i] = std::sin(dsp::kTwoPi * i / TableSize);
    // The extra entry lets interpolation from the last index read its neighbour without wrapping.
    m_sineTable[TableSize] = m_sineTable[0];
    m_tableReady = true;
    const double last = double(m_powerTableLast);
    // Entry 0 is 0.25, entry 4095 is 1 and entry 8190 is 4; entry 8191 serves only as the upper
    // neighbour.
    for (int j = 0; j < PowerTableSize; ++j)
        m_powerTable[j] = std::pow(4.0, (2.0 * j - last) / last);
}

TSESinLFO::~TSESinLFO() = default;

void TSESinLFO::SetRecurrence(int n)
{
    m_recurrence = n;
    m_stepScale = n * m_samplePeriod;
}

void TSESinLFO::SetRate(double rate, double stereo)
{
    m_rate = rate < 1e-6 || !std::isfinite(rate) ? 1e-6 : rate;
    m_stereoOffset = std::isfinite(stereo) ? m_tableSize * stereo * 0.5 : 0.0;
}

double TSESinLFO::_sine(double phase) const
{
    // A right phase between -1 and 0 keeps index 0 with a negative r, extending the first segment
    // backwards.
    const int i = std::max(0, std::min(int(phase), m_tableMask));
    const double r = phase - i;
    return m_sineTable[i] + (m_sineTable[i + 1] - m_sineTable[i]) * r;
}

double TSESinLFO::GestionLfo()
{
    // At 48 kHz, recurrence 44 and rate 0.1, each call moves about 0.75 entries.
    m_leftPhase += m_stepScale * m_tableSize * m_rate;
    if (m_leftPhase > m_tableMask)
        m_leftPhase = std::fmod(m_leftPhase, double(m_tableSize));
    m_leftOutput = _sine(m_leftPhase);
    return m_leftOutput;
}

void TSESinLFO::GestionLfoStereo()
{
    GestionLfo();
    m_rightPhase = std::fmod(m_leftPhase - m_stereoOffset, double(m_tableSize));
    if (m_rightPhase < 0.0)
        m_rightPhase += m_tableSize;
    if (m_rightPhase > m_tableMask)
        m_rightPhase -= m_tableSize;
    m_rightOutput = _sine(m_rightPhase);
}

double TSESinLFO::_power(double output, double amount) const
{
    // Output 0.5 at amount 1 gives position 6142.5, a factor of about 2.
    double p = output * amount * m_powerScale + m_powerOffset;
    p = std::isfinite(p) ? std::max(0.0, std::min(p, double(m_powerTableLast))) : m_powerOffset;
    const int i = int(p);
    const double r = p - i;
    return m_powerTable[i] + (m_powerTable[i + 1] - m_powerTable[i]) * r;
}

double TSESinLFO::SortieLfoPuissance(double amount) const
{
    return _power(m_leftOutput, amount);
}

double TSESinLFO::SortieLfoPuissanceR(double amount) const
{
    return _power(m_rightOutput, amount);
}
