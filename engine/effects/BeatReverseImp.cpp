/*
 * Writes the live sound into a ring while two read heads run backwards through it, the newer one
 * fading in over the older. setBarPhase() drives the state from idle through a countdown to
 * reversing and corrects the beat phase, which Traitement() advances by the tempo step between
 * calls. When that phase passes 1, a new head starts near the write position. Ring, heads and
 * levels keep running in every state, but the output stays dry until the countdown ends.
 */
#include "engine/effects/BeatReverseImp.h"

#include "engine/effects/EffectUnitSupport.h"

#include <algorithm>
#include <cmath>

namespace {

/** 0.99 and 0.005 as the single-precision constants they were tuned as. */
constexpr double kCrossfadeDone = 0.9900000095367432;
constexpr double kOffsetOnly = 0.004999999888241291;

using effectunits::usableRate;

} // namespace

BeatReverseImp::BeatReverseImp(double sampleRate, EngineListener*)
    : m_frameFactor(usableRate(sampleRate) ? 1.0 / (60.0 * sampleRate) : 0.0)
    , m_ringLength(effectunits::fourSecondRingLength(sampleRate))
    , m_baseCoefficient(usableRate(sampleRate) ? 8000.0 / sampleRate : 0.0)
{
    // Beats per frame at 120 bpm until a tempo arrives: 1/24000 at 48 kHz.
    m_beatStep = 120.0 * m_frameFactor;
    m_coefficient = m_baseCoefficient;
    for (auto& channel : m_ring)
        channel.assign(std::size_t(m_ringLength), 0.0f);
}

void BeatReverseImp::setTempo(double bpm)
{
    if (bpm > 0.0 && std::isfinite(bpm))
        m_beatStep = bpm * m_frameFactor;
}

void BeatReverseImp::setHighPass(bool high)
{
    m_coefficient = high ? m_baseCoefficient : m_baseCoefficient * kOffsetOnly;
}

void BeatReverseImp::setBarPhase(double phase)
{
    // An unchanged phase means the deck stands still; the countdown and beat phase are left alone,
    // and the wet level then glides to 0.
    if (phase == m_lastBarPhase) {
        m_frozen = true;
        return;
    }
    if (!std::isfinite(phase))
        return;
    const double q = std::fmod(4.0 * phase, 1.0);
    if (m_state == Idle) {
        m_state = CountingDown;
        // Rest of the current beat, one whole beat to reverse, then the align time: q 0.25 and
        // align 0.5 give 2.25 beats.
        m_countdown = (1.0 - q) + 1.0 + m_align;
    } else if (m_state == CountingDown) {
        // Only the fraction of a beat is compared, so calls must come more than once a beat. Bar
        // phase 0.2 to 0.3 gives 0.2 - 0.8 = -0.6, wrapped to 0.4 beats.
        double travelled = q - std::fmod(4.0 * m_lastBarPhase, 1.0);
        if (travelled < 0.0)
            travelled += 1.0;
        m_countdown -= travelled;
        if (m_countdown <= 0.0)
            m_state = Reversing;
    }
    m_lastBarPhase = phase;
    m_frozen = false;
    m_beatPhase = q;
}

void BeatReverseImp::Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double level,
                                bool)
{
    const std::int32_t length = m_ringLength;
    float* ringL = m_ring[0].data();
    float* ringR = m_ring[1].data();
    const double target = m_frozen ? 0.0 : level;
    for (int i = 0; i < n; ++i) {
        m_wetLevel += (target - m_wetLevel) * 0.01;
        m_headCrossfade += (1.0 - m_headCrossfade) * 0.01;
        m_beatPhase += m_beatStep;
        // A new beat waits until the last crossfade is over 0.99, about 459 frames; restarting
        // sooner would drop a head that is still audible and click.
        if (m_beatPhase >= 1.0 && m_headCrossfade > kCrossfadeDone) {
            m_beatPhase -= 1.0;
            m_headCrossfade = 0.0;
            m_previousReadHead = m_readHead;
            // align beats behind the live position, kept inside the ring whatever the tempo
            const double back = m_beatStep > 0.0 ? std::trunc(m_align / m_beatStep) : 0.0;
            // Align 0.5 at 120 bpm and 48 kHz is 12000 frames; fmod keeps the offset below the
            // ring length, so the cast cannot overflow.
            const double offset = std::isfinite(back) ? std::fmod(back, double(length)) : 0.0;
            std::int32_t head = m_writeIndex - std::int32_t(offset);
            while (head < 0)
                head += length;
            while (head >= length)
                head -= length;
            m_readHead = head;
        }

        const double aL = ringL[m_readHead], aR = ringR[m_readHead];
        const double bL = ringL[m_previousReadHead], bR = ringR[m_previousReadHead];
        m_readHead = m_readHead == 0 ? length - 1 : m_readHead - 1;
        m_previousReadHead = m_previousReadHead == 0 ? length - 1 : m_previousReadHead - 1;

        const double sL = bL + (aL - bL) * m_headCrossfade;
        const double sR = bR + (aR - bR) * m_headCrossfade;
        // Tracks the low part that is subtracted from the output below; the tiny bias keeps the
        // state out of slow denormal numbers during silence.
        m_lowpass[0] += (sL - m_lowpass[0] + 1e-8) * m_coefficient;
        m_lowpass[1] += (sR - m_lowpass[1] + 1e-8) * m_coefficient;

        ringL[m_writeIndex] = float(inL[i]);
        ringR[m_writeIndex] = float(inR[i]);
        if (++m_writeIndex >= length)
            m_writeIndex = 0;

        if (m_state == Reversing) {
            outL[i] = inL[i] + ((sL - m_lowpass[0]) - inL[i]) * m_wetLevel;
            outR[i] = inR[i] + ((sR - m_lowpass[1]) - inR[i]) * m_wetLevel;
        } else {
            outL[i] = inL[i];
            outR[i] = inR[i];
        }
    }
}
