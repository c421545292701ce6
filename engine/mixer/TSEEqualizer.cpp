#include "engine/mixer/TSEEqualizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <type_traits>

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

/** Whether a sample's magnitude lies above threshold, |x| > t read as x > t or x < -t: eight
    samples at a time, two to a vector, so that a silent block costs little to read whole. */
bool anyLouderThan(const double* samples, int n, double threshold)
{
    using Pair = double __attribute__((vector_size(16)));
    using Mask = long long __attribute__((vector_size(16)));
    const Pair above = {threshold, threshold};
    const Pair below = -above;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        Mask loud = {0, 0};
        for (int k = 0; k < 8; k += 2) {
            Pair x;
            std::memcpy(&x, samples + i + k, sizeof x);
            loud |= (x > above) | (x < below);
        }
        if ((loud[0] | loud[1]) != 0)
            return true;
    }
    for (; i < n; ++i)
        if (std::fabs(samples[i]) > threshold)
            return true;
    return false;
}

bool arrived(double running, double target)
{
    return std::fabs(running - target) <= settledDistance * std::max(1.0, std::fabs(target));
}

} // namespace

template <typename T>
inline T TSEEqualizer::Memory<T>::run(const Biquad<T>& c, T x)
{
    const T y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

template <typename T>
inline T TSEEqualizer::Sections<T>::run(const Biquad<T> (&filters)[FilterCount], T gainLow, T gainMiddle, T gainHigh,
                                        T x)
{
    const T lowBand = memory[1].run(filters[LowPassLow], memory[0].run(filters[LowPassLow], x));
    const T highBand = memory[3].run(filters[HighPassHigh], memory[2].run(filters[HighPassHigh], x));
    T middleBand = memory[4].run(filters[HighPassLow], x);
    middleBand = memory[5].run(filters[HighPassLow], middleBand);
    middleBand = memory[6].run(filters[LowPassHigh], middleBand);
    middleBand = memory[7].run(filters[LowPassHigh], middleBand);
    return gainLow * lowBand + gainMiddle * middleBand + gainHigh * highBand;
}

TSEEqualizer::TSEEqualizer() = default;

void TSEEqualizer::setSampleRate(double rate)
{
    m_sampleRate = rate;
    m_smoothing = rate > 0.0 ? 1.0 - std::exp(-1.0 / (rate * 0.001 * 3.0)) : 1.0;
    for (int f = 0; f < FilterCount; ++f) {
        m_target[f] = passThrough;
        m_running[f] = passThrough;
    }
    m_sections = Sections<double> {};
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

    const bool loud = anyLouderThan(in, n, silenceThreshold);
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

namespace {

/** Two channels' numbers side by side: one vector instruction does the work of two. */
using Pair = double __attribute__((vector_size(16)));

/** What a run of one lane (a channel alone) or two (a pair) computes with. */
template <int Lanes>
struct LaneType;
template <>
struct LaneType<1>
{
    using type = double;
};
template <>
struct LaneType<2>
{
    using type = Pair;
};

/** The lanes' values side by side, value(k) giving lane k's. */
template <typename T, typename Value>
T gather(Value value)
{
    if constexpr (std::is_same_v<T, double>)
        return value(0);
    else
        return T {value(0), value(1)};
}

double lane(double value, int)
{
    return value;
}

double lane(Pair value, int k)
{
    return value[k];
}

} // namespace

/** Settled blocks' filters, gains and memories copied out for the length of a block, each
    number beside its twin of the other channel when two run as a pair: the compiler keeps
    them in registers and on the stack, not behind pointers the samples might alias, and the
    lanes compute in the same order, so that each channel comes out exactly as alone. */
template <int Lanes>
struct TSEEqualizer::SettledRun
{
    using T = typename LaneType<Lanes>::type;

    explicit SettledRun(TSEEqualizer* const (&blocks)[Lanes])
    {
        for (int f = 0; f < FilterCount; ++f) {
            const auto coefficient = [&](double Coeffs::*member) {
                return gather<T>([&](int k) { return blocks[k]->m_running[f].*member; });
            };
            filters[f] = {coefficient(&Coeffs::b0), coefficient(&Coeffs::b1), coefficient(&Coeffs::b2),
                          coefficient(&Coeffs::a1), coefficient(&Coeffs::a2)};
        }
        gainLow = gather<T>([&](int k) { return blocks[k]->m_gainLow.running; });
        gainMiddle = gather<T>([&](int k) { return blocks[k]->m_gainMiddle.running; });
        gainHigh = gather<T>([&](int k) { return blocks[k]->m_gainHigh.running; });
        for (int m = 0; m < Sections<T>::count; ++m) {
            const auto value = [&](double Memory<double>::*member) {
                return gather<T>([&](int k) { return blocks[k]->m_sections.memory[m].*member; });
            };
            sections.memory[m] = {value(&Memory<double>::x1), value(&Memory<double>::x2), value(&Memory<double>::y1),
                                  value(&Memory<double>::y2)};
        }
    }

    /** The memories back into the blocks. */
    void storeInto(TSEEqualizer* const (&blocks)[Lanes]) const
    {
        for (int m = 0; m < Sections<T>::count; ++m) {
            const Memory<T>& lanes = sections.memory[m];
            for (int k = 0; k < Lanes; ++k)
                blocks[k]->m_sections.memory[m] = {lane(lanes.x1, k), lane(lanes.x2, k), lane(lanes.y1, k),
                                                   lane(lanes.y2, k)};
        }
    }

    T operator()(T x) { return sections.run(filters, gainLow, gainMiddle, gainHigh, x); }

    Biquad<T> filters[FilterCount];
    T gainLow, gainMiddle, gainHigh;
    Sections<T> sections;
};

template <int Lanes>
void TSEEqualizer::runSettled(TSEEqualizer* const (&blocks)[Lanes], double* const (&in)[Lanes],
                              double* const (&out)[Lanes], int n)
{
    using T = typename SettledRun<Lanes>::T;
    SettledRun<Lanes> run(blocks);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < Lanes; ++k)
            in[k][i] += denormalGuard;
        const T y = run(gather<T>([&](int k) { return in[k][i]; }));
        for (int k = 0; k < Lanes; ++k)
            out[k][i] = lane(y, k);
    }
    run.storeInto(blocks);
}

void TSEEqualizer::Traitement(double* in, double* out, int n)
{
    switch (prepare(in, out, n)) {
    case Pass::Done: return;
    // Nothing glides: the filters alone, without the per-sample steps towards the targets.
    case Pass::Settled: runSettled<1>({this}, {in}, {out}, n); return;
    case Pass::Gliding: glide(in, out, n); return;
    }
}

void TSEEqualizer::TraitementStereo(TSEEqualizer& left, TSEEqualizer& right, double* inLeft, double* inRight,
                                    double* outLeft, double* outRight, int n)
{
    const Pass leftPass = left.prepare(inLeft, outLeft, n);
    const Pass rightPass = right.prepare(inRight, outRight, n);
    if (leftPass == Pass::Settled && rightPass == Pass::Settled) {
        runSettled<2>({&left, &right}, {inLeft, inRight}, {outLeft, outRight}, n);
        return;
    }
    for (auto [block, pass, in, out] :
         {std::tuple {&left, leftPass, inLeft, outLeft}, std::tuple {&right, rightPass, inRight, outRight}}) {
        if (pass == Pass::Settled)
            runSettled<1>({block}, {in}, {out}, n);
        else if (pass == Pass::Gliding)
            block->glide(in, out, n);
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
    Coeffs(&running)[FilterCount] = m_running;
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
        out[i] = m_sections.run(running, gainLow, gainMiddle, gainHigh, x);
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
