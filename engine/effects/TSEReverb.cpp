/*
 * Adapts the single-precision reverberation model to double-precision callers. Settings are
 * limited here before they reach the model, and audio passes through four fixed member buffers, so
 * processing needs no allocation.
 */
#include "engine/effects/TSEReverb.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

/** value held to 0 to 1; fallback when it is not a number. */
float unitRange(double value, float fallback)
{
    // Infinities also take the fallback rather than the nearest limit.
    return std::isfinite(value) ? float(std::max(0.0, std::min(1.0, value))) : fallback;
}

} // namespace

TSEReverb::TSEReverb(double sampleRate, EngineListener*)
    : m_model(sampleRate)
{
    m_model.setdamp(0.5f, true);
    m_model.setwidth(0.5f, true);
    std::fill(std::begin(m_inputLeft), std::end(m_inputLeft), 0.0f);
    std::fill(std::begin(m_inputRight), std::end(m_inputRight), 0.0f);
    std::fill(std::begin(m_outputLeft), std::end(m_outputLeft), 0.0f);
    std::fill(std::begin(m_outputRight), std::end(m_outputRight), 0.0f);
}

TSEReverb::~TSEReverb() = default;

void TSEReverb::setParametre(double knob, bool freeze)
{
    m_model.setmode(freeze ? 1.0f : 0.0f, true);
    m_model.setroomsize(unitRange(knob, 0.0f), true);
}

void TSEReverb::setRoomSize(float value, bool applyNow)
{
    // An unusable value falls back on what the model reports as its damping, not on a fixed
    // default.
    m_model.setdamp(unitRange(value, m_model.getdamp()), applyNow);
}

void TSEReverb::setWidth(float value, bool applyNow)
{
    m_model.setwidth(unitRange(value, m_model.getwidth()), applyNow);
}

void TSEReverb::Traitement(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    for (int done = 0; done < n;) {
        // A block of 150 samples runs as 64, 64 and 22; a count of 0 or less does nothing.
        const int chunk = std::min(ChunkLength, n - done);
        for (int i = 0; i < chunk; ++i) {
            m_inputLeft[i] = float(inL[done + i]);
            m_inputRight[i] = float(inR[done + i]);
        }
        m_model.processreplace(m_inputLeft, m_inputRight, m_outputLeft, m_outputRight, chunk);
        for (int i = 0; i < chunk; ++i) {
            outL[done + i] = double(m_outputLeft[i]);
            outR[done + i] = double(m_outputRight[i]);
        }
        done += chunk;
    }
}
