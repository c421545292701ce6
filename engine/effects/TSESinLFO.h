#pragma once
// A table-driven sine LFO with a stereo offset and a power-curve output.
#include <memory>

/**
    A sine oscillator read from an 8192-entry table with linear interpolation, with a
    right channel running a set fraction of a cycle behind the left, and an output
    mapped through a power table to a factor between 0.25 and 4.

    The tables are allocated by the constructor; running the LFO allocates nothing.
*/
class TSESinLFO
{
public:
    static constexpr int TableSize = 8192;
    static constexpr int PowerTableSize = 8192;

    /** Rate 0.1, recurrence 1, phases 0. An unusable rate (0, negative, not finite)
        gives an LFO that stands still. */
    explicit TSESinLFO(double sampleRate);
    ~TSESinLFO();

    TSESinLFO(const TSESinLFO&) = delete;
    TSESinLFO& operator=(const TSESinLFO&) = delete;

    /** The LFO is advanced once every n samples. */
    void SetRecurrence(int n);
    /** The rate (at least 1e-6) and the right channel's offset, a fraction of half a cycle. */
    void SetRate(double rate, double stereo);
    /** Advances the left phase and returns the left output. */
    double GestionLfo();
    /** Advances both phases and sets both outputs. */
    void GestionLfoStereo();
    /** The left output as a factor 0.25 to 4 (for amounts up to 1). */
    double SortieLfoPuissance(double amount) const;
    /** The same with the right output. */
    double SortieLfoPuissanceR(double amount) const;

    double getRate() const { return m_rate; }
    double getStereoOffset() const { return m_stereoOffset; }
    int getRecurrence() const { return m_recurrence; }
    double getLeftOutput() const { return m_leftOutput; }
    double getRightOutput() const { return m_rightOutput; }

private:
    double _sine(double phase) const;
    double _power(double output, double amount) const;

    double m_sampleRate;
    double m_samplePeriod;
    double m_stepScale;
    double m_leftPhase = 0.0;
    double m_rightPhase = 0.0;
    double m_stereoOffset = 0.0;
    int m_tableSize = TableSize;
    int m_tableMask = TableSize - 1;
    std::unique_ptr<double[]> m_sineTable;
    bool m_tableReady = false;
    double m_rate = 0.1;
    int m_recurrence = 1;
    double m_rightOutput = 0.0;
    double m_leftOutput = 0.0;
    int m_powerTableLast = PowerTableSize - 2;
    double m_powerScale = 4095.0;
    double m_powerOffset = 4095.0;
    std::unique_ptr<double[]> m_powerTable;
};
