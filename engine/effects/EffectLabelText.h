#pragma once
// A knob value label built in a fixed buffer, so that units can report it from the
// audio thread without allocating.
#include <cmath>
#include <cstddef>
#include <cstring>

/**
    A short UTF-8 text built from whole numbers (truncated toward zero), numbers with
    two decimals and unit texts such as "%" or " Hz", in a fixed buffer. What does not
    fit is cut off. Never allocates.

        EffectLabelText label;
        label.whole(knob * 100.0).append("%");
        setParameterKnobValueLabel(label.text());
*/
class EffectLabelText
{
public:
    static constexpr std::size_t Capacity = 63;

    EffectLabelText() { m_text[0] = '\0'; }

    /** Appends text. */
    EffectLabelText& append(const char* text)
    {
        for (; text != nullptr && *text != '\0' && m_length < Capacity; ++text)
            m_text[m_length++] = *text;
        m_text[m_length] = '\0';
        return *this;
    }

    /** Appends value truncated toward zero ("-0" never appears). */
    EffectLabelText& whole(double value)
    {
        if (!std::isfinite(value))
            return append(std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf"));
        const double truncated = std::trunc(value);
        if (truncated < 0)
            append("-");
        return digits(std::fabs(truncated));
    }

    /** Appends value with two decimals, rounded half away from zero. */
    EffectLabelText& twoDecimals(double value)
    {
        if (!std::isfinite(value))
            return whole(value);
        const double hundredths = std::round(std::fabs(value) * 100.0);
        if (value < 0 && hundredths > 0)
            append("-");
        digits(std::floor(hundredths / 100.0));
        const int fraction = int(std::fmod(hundredths, 100.0));
        const char decimals[4] = {'.', char('0' + fraction / 10), char('0' + fraction % 10), '\0'};
        return append(decimals);
    }

    const char* text() const { return m_text; }
    std::size_t length() const { return m_length; }

private:
    EffectLabelText& digits(double magnitude)
    {
        char reversed[32];
        std::size_t count = 0;
        do {
            const double next = std::floor(magnitude / 10.0);
            reversed[count++] = char('0' + int(magnitude - next * 10.0));
            magnitude = next;
        } while (magnitude >= 1.0 && count < sizeof(reversed));
        char forward[33];
        for (std::size_t i = 0; i < count; ++i)
            forward[i] = reversed[count - 1 - i];
        forward[count] = '\0';
        return append(forward);
    }

    char m_text[Capacity + 1];
    std::size_t m_length = 0;
};
