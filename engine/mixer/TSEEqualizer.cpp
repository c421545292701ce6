#include "engine/mixer/TSEEqualizer.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// Thresholds and lengths kept in the single precision the block was tuned with.
constexpr double silenceThreshold = double(1e-6f);
constexpr double holdSeconds = double(0.2f);
constexpr double quality = 0.7071;
constexpr double denormalGuard = 1e-30;
constexpr double gainOffset = 1e-8;
constexpr double pi = 3.141592653589793;
/** Closer than this to its target (relative to the target's size, at least 1), a gliding
    coefficient or gain has arrived: far below what a sample can show. */
constexpr double settledDistance = 1e-12;

bool arrived(double running, double target)
{
    return std::fabs(running - target) <= settledDistance * std::max(1.0, std::fabs(target));
}

} // namespace

inline double TSEEqualizer::Section::run(const Coeffs& c, double x)
{
    const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

TSEEqualizer::TSEEqualizer() = default;

void TSEEqualizer::setSampleRate(double rate)
{
    m_sampleRate = rate;
    m_smoothing = rate > 0.0 ? 1.0 - std::exp(-1.0 / (rate * 0.001 * 3.0)) : 1.0;
    for (int f = 0; f < FilterCount; ++f) {
        m_target[f] = Coeffs();
        m_running[f] = Coeffs();
    }
    for (Section& s : m_low)
        s = Section();
    for (Section& s : m_high)
        s = Section();
    for (Section& s : m_middle)
        s = Section();
    m_holdLength = rate > 0.0 ? std::int32_t(rate * holdSeconds) : 0;
    // Start from the new design at once: gliding from pass-through would sum three
    // unfiltered bands, a burst at three times the level.
    m_sleeping = true;
    m_recompute.store(true, std::memory_order_release);
}

void TSEEqualizer::setFreq1(double hz)
{
    m_freq1.store(hz, std::memory_order_relaxed);
    m_recompute.store(true, std::memory_order_release);
}

void TSEEqualizer::setFreq2(double hz)
{
    m_freq2.store(hz, std::memory_order_relaxed);
    m_recompute.store(true, std::memory_order_release);
}

void TSEEqualizer::setGainLow(double gain)
{
    m_gainLow.target.store(gain + gainOffset, std::memory_order_relaxed);
    m_recompute.store(true, std::memory_order_release);
}

void TSEEqualizer::setGainHigh(double gain)
{
    m_gainHigh.target.store(gain + gainOffset, std::memory_order_relaxed);
    m_recompute.store(true, std::memory_order_release);
}

void TSEEqualizer::setGainMidle(double gain)
{
    m_gainMiddle.target.store(gain + gainOffset, std::memory_order_relaxed);
    m_recompute.store(true, std::memory_order_release);
}

double TSEEqualizer::usableFrequency(double hz) const
{
    // The design divides by the pre-warped frequency and needs tan() below its pole:
    // keep the edge strictly inside (0, Nyquist) so no setting yields non-finite samples.
    const double lowest = 1.0;
    const double highest = m_sampleRate * 0.49;
    if (!(hz > lowest))
        return lowest;
    if (!(hz < highest))
        return highest;
    return hz;
}

void TSEEqualizer::designPair(double hz, Coeffs& lowPass, Coeffs& highPass) const
{
    const double halfT = 0.5 / m_sampleRate;
    const double omega = m_sampleRate * std::tan(pi * hz / m_sampleRate) * 0.3183098861837907 * 6.283185307179586;
    const double u = 1.0 / (omega * omega);
    const double v = (1.0 / (omega * quality)) * halfT;
    const double w = halfT * halfT;
    const double a0 = u + v + w;
    const double a1 = 2.0 * (w - u) / a0;
    const double a2 = (u - v + w) / a0;
    lowPass = {w / a0, 2.0 * w / a0, w / a0, a1, a2};
    highPass = {u / a0, -2.0 * u / a0, u / a0, a1, a2};
}

void TSEEqualizer::CalculCoeffs()
{
    if (!(m_sampleRate > 0.0))
        return; // nothing to design against: stay pass-through
    const double low = usableFrequency(m_freq1.load(std::memory_order_relaxed));
    const double high = usableFrequency(m_freq2.load(std::memory_order_relaxed));
    designPair(low, m_target[LowPassLow], m_target[HighPassLow]);
    designPair(high, m_target[LowPassHigh], m_target[HighPassHigh]);

    const double halfT = 0.5 / m_sampleRate;
    const double omega = 2.0 * m_sampleRate * std::tan(pi * high / m_sampleRate);
    const double u = 1.0 / (omega * omega);
    const double v = (1.0 / (omega * quality)) * halfT;
    const double w = halfT * halfT;
    m_prototype.frequency = high;
    m_prototype.quality = quality;
    m_prototype.coefficients[0] = u;
    m_prototype.coefficients[1] = v;
    m_prototype.coefficients[2] = w;
    m_prototype.coefficients[3] = u + v + w;
    m_prototype.coefficients[4] = 2.0 * (w - u);
    m_prototype.coefficients[5] = u - v + w;
}

void TSEEqualizer::PasseBas()
{
    // Analogue prototype 1 / (s^2/w^2 + s/(wQ) + 1) as (b0, b1, b2, a0, a1, a2) in powers of s.
    const double omega = 2.0 * pi * TransformationFrequence(m_prototype.frequency);
    if (!(omega > 0.0))
        return;
    const double c[6] = {1.0, 0.0, 0.0, 1.0, 1.0 / (omega * m_prototype.quality), 1.0 / (omega * omega)};
    for (int i = 0; i < 6; ++i)
        m_prototype.coefficients[i] = c[i];
}

void TSEEqualizer::PasseHaut()
{
    const double omega = 2.0 * pi * TransformationFrequence(m_prototype.frequency);
    if (!(omega > 0.0))
        return;
    const double c[6] = {
        0.0, 0.0, 1.0 / (omega * omega), 1.0, 1.0 / (omega * m_prototype.quality), 1.0 / (omega * omega)};
    for (int i = 0; i < 6; ++i)
        m_prototype.coefficients[i] = c[i];
}

void TSEEqualizer::TransformationBilineaire()
{
    if (!(m_sampleRate > 0.0))
        return;
    // s = 2 fs (1 - z^-1) / (1 + z^-1), applied to numerator and denominator alike.
    const double k = 2.0 * m_sampleRate;
    const double k2 = k * k;
    double* c = m_prototype.coefficients;
    const double nb0 = c[0] + c[1] * k + c[2] * k2;
    const double nb1 = 2.0 * c[0] - 2.0 * c[2] * k2;
    const double nb2 = c[0] - c[1] * k + c[2] * k2;
    const double na0 = c[3] + c[4] * k + c[5] * k2;
    const double na1 = 2.0 * c[3] - 2.0 * c[5] * k2;
    const double na2 = c[3] - c[4] * k + c[5] * k2;
    if (na0 == 0.0)
        return;
    c[0] = nb0 / na0;
    c[1] = nb1 / na0;
    c[2] = nb2 / na0;
    c[3] = 1.0;
    c[4] = na1 / na0;
    c[5] = na2 / na0;
}

double TSEEqualizer::TransformationFrequence(double hz) const
{
    if (!(m_sampleRate > 0.0))
        return hz;
    return m_sampleRate * std::tan(pi * hz / m_sampleRate) / pi;
}

void TSEEqualizer::jumpToTargets()
{
    for (int f = 0; f < FilterCount; ++f)
        m_running[f] = m_target[f];
    m_gainLow.running = m_gainLow.target.load(std::memory_order_relaxed);
    m_gainHigh.running = m_gainHigh.target.load(std::memory_order_relaxed);
    m_gainMiddle.running = m_gainMiddle.target.load(std::memory_order_relaxed);
}

TSEEqualizer::Pass TSEEqualizer::prepare(double* in, double* out, int n)
{
    if (in == nullptr || out == nullptr || n <= 0)
        return Pass::Done;
    if (m_recompute.exchange(false, std::memory_order_acq_rel))
        CalculCoeffs();

    bool loud = false;
    for (int i = 0; i < n; ++i) {
        if (std::fabs(in[i]) > silenceThreshold) {
            loud = true;
            break;
        }
    }
    if (loud) {
        m_holdCountdown = m_holdLength;
    } else if (m_holdCountdown < 1) {
        m_sleeping = true;
        for (int i = 0; i < n; ++i)
            out[i] = 0.0;
        return Pass::Done;
    } else {
        m_holdCountdown -= n;
    }

    if (m_sleeping) {
        jumpToTargets();
        m_sleeping = false;
    }
    return settled(m_gainLow.target.load(std::memory_order_relaxed), m_gainHigh.target.load(std::memory_order_relaxed),
                   m_gainMiddle.target.load(std::memory_order_relaxed))
        ? Pass::Settled
        : Pass::Gliding;
}

/** A block's settled filters copied out for the length of a block: the compiler keeps
    them in registers and on the stack, not behind pointers the samples might alias. */
struct TSEEqualizer::SettledRun
{
    explicit SettledRun(const TSEEqualizer& block)
        : lowPassLow(block.m_running[LowPassLow])
        , highPassLow(block.m_running[HighPassLow])
        , lowPassHigh(block.m_running[LowPassHigh])
        , highPassHigh(block.m_running[HighPassHigh])
        , gainLow(block.m_gainLow.running)
        , gainMiddle(block.m_gainMiddle.running)
        , gainHigh(block.m_gainHigh.running)
        , low {block.m_low[0], block.m_low[1]}
        , high {block.m_high[0], block.m_high[1]}
        , middle {block.m_middle[0], block.m_middle[1], block.m_middle[2], block.m_middle[3]}
    {
    }

    /** The filters' memories back into the block. */
    void storeInto(TSEEqualizer& block) const
    {
        for (int i = 0; i < 2; ++i) {
            block.m_low[i] = low[i];
            block.m_high[i] = high[i];
        }
        for (int i = 0; i < 4; ++i)
            block.m_middle[i] = middle[i];
    }

    double operator()(double x)
    {
        const double lowBand = low[1].run(lowPassLow, low[0].run(lowPassLow, x));
        const double highBand = high[1].run(highPassHigh, high[0].run(highPassHigh, x));
        double middleBand = middle[0].run(highPassLow, x);
        middleBand = middle[1].run(highPassLow, middleBand);
        middleBand = middle[2].run(lowPassHigh, middleBand);
        middleBand = middle[3].run(lowPassHigh, middleBand);
        return gainLow * lowBand + gainMiddle * middleBand + gainHigh * highBand;
    }

    const Coeffs lowPassLow;
    const Coeffs highPassLow;
    const Coeffs lowPassHigh;
    const Coeffs highPassHigh;
    const double gainLow;
    const double gainMiddle;
    const double gainHigh;
    Section low[2];
    Section high[2];
    Section middle[4];
};

/** The settled filters of a stereo pair's two blocks, each number beside its twin of the
    other channel: one vector instruction does the work of two, lane by lane in the same
    order, so that each channel's samples come out exactly as its own SettledRun gives them. */
struct TSEEqualizer::StereoSettledRun
{
    using Pair = double __attribute__((vector_size(16)));

    struct PairCoeffs
    {
        PairCoeffs(const Coeffs& l, const Coeffs& r)
            : b0 {l.b0, r.b0}
            , b1 {l.b1, r.b1}
            , b2 {l.b2, r.b2}
            , a1 {l.a1, r.a1}
            , a2 {l.a2, r.a2}
        {
        }
        Pair b0, b1, b2, a1, a2;
    };

    struct PairSection
    {
        PairSection(const Section& l, const Section& r)
            : x1 {l.x1, r.x1}
            , x2 {l.x2, r.x2}
            , y1 {l.y1, r.y1}
            , y2 {l.y2, r.y2}
        {
        }
        void storeInto(Section& l, Section& r) const
        {
            l = Section {x1[0], x2[0], y1[0], y2[0]};
            r = Section {x1[1], x2[1], y1[1], y2[1]};
        }
        Pair run(const PairCoeffs& c, Pair x)
        {
            const Pair y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
        Pair x1, x2, y1, y2;
    };

    StereoSettledRun(const TSEEqualizer& l, const TSEEqualizer& r)
        : lowPassLow(l.m_running[LowPassLow], r.m_running[LowPassLow])
        , highPassLow(l.m_running[HighPassLow], r.m_running[HighPassLow])
        , lowPassHigh(l.m_running[LowPassHigh], r.m_running[LowPassHigh])
        , highPassHigh(l.m_running[HighPassHigh], r.m_running[HighPassHigh])
        , gainLow {l.m_gainLow.running, r.m_gainLow.running}
        , gainMiddle {l.m_gainMiddle.running, r.m_gainMiddle.running}
        , gainHigh {l.m_gainHigh.running, r.m_gainHigh.running}
        , low {{l.m_low[0], r.m_low[0]}, {l.m_low[1], r.m_low[1]}}
        , high {{l.m_high[0], r.m_high[0]}, {l.m_high[1], r.m_high[1]}}
        , middle {{l.m_middle[0], r.m_middle[0]},
                  {l.m_middle[1], r.m_middle[1]},
                  {l.m_middle[2], r.m_middle[2]},
                  {l.m_middle[3], r.m_middle[3]}}
    {
    }

    void storeInto(TSEEqualizer& l, TSEEqualizer& r) const
    {
        for (int i = 0; i < 2; ++i) {
            low[i].storeInto(l.m_low[i], r.m_low[i]);
            high[i].storeInto(l.m_high[i], r.m_high[i]);
        }
        for (int i = 0; i < 4; ++i)
            middle[i].storeInto(l.m_middle[i], r.m_middle[i]);
    }

    Pair operator()(Pair x)
    {
        const Pair lowBand = low[1].run(lowPassLow, low[0].run(lowPassLow, x));
        const Pair highBand = high[1].run(highPassHigh, high[0].run(highPassHigh, x));
        Pair middleBand = middle[0].run(highPassLow, x);
        middleBand = middle[1].run(highPassLow, middleBand);
        middleBand = middle[2].run(lowPassHigh, middleBand);
        middleBand = middle[3].run(lowPassHigh, middleBand);
        return gainLow * lowBand + gainMiddle * middleBand + gainHigh * highBand;
    }

    const PairCoeffs lowPassLow;
    const PairCoeffs highPassLow;
    const PairCoeffs lowPassHigh;
    const PairCoeffs highPassHigh;
    const Pair gainLow;
    const Pair gainMiddle;
    const Pair gainHigh;
    PairSection low[2];
    PairSection high[2];
    PairSection middle[4];
};

void TSEEqualizer::Traitement(double* in, double* out, int n)
{
    switch (prepare(in, out, n)) {
    case Pass::Done: return;
    case Pass::Settled: {
        // Nothing glides: the filters alone, without the per-sample steps towards the targets.
        SettledRun filters(*this);
        for (int i = 0; i < n; ++i) {
            in[i] += denormalGuard;
            out[i] = filters(in[i]);
        }
        filters.storeInto(*this);
        return;
    }
    case Pass::Gliding: glide(in, out, n); return;
    }
}

void TSEEqualizer::TraitementStereo(TSEEqualizer& left, TSEEqualizer& right, double* inLeft, double* inRight,
                                    double* outLeft, double* outRight, int n)
{
    const Pass leftPass = left.prepare(inLeft, outLeft, n);
    const Pass rightPass = right.prepare(inRight, outRight, n);
    if (leftPass == Pass::Settled && rightPass == Pass::Settled) {
        // Both channels in one pass, side by side in one vector.
        StereoSettledRun filters(left, right);
        for (int i = 0; i < n; ++i) {
            inLeft[i] += denormalGuard;
            inRight[i] += denormalGuard;
            const StereoSettledRun::Pair y = filters(StereoSettledRun::Pair {inLeft[i], inRight[i]});
            outLeft[i] = y[0];
            outRight[i] = y[1];
        }
        filters.storeInto(left, right);
        return;
    }
    for (auto [block, pass, in, out] :
         {std::tuple {&left, leftPass, inLeft, outLeft}, std::tuple {&right, rightPass, inRight, outRight}}) {
        if (pass == Pass::Settled) {
            SettledRun filters(*block);
            for (int i = 0; i < n; ++i) {
                in[i] += denormalGuard;
                out[i] = filters(in[i]);
            }
            filters.storeInto(*block);
        } else if (pass == Pass::Gliding) {
            block->glide(in, out, n);
        }
    }
}

void TSEEqualizer::glide(double* in, double* out, int n)
{
    const double targetLow = m_gainLow.target.load(std::memory_order_relaxed);
    const double targetHigh = m_gainHigh.target.load(std::memory_order_relaxed);
    const double targetMiddle = m_gainMiddle.target.load(std::memory_order_relaxed);
    const double step = m_smoothing;
    double gainLow = m_gainLow.running;
    double gainHigh = m_gainHigh.running;
    double gainMiddle = m_gainMiddle.running;
    Coeffs* running = m_running;
    const Coeffs* target = m_target;

    for (int i = 0; i < n; ++i) {
        in[i] += denormalGuard;
        const double x = in[i];
        for (int f = 0; f < FilterCount; ++f) {
            Coeffs& r = running[f];
            const Coeffs& t = target[f];
            r.b0 -= (r.b0 - t.b0) * step;
            r.b1 -= (r.b1 - t.b1) * step;
            r.b2 -= (r.b2 - t.b2) * step;
            r.a1 -= (r.a1 - t.a1) * step;
            r.a2 -= (r.a2 - t.a2) * step;
        }
        gainLow -= (gainLow - targetLow) * step;
        gainHigh -= (gainHigh - targetHigh) * step;
        gainMiddle -= (gainMiddle - targetMiddle) * step;

        const double low = m_low[1].run(running[LowPassLow], m_low[0].run(running[LowPassLow], x));
        const double high = m_high[1].run(running[HighPassHigh], m_high[0].run(running[HighPassHigh], x));
        double middle = m_middle[0].run(running[HighPassLow], x);
        middle = m_middle[1].run(running[HighPassLow], middle);
        middle = m_middle[2].run(running[LowPassHigh], middle);
        middle = m_middle[3].run(running[LowPassHigh], middle);
        out[i] = gainLow * low + gainMiddle * middle + gainHigh * high;
    }
    m_gainLow.running = gainLow;
    m_gainHigh.running = gainHigh;
    m_gainMiddle.running = gainMiddle;
}

bool TSEEqualizer::settled(double targetLow, double targetHigh, double targetMiddle)
{
    if (!arrived(m_gainLow.running, targetLow) || !arrived(m_gainHigh.running, targetHigh)
        || !arrived(m_gainMiddle.running, targetMiddle))
        return false;
    for (int f = 0; f < FilterCount; ++f) {
        const Coeffs& r = m_running[f];
        const Coeffs& t = m_target[f];
        if (!arrived(r.b0, t.b0) || !arrived(r.b1, t.b1) || !arrived(r.b2, t.b2) || !arrived(r.a1, t.a1)
            || !arrived(r.a2, t.a2))
            return false;
    }
    // Landed exactly, so that the glide's last step leaves no trace.
    for (int f = 0; f < FilterCount; ++f)
        m_running[f] = m_target[f];
    m_gainLow.running = targetLow;
    m_gainHigh.running = targetHigh;
    m_gainMiddle.running = targetMiddle;
    return true;
}
