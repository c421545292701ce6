/*
 * Processes one channel either through a saturation curve or through a sample-and-hold with
 * quantising. setParametre() turns the controls into targets and per-sample steps, and
 * Traitement() picks the mode and moves the values along those steps. Filter and hold state
 * carries over between blocks, so each channel needs its own instance. Only the active mode's
 * state advances; the other's stays where it stopped.
 */
#include "engine/effects/TSEDistortion.h"
#include "engine/core/DspMath.h"

#include "engine/api/EngineListener.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTwoStateType = 1;

/** A one-pole coefficient, at most 1 (at low rates a larger one rings or runs away). */
double onePole(double hertz, double rate)
{
    // At 48000 Hz, 20000 Hz gives 0.417; a rate of 0 gives 1, and the filter then follows its
    // input at once.
    return rate > 0.0 ? std::min(1.0, hertz / rate) : 1.0;
}

bool readBassEmphasis(EngineListener* listener)
{
    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    if (map == nullptr)
        return false;
    const State state = map->getProperty("/Engine/Master/DistortionBassEmphasis")->state();
    // The type is checked before translating, so a state of another kind counts as off.
    return state.type() == kTwoStateType && TwoStateTranslator::getStateFromState(state);
}

} // namespace

TSEDistortion::TSEDistortion(double sampleRate, EngineListener* listener)
    : m_sampleRate(dsp::finiteRate(sampleRate))
    , m_smootherCoefficient(onePole(20000.0, m_sampleRate))
    , m_lowCutCoefficient(onePole(500.0, m_sampleRate))
    , m_bassEmphasis(readBassEmphasis(listener))
{
}

void TSEDistortion::setParametre(double drive, double amount, double depth, bool reduction)
{
    const double fs = m_sampleRate;
    // The flag is tested too, so that a call during a ramp retargets it even when the drive is
    // just passing the requested value.
    if (m_driveRamp || drive != m_currentDrive) {
        m_targetDrive = drive;
        m_driveStep = (drive - m_currentDrive) / std::max(1.0, 0.01 * fs);
        m_driveRamp = true;
    }
    m_reduction = reduction;
    // Beyond this range the scale overflows; the unit's depth runs from -1 to 1.
    const double d = std::max(-1.0, std::min(1.0, depth));
    // Depth 0 gives 4 × 8192 = 32768 steps per unit, and depth 1 gives 4.
    m_quantiserScale = 4.0 * std::exp(9.010913347279288 * (1.0 - d) * (1.0 - d));
    m_targetBlend = 1.0 - std::exp(-2.0 * amount);
    // The whole number of steps lets the ramp land on its target within rounding, where _redux()
    // snaps to it. A fractional count would step past it and keep going.
    m_blendStep = (m_targetBlend - m_currentBlend) / std::max(1.0, std::trunc(0.01 * fs));
    // Never below one sample: a shorter hold would extrapolate without bound.
    m_targetHoldLength = std::max(1.0, std::pow(fs / 100.0, amount));
    m_holdStep = (m_targetHoldLength - m_currentHoldLength) / std::max(1.0, std::trunc(fs * 0.1));
}

int TSEDistortion::getSampleReduxRate() const
{
    // Uses the target, not the gliding length: 480 samples at 48000 Hz gives 100. The target is at
    // least 1, so the division is defined.
    return int(std::trunc(m_sampleRate / m_targetHoldLength));
}

void TSEDistortion::Traitement(const double* in, double* out, int n)
{
    if (m_reduction)
        _redux(in, out, n);
    else
        _disto(in, out, n);
}

void TSEDistortion::_disto(const double* in, double* out, int n)
{
    for (int i = 0; i < n; ++i) {
        const double x = in[i];
        if (m_driveRamp) {
            const double next = m_currentDrive + m_driveStep;
            // Tests for passing the target in the ramp's direction, so the step count need not be
            // whole.
            if ((m_driveStep >= 0.0 && next >= m_targetDrive) || (m_driveStep <= 0.0 && next <= m_targetDrive)) {
                m_currentDrive = m_targetDrive;
                m_driveRamp = false;
            } else {
                m_currentDrive = next;
            }
        }
        const double d = m_currentDrive;
        // The two weights add up to 1: a drive of 0.5 takes 0.25 of the previous shaper input and
        // 0.75 of x.
        double s = m_bassEmphasis ? 0.5 * d * m_shaperInput + (2.0 - d) * 0.5 * x : x;
        if (std::fabs(s) < 1e-10)
            s = 0.0;
        m_lowCut += (s - m_lowCut) * m_lowCutCoefficient;
        if (std::fabs(m_lowCut) < 1e-10)
            m_lowCut = 0.0;
        s -= 0.5 * m_lowCut;
        m_shaperInput = s;
        // Both denominators are at least 1. An input of 0.1 gives 0.75 - 0.75 / 2.5 = 0.45.
        const double w = s >= 0.0 ? 0.75 - 0.75 / (15.0 * s + 1.0) : 0.75 / (1.0 - 15.0 * s) - 0.75;
        m_smoother += (w - m_smoother) * m_smootherCoefficient;
        if (std::fabs(m_smoother) < 1e-10)
            m_smoother = 0.0;
        // The clean part is s, not x, so the low cut is heard even at drive 0.
        out[i] = s * (1.0 - d) + m_smoother * d;
    }
}

void TSEDistortion::_redux(const double* in, double* out, int n)
{
    for (int i = 0; i < n; ++i) {
        const double x = in[i];
        if (std::fabs(m_currentBlend - m_targetBlend) > 1e-6)
            m_currentBlend += m_blendStep;
        else
            m_currentBlend = m_targetBlend;
        if (std::fabs(m_currentHoldLength - m_targetHoldLength) > 1e-6)
            m_currentHoldLength += m_holdStep;
        else
            m_currentHoldLength = m_targetHoldLength;
        if (m_holdPhase >= m_currentHoldLength) {
            // Keeping the remainder makes the average period right: a length of 2.5 samples at
            // alternating gaps of 3 and 2.
            m_holdPhase -= m_currentHoldLength;
            m_olderHeld = m_newerHeld;
            m_newerHeld = (1.0 - m_holdPhase) * m_previousInput + m_holdPhase * x;
            m_lastSampled = x;
        }
        const double y = (1.0 - m_currentBlend) * m_lastSampled + m_currentBlend * m_olderHeld;
        m_holdPhase += 1.0;
        m_previousInput = x;
        // Truncates towards zero: at scale 4, 0.6 becomes 0.5 and anything quieter than 0.25
        // becomes silence.
        out[i] = std::trunc(y * m_quantiserScale) / m_quantiserScale;
    }
}
