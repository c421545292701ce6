#pragma once
// The three-band crossover equaliser block of one audio channel.
#include "foundation/base/refcounted.h"

#include <atomic>
#include <cstdint>

/**
    Splits one channel at two edge frequencies into low, middle and high bands with
    fourth-order Linkwitz-Riley crossovers (two Butterworth sections in cascade per
    filter) and sums the bands again, each with its own gain.

    Setters may be called from any thread: they store a target and ask the audio thread
    to redesign the filters at the start of its next block, after which coefficients and
    gains glide in over about 3 ms (once arrived, a block filters without gliding). After 0.2 s of silent input the block outputs exact
    zeros without filtering, and wakes with its current settings on the first loud sample.
    Traitement() neither allocates nor locks.
*/
class TSEEqualizer : public zem::refcounted
{
public:
    /** Low edge 100 Hz, high edge 500 Hz, all gains 1, no sample rate yet. */
    TSEEqualizer();
    ~TSEEqualizer() override = default;

    /** Resets every filter to pass-through and clears its memories; band gains and the
        hold countdown stay. Not while Traitement() runs. */
    void setSampleRate(double rate);

    /** The low edge frequency in Hz; the new filters apply from the next block. */
    void setFreq1(double hz);
    /** The high edge frequency in Hz. */
    void setFreq2(double hz);
    /** Linear gain of the low band. */
    void setGainLow(double gain);
    /** Linear gain of the high band. */
    void setGainHigh(double gain);
    /** Linear gain of the middle band. */
    void setGainMidle(double gain);

    /** Filters n samples from in to out (which may be the same array). Adds the denormal
        guard to the input array. Audio thread. */
    void Traitement(double* in, double* out, int n);
    /** Traitement() of a stereo pair's two blocks, side by side where both filter without
        gliding (one vector instruction for both, lane by lane in the same order): each
        channel's output is exactly what its own Traitement() gives. */
    static void TraitementStereo(TSEEqualizer& left, TSEEqualizer& right, double* inLeft, double* inRight,
                                 double* outLeft, double* outRight, int n);

    /** Designs the four filters' targets from the edge frequencies. */
    void CalculCoeffs();

    /** Prototype record of a low-pass at the high edge with the stored quality factor. */
    void PasseBas();
    /** Prototype record of a high-pass at the high edge with the stored quality factor. */
    void PasseHaut();
    /** Maps the prototype record through the bilinear transform. */
    void TransformationBilineaire();
    /** The pre-warped frequency of hz: rate * tan(pi * hz / rate) / pi. */
    double TransformationFrequence(double hz) const;

    /** Whether the last block was skipped for silence. */
    bool isSleeping() const { return m_sleeping; }

private:
    /** One biquad's coefficients: of one channel (double), or of a pair side by side. */
    template <typename T>
    struct Biquad
    {
        T b0, b1, b2, a1, a2;
    };
    /** One section's memories: the last two inputs and outputs. */
    template <typename T>
    struct Memory
    {
        T x1, x2, y1, y2;
        inline T run(const Biquad<T>& c, T x);
    };

    enum Filter
    {
        LowPassLow = 0,
        LowPassHigh,
        HighPassLow,
        HighPassHigh,
        FilterCount
    };

    /** The memories of a channel's eight sections, or of a pair's side by side: the low
        band's two (0, 1), the high band's two (2, 3) and the middle band's four (4 to 7). */
    template <typename T>
    struct Sections
    {
        static constexpr int count = 8;
        Memory<T> memory[count];
        /** One sample through the crossovers and back together, each band at its gain. */
        inline T run(const Biquad<T> (&filters)[FilterCount], T gainLow, T gainMiddle, T gainHigh, T x);
    };

    using Coeffs = Biquad<double>;
    static constexpr Coeffs passThrough {1.0, 0.0, 0.0, 0.0, 0.0};

    /** A gain with its target (written by any thread) and its running value (audio thread). */
    struct Gain
    {
        std::atomic<double> target {1.0};
        double running = 1.0;
    };

    /** What a block does after its checks. */
    enum class Pass
    {
        /** Nothing left to filter: no samples, or silence written for a sleeping block. */
        Done,
        /** Filter with the coefficients and gains where they are. */
        Settled,
        /** Filter while coefficients or gains glide towards their targets. */
        Gliding
    };
    /** The start of a block: the redesign asked for, the silence check (writing the silence
        of a sleeping block), the wake-up. */
    Pass prepare(double* in, double* out, int n);
    template <int Lanes>
    struct SettledRun;
    /** The block's samples of settled blocks, one a lane: a channel alone, or a pair. */
    template <int Lanes>
    static void runSettled(TSEEqualizer* const (&blocks)[Lanes], double* const (&in)[Lanes],
                           double* const (&out)[Lanes], int n);
    /** The block's samples while gliding. */
    void glide(double* in, double* out, int n);

    void designPair(double hz, Coeffs& lowPass, Coeffs& highPass) const;
    /** Whether every coefficient and gain has arrived at its target (then set exactly to it):
        the block needs no gliding. */
    bool settled(double targetLow, double targetHigh, double targetMiddle);
    double usableFrequency(double hz) const;
    void jumpToTargets();

    std::int32_t m_holdCountdown = 0;
    std::int32_t m_holdLength = 0;
    double m_sampleRate = 0.0;
    double m_smoothing = 1.0;
    Coeffs m_target[FilterCount] = {passThrough, passThrough, passThrough, passThrough};
    Coeffs m_running[FilterCount] = {passThrough, passThrough, passThrough, passThrough};
    Sections<double> m_sections {};
    Gain m_gainLow, m_gainHigh, m_gainMiddle;
    std::atomic<double> m_freq1 {100.0};
    std::atomic<double> m_freq2 {500.0};
    std::atomic<bool> m_recompute {true};
    bool m_sleeping = false;

    /** Left by CalculCoeffs for the dormant prototype operations. */
    struct Prototype
    {
        double frequency = 0.0;
        double quality = 0.7071;
        double coefficients[6] = {};
    } m_prototype;
};
