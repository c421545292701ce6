/*
 * Records the input into a ring and plays it back through a read head that can move at slice
 * boundaries. setTempo and setBarPhase drive the slice clock and setProbability sets the odds and
 * depth of a jump. Traitement advances the clock, moves the head, fades from the old head to the
 * new one and mixes the result with the input. They share plain members, so they belong on one
 * thread.
 */
#include "engine/effects/ShuffleImp.h"

#include "engine/effects/EffectUnitSupport.h"

#include "engine/core/EngineRandom.h"

#include <algorithm>
#include <cmath>

namespace {

/** 0.99 and 0.01 as the single-precision constants they were tuned as. */
constexpr double kCrossfadeDone = 0.9900000095367432;
constexpr double kBarLead = 0.009999999776482582;
constexpr double kRandomRange = 2147483647.0;

using effectunits::usableRate;

} // namespace

ShuffleImp::ShuffleImp(double sampleRate, EngineListener*)
    : m_frameFactor(usableRate(sampleRate) ? 1.0 / (60.0 * sampleRate) : 0.0)
    , m_ringLength(effectunits::fourSecondRingLength(sampleRate))
{
    // Runs at 120 bpm until setTempo is called: at 48000 Hz the step is 240 / 2880000, so an
    // eighth note takes 12000 samples.
    m_sliceStep = 2.0 * 120.0 * m_frameFactor;
    for (auto& channel : m_ring)
        channel.assign(std::size_t(m_ringLength), 0.0f);
}

void ShuffleImp::setTempo(double bpm)
{
    if (bpm > 0.0 && std::isfinite(bpm))
        m_sliceStep = 2.0 * bpm * m_frameFactor;
}

void ShuffleImp::setProbability(double probability)
{
    const double p = std::isfinite(probability) ? probability : 0.0;
    // The mask limits a jump to 1, 3 or 7 eighths back; a probability of 0.3 gives 3.
    m_jumpMask = p <= 0.2 ? 1 : (p <= 0.4 ? 3 : 7);
    m_jumpThreshold = p * kRandomRange;
}

void ShuffleImp::setBarPhase(double phase)
{
    // Without m_hasBarPhase a first phase of 0 would match the initial m_lastBarPhase and fade out
    // the wet part.
    if (m_hasBarPhase && phase == m_lastBarPhase) {
        m_frozen = true;
        return;
    }
    if (!std::isfinite(phase))
        return;
    m_hasBarPhase = true;
    m_lastBarPhase = phase;
    m_frozen = false;
    // The lead puts the clock slightly ahead: phase 0.25 gives 2.08, which is slice 2 at slice
    // phase 0.08.
    const double t = (phase + kBarLead) * 8.0;
    m_slicePhase = std::fmod(t, 1.0);
    m_sliceIndex = std::int32_t(std::fmod(std::trunc(t), 8.0)) & 7;
}

void ShuffleImp::Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double level, bool)
{
    const std::int32_t length = m_ringLength;
    float* ringL = m_ring[0].data();
    float* ringR = m_ring[1].data();
    const double target = m_frozen ? 0.0 : level;
    for (int i = 0; i < n; ++i) {
        m_headCrossfade += (1.0 - m_headCrossfade) * 0.01;
        m_wetLevel += (target - m_wetLevel) * 0.01;
        const double oldPhase = m_slicePhase;
        m_slicePhase += m_sliceStep;

        bool cut = false;
        // No cut starts until the last fade is nearly done, about 459 samples, since only two
        // heads are mixed. An eighth that falls due meanwhile waits with its phase at or above 1.
        if (m_headCrossfade > kCrossfadeDone) {
            if (m_slicePhase >= 1.0) {
                m_slicePhase -= 1.0;
                m_sliceIndex = (m_sliceIndex + 1) & 7;
                cut = true;
            } else if (m_sixteenths && m_slicePhase >= 0.5 && oldPhase < 0.5) {
                cut = true;
            }
        }
        if (cut) {
            m_headCrossfade = 0.0;
            m_previousReadHead = m_readHead;
            const double slice = m_sliceStep > 0.0 ? std::trunc(1.0 / m_sliceStep) : 0.0;
            const std::int32_t r = EngineRandom::next();
            double offset = 0.0;
            // With 12000-sample slices and mask 7, an r whose low three bits are 5 moves the head
            // 60000 samples back.
            if ((m_sliceIndex & 3) != 0 && m_jumpThreshold > double(r))
                offset = double(r & m_jumpMask) * slice;
            // A jump further back than the ring holds returns to the live position.
            if (!(offset < double(length)) || offset < 0.0)
                offset = 0.0;
            std::int32_t head = m_writeIndex - std::int32_t(offset);
            if (head < 0)
                head += length;
            m_readHead = head;
        }

        // Stored before the heads read, so a head at the live position returns this same sample
        // with no delay.
        ringL[m_writeIndex] = float(inL[i]);
        ringR[m_writeIndex] = float(inR[i]);
        if (++m_writeIndex >= length)
            m_writeIndex = 0;

        const double aL = ringL[m_readHead], aR = ringR[m_readHead];
        const double bL = ringL[m_previousReadHead], bR = ringR[m_previousReadHead];
        if (++m_readHead >= length)
            m_readHead = 0;
        if (++m_previousReadHead >= length)
            m_previousReadHead = 0;

        const double sL = bL + (aL - bL) * m_headCrossfade;
        const double sR = bR + (aR - bR) * m_headCrossfade;
        outL[i] = inL[i] + (sL - inL[i]) * m_wetLevel;
        outR[i] = inR[i] + (sR - inR[i]) * m_wetLevel;
    }
}
