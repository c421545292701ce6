/*
 * Turns a stereo pair into reverberation by feeding one mono input to two banks of parallel combs
 * and passing each bank's sum through its own chain of all-passes. The setters store scaled
 * values; update() derives from them the two wet gains, the input gain and the combs' feedback and
 * damping, which processreplace() then uses. The filters work in buffers owned by the model, so
 * both must live equally long. Mode values of 0.5 and above shut off the input and make mute()
 * keep the tail.
 */
#include "engine/effects/FreeverbModel.h"

#include <algorithm>
#include <cmath>

namespace PELLORFREEVERB {

namespace {

constexpr float kFixedGain = 0.015f;
constexpr float kScaleWet = 3.0f;
constexpr float kScaleDry = 2.0f;
constexpr float kScaleDamp = 0.4f;
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;
constexpr float kFreezeMode = 0.5f;

// The tunings at 44100 Hz; the right channel's lie 23 samples above the left's.
constexpr int kCombTunings[2 * revmodel::NumCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                                                      1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
constexpr int kAllPassTunings[2 * revmodel::NumAllPasses] = {556, 441, 341, 225, 579, 464, 364, 248};

/** A tuning scaled to the rate; at least one sample, so that an unusable rate still
    gives working (if meaningless) filters rather than empty ones. */
int scaledLength(int tuning, double sampleRate)
{
    // A non-finite or non-positive rate becomes 0, which the maximum then turns into length 1. The
    // tuning 1116 gives 558 samples at 22050 Hz and 1214 at 48000 Hz.
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;
    return std::max(1, int(std::trunc(tuning * rate / 44100.0)));
}

} // namespace

revmodel::revmodel(double sampleRate)
{
    // Runs on through both loops: buffers 0 to 15 belong to the combs, 16 to 23 to the all-passes.
    int buffer = 0;
    for (int i = 0; i < 2 * NumCombs; ++i, ++buffer) {
        m_combLengths[i] = scaledLength(kCombTunings[i], sampleRate);
        m_buffers[buffer].reset(new float[std::size_t(m_combLengths[i])]());
        m_combs[i].setbuffer(m_buffers[buffer].get(), m_combLengths[i]);
    }
    for (int i = 0; i < 2 * NumAllPasses; ++i, ++buffer) {
        m_allPassLengths[i] = scaledLength(kAllPassTunings[i], sampleRate);
        m_buffers[buffer].reset(new float[std::size_t(m_allPassLengths[i])]());
        m_allPasses[i].setbuffer(m_buffers[buffer].get(), m_allPassLengths[i]);
        m_allPasses[i].setfeedback(0.5f);
    }
    m_gain = kFixedGain;
    m_roomSize = m_appliedRoomSize = 0.84f;
    m_damping = m_appliedDamping = 0.2f;
    m_wet = 1.0f;
    m_wet1 = m_wet2 = 0.0f;
    m_dry = 0.0f;
    m_width = 1.0f;
    m_mode = 0.0f;
    update();
    // mute() looks at the mode, so m_mode must have its value by now.
    mute();
}

revmodel::~revmodel() = default;

void revmodel::mute()
{
    if (getmode() >= kFreezeMode)
        return;
    for (comb& c : m_combs)
        c.mute();
    for (allpass& a : m_allPasses)
        a.mute();
}

void revmodel::processreplace(const float* inL, const float* inR, float* outL, float* outR, long n)
{
    for (long s = 0; s < n; ++s) {
        // The tiny offset keeps the decaying filters out of denormal numbers, which are slow to
        // compute on many processors.
        const float input = (inL[s] + inR[s]) * m_gain + 1e-30f;
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < NumCombs; ++i) {
            left += m_combs[i].process(input);
            right += m_combs[NumCombs + i].process(input);
        }
        for (int i = 0; i < NumAllPasses; ++i) {
            left = m_allPasses[i].process(left);
            right = m_allPasses[NumAllPasses + i].process(right);
        }
        outL[s] = inL[s] * m_dry + (left * m_wet1 + right * m_wet2);
        outR[s] = inR[s] * m_dry + (right * m_wet1 + left * m_wet2);
    }
}

void revmodel::update()
{
    // Width 1 gives wet1 = wet and wet2 = 0; width 0 gives both half of wet, so the two channels
    // carry the same reverberation.
    m_wet1 = m_wet * (m_width * 0.5f + 0.5f);
    m_wet2 = m_wet * (1.0f - m_width) * 0.5f;
    if (m_mode >= kFreezeMode) {
        // The set room size and damping stay in their own fields, so leaving freeze mode brings
        // them back.
        m_appliedRoomSize = 1.0f;
        m_appliedDamping = 0.0f;
        m_gain = 0.0f;
    } else {
        m_appliedRoomSize = m_roomSize;
        m_appliedDamping = m_damping;
        m_gain = kFixedGain;
    }
    for (comb& c : m_combs) {
        c.setfeedback(m_appliedRoomSize);
        c.setdamp(m_appliedDamping);
    }
}

void revmodel::setroomsize(float value, bool applyNow)
{
    // 0.5 gives a feedback of 0.84 and 1 gives 0.98, so values from 0 to 1 stay below the endless
    // feedback of freeze mode.
    m_roomSize = value * kScaleRoom + kOffsetRoom;
    if (applyNow)
        update();
}

float revmodel::getroomsize() const
{
    return (m_roomSize - kOffsetRoom) / kScaleRoom;
}

void revmodel::setdamp(float value, bool applyNow)
{
    m_damping = value * kScaleDamp;
    if (applyNow)
        update();
}

float revmodel::getdamp() const
{
    return m_damping / kScaleDamp;
}

void revmodel::setwet(float value, bool applyNow)
{
    m_wet = value * kScaleWet;
    if (applyNow)
        update();
}

float revmodel::getwet() const
{
    return m_wet / kScaleWet;
}

void revmodel::setdry(float value)
{
    // processreplace() reads this gain directly, so no update() is needed.
    m_dry = value * kScaleDry;
}

float revmodel::getdry() const
{
    return m_dry * 0.5f;
}

void revmodel::setwidth(float value, bool applyNow)
{
    m_width = value;
    if (applyNow)
        update();
}

float revmodel::getwidth() const
{
    return m_width;
}

void revmodel::setmode(float value, bool applyNow)
{
    m_mode = value;
    if (applyNow)
        update();
}

float revmodel::getmode() const
{
    return m_mode >= kFreezeMode ? 1.0f : 0.0f;
}

} // namespace PELLORFREEVERB
