#pragma once
// The two filters of the reverberation model: a damped comb and an all-pass, each over
// a buffer the model owns.
#include <cstdint>
#include <cstring>

namespace PELLORFREEVERB {

/** x, or 0 when x is zero or denormal (all exponent bits clear): keeps the tail's
    decay off the slow denormal path. */
inline float undenormalise(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return (bits & 0x7f800000u) == 0 ? 0.0f : x;
}

/** A feedback comb with a one-pole low-pass (damping) in its loop. */
class comb
{
public:
    void setbuffer(float* buffer, int size)
    {
        m_buffer = buffer;
        m_bufferSize = size;
        m_bufferIndex = 0;
    }
    void mute()
    {
        for (int i = 0; i < m_bufferSize; ++i)
            m_buffer[i] = 0.0f;
    }
    void setdamp(float value)
    {
        m_damp1 = value;
        m_damp2 = 1.0f - value;
    }
    float getdamp() const { return m_damp1; }
    void setfeedback(float value) { m_feedback = value; }
    float getfeedback() const { return m_feedback; }

    /** One sample: returns the buffer's oldest sample and feeds input in. */
    float process(float input)
    {
        const float output = undenormalise(m_buffer[m_bufferIndex]);
        m_filterStore = undenormalise(output * m_damp2 + m_filterStore * m_damp1);
        m_buffer[m_bufferIndex] = input + m_filterStore * m_feedback;
        if (++m_bufferIndex >= m_bufferSize)
            m_bufferIndex = 0;
        return output;
    }

private:
    float m_feedback = 0.0f;
    float m_filterStore = 0.0f;
    float m_damp1 = 0.0f;
    float m_damp2 = 0.0f;
    float* m_buffer = nullptr;
    int m_bufferSize = 0;
    int m_bufferIndex = 0;
};

/** A Schroeder all-pass diffuser. */
class allpass
{
public:
    void setbuffer(float* buffer, int size)
    {
        m_buffer = buffer;
        m_bufferSize = size;
        m_bufferIndex = 0;
    }
    void mute()
    {
        for (int i = 0; i < m_bufferSize; ++i)
            m_buffer[i] = 0.0f;
    }
    void setfeedback(float value) { m_feedback = value; }
    float getfeedback() const { return m_feedback; }

    /** One sample through the diffuser. */
    float process(float input)
    {
        const float bufferOut = undenormalise(m_buffer[m_bufferIndex]);
        m_buffer[m_bufferIndex] = input + bufferOut * m_feedback;
        if (++m_bufferIndex >= m_bufferSize)
            m_bufferIndex = 0;
        return bufferOut - input;
    }

private:
    float m_feedback = 0.0f;
    float* m_buffer = nullptr;
    int m_bufferSize = 0;
    int m_bufferIndex = 0;
};

} // namespace PELLORFREEVERB
