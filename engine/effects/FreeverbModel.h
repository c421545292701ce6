#pragma once
// The reverberation model: eight parallel damped combs and four series all-passes per
// channel, in single precision.
#include "engine/effects/FreeverbFilters.h"

#include <memory>

namespace PELLORFREEVERB {

/**
    The reverberator. Its output is all reverberation (wet 1, dry 0 as the effect uses
    it); the room size sets the combs' feedback, the damping their low-pass, the width
    the cross-feed of the two channels, and freeze mode holds the tail by feeding the
    combs back at 1 with no new input.

    Setters with a bool apply at once when it is true; with false the value waits for
    the next setter called with true. The buffers are allocated by the constructor;
    processing allocates nothing.
*/
class revmodel
{
public:
    static constexpr int NumCombs = 8;
    static constexpr int NumAllPasses = 4;

    /** Filter lengths for sampleRate (at least one sample each), room size 0.84,
        damping 0.2, width 1, normal mode, silent buffers. */
    explicit revmodel(double sampleRate);
    ~revmodel();

    revmodel(const revmodel&) = delete;
    revmodel& operator=(const revmodel&) = delete;

    /** Clears every buffer unless frozen. */
    void mute();
    /** Processes n samples. */
    void processreplace(const float* inL, const float* inR, float* outL, float* outR, long n);

    void setroomsize(float value, bool applyNow);
    float getroomsize() const;
    void setdamp(float value, bool applyNow);
    float getdamp() const;
    void setwet(float value, bool applyNow);
    float getwet() const;
    void setdry(float value);
    float getdry() const;
    void setwidth(float value, bool applyNow);
    float getwidth() const;
    void setmode(float value, bool applyNow);
    float getmode() const;

    /** The length of a comb (0 to 7 left, 8 to 15 right) or an all-pass (0 to 3 left,
        4 to 7 right), in samples. */
    int combLength(int index) const { return m_combLengths[index]; }
    int allPassLength(int index) const { return m_allPassLengths[index]; }
    /** The feedback and damping the combs run with now. */
    float appliedRoomSize() const { return m_appliedRoomSize; }
    float appliedDamping() const { return m_appliedDamping; }
    float inputGain() const { return m_gain; }

private:
    void update();

    float m_gain;
    float m_roomSize;
    float m_appliedRoomSize;
    float m_damping;
    float m_appliedDamping;
    float m_wet;
    float m_wet1;
    float m_wet2;
    float m_dry;
    float m_width;
    float m_mode;
    comb m_combs[2 * NumCombs];
    allpass m_allPasses[2 * NumAllPasses];
    int m_combLengths[2 * NumCombs];
    int m_allPassLengths[2 * NumAllPasses];
    std::unique_ptr<float[]> m_buffers[2 * NumCombs + 2 * NumAllPasses];
};

} // namespace PELLORFREEVERB
