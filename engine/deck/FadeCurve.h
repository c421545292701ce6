#pragma once
// The raised-cosine curve the key-lock reader cross-fades with.

/**
    One table of 1024 points of the curve 0.5 - 0.5 cos(pi i / 1024), from exactly 0 to
    exactly 1, shared by every key-lock reader: the first createInstance() builds it,
    the last releaseInstance() frees it. Lookups interpolate linearly and never
    allocate.
*/
class FadeCurve
{
public:
    /** Points in the table. */
    static constexpr int size = 1024;

    /** The shared table, built on first use; counts one user. Not on the audio thread. */
    static const FadeCurve* createInstance();
    /** Gives one use back; the last frees the table. Not on the audio thread. */
    static void releaseInstance();

    /** The curve at a real index: values[0] below 0, values[size - 1] from size - 1 on,
        linear in between. */
    double valueAt(double index) const
    {
        if (!(index >= 0.0))
            return m_values[0];
        if (index >= double(size - 1))
            return m_values[size - 1];
        const int i = int(index);
        const double t = index - double(i);
        return m_values[i] + (m_values[i + 1] - m_values[i]) * t;
    }
    /** One point of the table. */
    double value(int i) const { return m_values[i]; }

private:
    FadeCurve();

    double m_values[size];
};
