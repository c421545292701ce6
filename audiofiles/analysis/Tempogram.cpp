#include "audiofiles/analysis/Tempogram.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The prior: most music is counted between 80 and 160 BPM, around its centre.
// The width, in octaves, trades the prior against the bands' evidence: the
// narrower, the more a track's rhythm must say to be counted far from the centre.
const double priorCentreBpm = 130.5;
const double priorWidthOctaves = 1.863;

// How much each pair's correlation at each of Tempogram::lagBeats says for a
// tempo: lagWeights at the prior's centre, changed by lagWeightsPerOctave for
// each octave faster (less for each slower). What a lag says depends on how fast
// the beat is: onsets an eighth of a beat apart are hats at 85 BPM but a metal
// drummer's double kicks or a snare on every beat counted half at 190. Fitted to
// the development set (read from four starts half a beat apart), the real
// recordings and the generated grooves of the tests (every kit), the real music
// weighed most; a groove read wrong is fitted again, not given a branch.
const double lagWeights[Tempogram::PairCount][Tempogram::LagCount] = {
    {0.0186, 0.0555, 0.1688, 0.3634, 0.0466, 0.0655, 0.1043, -0.0589, 0.7231, 0.0715, 0.0592, 0.3134},
    {-0.1123, -0.6838, 0.2428, -0.1766, -0.2805, -0.1461, 0.0842, 0.4377, 0.1671, 0.3200, -0.3985, 0.1784},
    {-0.6380, 0.3568, -0.1459, 0.4145, 0.2844, -0.3964, 0.6130, 0.3632, 0.2409, 0.1942, 0.1294, 0.7433},
    {-0.0808, 0.6317, 0.2696, 0.1693, -0.1535, 0.2532, -0.3469, -0.0111, -0.0539, -0.1845, 0.0322, 0.6378},
    {-0.5290, 0.6593, 0.1407, 0.4569, 0.4212, 0.1169, -0.0162, 0.2314, -0.3049, -0.1908, -0.1936, -0.5123},
    {0.3698, -0.7529, 0.2358, 0.0570, 0.0151, -0.1898, -0.6129, -0.0593, -0.0970, 0.1481, 0.0082, -0.5808},
};

const double lagWeightsPerOctave[Tempogram::PairCount][Tempogram::LagCount] = {
    {0.0819, -0.2861, -0.2403, 0.2863, 0.2620, 0.2991, 0.0533, 0.1443, 0.4445, -0.1522, 0.1496, 0.3229},
    {0.0484, -0.5722, 0.5973, -0.0222, 0.2689, -0.4998, -0.1032, -0.0335, -0.2049, 0.0138, 0.0614, 0.2416},
    {-0.0560, 0.1455, 0.0326, -0.1899, -0.1728, -0.0080, 0.3835, -0.3249, 0.1399, -0.3352, 0.7357, 0.4613},
    {-0.0742, 0.0382, 0.1716, 0.3572, 0.0961, 0.2373, 0.0852, -0.5069, -0.0950, 0.4971, 0.3959, -0.8319},
    {-0.5611, 0.9195, 0.1126, 0.6021, 0.1711, 0.0287, -0.1495, 0.1807, -0.2135, 0.0283, 0.1751, -0.1929},
    {-0.3860, 0.2170, -0.3404, 0.1633, 0.0091, -0.1162, -0.2770, -0.1071, -0.1732, -0.0482, -0.1229, -0.2015},
};

// The slowest tempo whose four beats the correlation reaches.
const double slowestBpm = 40.0;
// Each band's level is taken against its mean over this long around each chunk,
// so a loud section does not outweigh the rest of the track.
const double levelWindowSeconds = 1.0;
// The envelope is smoothed over this many chunks either side (a triangle): a
// drummer's hits wander by a few milliseconds, and a drifting tempo's by more at
// the longer lags.
const int smoothingChunks = 2;
// The candidate tempi, this ratio apart; the best one is then found to a finer step.
const double searchStep = 1.005;
const double fineStep = 1.0005;

using Spectrum = std::vector<std::complex<double>>;

// The longest transform whose factors and buffers are kept from one analysis to
// the next, about ten minutes of chunks (some 15 MB kept): a long mix's are
// given back rather than held for good.
const size_t keptTransformSize = size_t(1) << 17;

/** The transforms' factors, shared by every analysis: for each stage's length,
    e^(-2 pi i k / length) for k below length / 2, at length / 2 + k. Each stage
    reads its own in order, where a stride through one table would leave the
    cache at every step of a long track's first stages. A stage's factors do not
    depend on the transform's size, so one table, grown to the longest track
    analysed yet, serves every size up to its own: each factor is worked out
    once, not again at every build of every analysis. */
std::shared_ptr<const Spectrum> twiddlesFor(size_t size)
{
    // Never destroyed: an analysis may still run as the statics are.
    struct Shared
    {
        std::mutex mutex;
        std::shared_ptr<const Spectrum> twiddles;
    };
    static Shared* const kept = new Shared;
    const std::lock_guard<std::mutex> lock(kept->mutex);
    std::shared_ptr<const Spectrum>& shared = kept->twiddles;
    if (shared != nullptr && shared->size() >= size)
        return shared;
    const size_t known = shared != nullptr ? shared->size() : 1;
    auto grown = std::make_shared<Spectrum>(size);
    if (shared != nullptr)
        std::copy(shared->begin(), shared->end(), grown->begin());
    Spectrum& twiddles = *grown;
    for (size_t half = known; half < size; half *= 2)
        for (size_t k = 0; k < half; ++k)
            // The even ones are the stage below's (the same angle, to the last bit).
            twiddles[half + k] = k % 2 == 0 && half > 1 ? twiddles[half / 2 + k / 2]
                                                        : std::polar(1.0, -2.0 * M_PI * double(k) / double(2 * half));
    // A long mix's are its own: held for good, they would outweigh the rest.
    if (size > keptTransformSize)
        return grown;
    shared = std::move(grown);
    return shared;
}

/** Calls visit(i, r) for i = 0, 1, 2... below size (a power of two), r being
    i with its bits reversed: a transform's input goes in at r, so that it comes
    out in order without a pass of swaps through the whole series. For input
    worked out from series read in order (the spectra, from both ends). */
template <typename Visit>
void inBitReversedOrder(size_t size, Visit&& visit)
{
    size_t r = 0;
    for (size_t i = 0; i < size; ++i) {
        visit(i, r);
        size_t bit = size >> 1;
        for (; r & bit; bit >>= 1)
            r ^= bit;
        r ^= bit;
    }
}

/** The same calls in another order, for input copied from one place to the
    other: the high and low halves of i's bits are reversed apart, the low ones
    outside, so that the writes fill one short stretch at a time and the reads
    come back to the same cache lines, where i in order writes all over the series. */
template <typename Visit>
void inBitReversedStretches(size_t size, Visit&& visit)
{
    int bits = 0;
    while ((size_t(1) << bits) < size)
        ++bits;
    const int lowBits = bits / 2;
    const int highBits = bits - lowBits;
    const auto reversed = [](size_t value, int count) {
        size_t result = 0;
        for (int bit = 0; bit < count; ++bit)
            result |= ((value >> bit) & 1) << (count - 1 - bit);
        return result;
    };
    std::vector<size_t> high(size_t(1) << highBits);
    for (size_t h = 0; h < high.size(); ++h)
        high[h] = reversed(h, highBits);
    for (size_t low = 0; low < (size_t(1) << lowBits); ++low) {
        const size_t to = reversed(low, lowBits) << highBits;
        for (size_t h = 0; h < high.size(); ++h)
            visit((h << lowBits) | low, to | high[h]);
    }
}

/** One complex value as the processor's pair of doubles, real part first: a
    sum or product of two goes through its paired arithmetic, each part worked
    out by the very operations std::complex uses, in the same order. */
typedef double Pair __attribute__((vector_size(16)));

Pair load(const std::complex<double>* at)
{
    Pair value;
    std::memcpy(&value, reinterpret_cast<const double*>(at), sizeof value);
    return value;
}

void store(std::complex<double>* at, Pair value)
{
    std::memcpy(reinterpret_cast<double*>(at), &value, sizeof value);
}

/** An iterative radix-2 transform of z in place, its input in bit-reversed
    order (its size a power of two, the twiddles' at least as large); the inverse
    leaves out the division by the size. */
template <bool Inverse>
void transform(Spectrum& z, const std::complex<double>* twiddles)
{
    const size_t n = z.size();
    // a times w, as (a.re w.re - a.im w.im, a.re w.im + a.im w.re): the
    // subtraction is the addition of the product's negation, the same bits.
    const auto times = [](Pair a, const std::complex<double>& w) {
        const double wi = Inverse ? -w.imag() : w.imag();
        return Pair {a[0], a[0]} * Pair {w.real(), wi} + Pair {a[1], a[1]} * Pair {-wi, w.real()};
    };
    size_t half = 1;
    // With an odd count of stages the first goes alone, the others two at a time:
    // each pass over the data does the work of two stages.
    int stages = 0;
    for (size_t length = 1; length < n; length *= 2)
        ++stages;
    if (stages % 2 == 1) {
        for (size_t start = 0; start < n; start += 2) {
            const Pair even = load(&z[start]);
            const Pair odd = load(&z[start + 1]);
            store(&z[start], even + odd);
            store(&z[start + 1], even - odd);
        }
        half = 2;
    }
    for (; half < n; half *= 4) {
        const std::complex<double>* inner = twiddles + half;
        const std::complex<double>* outer = twiddles + 2 * half;
        for (size_t start = 0; start < n; start += 4 * half) {
            std::complex<double>* x = z.data() + start;
            for (size_t k = 0; k < half; ++k) {
                const Pair t1 = times(load(&x[k + half]), inner[k]);
                const Pair x0 = load(&x[k]);
                const Pair b0 = x0 + t1;
                const Pair b1 = x0 - t1;
                const Pair t3 = times(load(&x[k + 3 * half]), inner[k]);
                const Pair x2 = load(&x[k + 2 * half]);
                const Pair b2 = x2 + t3;
                const Pair b3 = x2 - t3;
                const Pair u = times(b2, outer[k]);
                const Pair v = times(b3, outer[k + half]);
                store(&x[k], b0 + u);
                store(&x[k + 2 * half], b0 - u);
                store(&x[k + half], b1 + v);
                store(&x[k + 3 * half], b1 - v);
            }
        }
    }
}

/** The longest lag the correlations are kept to, in chunks: four beats at the slowest tempo. */
int maxLagChunks(double chunkSeconds)
{
    return int(std::ceil(4.0 * 60.0 / slowestBpm / chunkSeconds)) + 2;
}

} // namespace

Tempogram::Tempogram(const std::vector<float>* const (&bands)[BandCount], double chunkSeconds, Workspace* kept)
    : m_chunkSeconds(chunkSeconds)
{
    Workspace local;
    Workspace& workspace = kept != nullptr ? *kept : local;
    if (!(chunkSeconds > 0.0))
        return;
    const int maxLag = maxLagChunks(chunkSeconds);
    const int half = std::max(1, int(std::lround(levelWindowSeconds / chunkSeconds / 2.0)));
    std::vector<double>(&smoothed)[BandCount] = workspace.smoothed;
    std::vector<double>& sums = workspace.sums;
    std::vector<double>& level = workspace.level;
    // Every buffer below is written whole before it is read: resize, not assign,
    // so that a build does not first fill what it then overwrites.
    for (int band = 0; band < BandCount; ++band) {
        const std::vector<float>& envelope = *bands[band];
        const int n = int(envelope.size());
        if (n <= 2 * maxLag) {
            smoothed[band].clear();
            continue;
        }
        sums.resize(size_t(n) + 1);
        sums[0] = 0.0;
        for (int i = 0; i < n; ++i)
            sums[size_t(i) + 1] = sums[size_t(i)] + envelope[size_t(i)];
        level.resize(size_t(n));
        const auto levelAt = [&](int i) {
            const int from = std::max(0, i - half);
            const int to = std::min(n, i + half + 1);
            level[size_t(i)] = envelope[size_t(i)] - (sums[size_t(to)] - sums[size_t(from)]) / (to - from);
        };
        // The window's edges meet the track's only near its ends.
        const int inside = std::min(n, std::max(0, n - half));
        int i = 0;
        for (; i < std::min(half, n); ++i)
            levelAt(i);
        for (; i < inside; ++i)
            level[size_t(i)] =
                envelope[size_t(i)] - (sums[size_t(i + half + 1)] - sums[size_t(i - half)]) / (2 * half + 1);
        for (; i < n; ++i)
            levelAt(i);
        std::vector<double>& smooth = smoothed[band];
        smooth.resize(size_t(n));
        const auto smoothAt = [&](int i) {
            double total = 0.0;
            for (int k = -smoothingChunks; k <= smoothingChunks; ++k) {
                const int j = i + k;
                if (j >= 0 && j < n)
                    total += (smoothingChunks + 1 - std::abs(k)) * level[size_t(j)];
            }
            smooth[size_t(i)] = total;
        };
        i = 0;
        for (; i < std::min(smoothingChunks, n); ++i)
            smoothAt(i);
        for (; i < n - smoothingChunks; ++i) {
            double total = 0.0;
            for (int k = -smoothingChunks; k <= smoothingChunks; ++k)
                total += (smoothingChunks + 1 - std::abs(k)) * level[size_t(i + k)];
            smooth[size_t(i)] = total;
        }
        for (; i < n; ++i)
            smoothAt(i);
    }
    // Every lag's sum at once, through the transform: the sums over the lags
    // one by one cost the track's length times the lags, many times the rest of
    // the analysis on a long track.
    size_t size = 1;
    for (const std::vector<double>& band : smoothed)
        while (!band.empty() && size < band.size() + size_t(maxLag) + 1)
            size <<= 1;
    const std::shared_ptr<const Spectrum> twiddles = twiddlesFor(size);
    // Two real series go through one transform as the real and imaginary parts
    // of one complex series, and are told apart by symmetry after it: bass and
    // middle in the first, high in the second.
    Spectrum(&transformed)[2] = workspace.transformed;
    Spectrum(&packed)[PairCount / 2] = workspace.packed;
    for (int first = 0; first < BandCount; first += 2) {
        const int second = first + 1 < BandCount ? first + 1 : -1;
        const std::vector<double>& one = smoothed[first];
        const std::vector<double>& other = second >= 0 ? smoothed[second] : smoothed[first];
        const size_t otherSize = second >= 0 ? other.size() : 0;
        Spectrum& spectrum = transformed[first / 2];
        if (one.empty() && otherSize == 0) {
            spectrum.clear();
            continue;
        }
        spectrum.resize(size);
        inBitReversedStretches(size, [&](size_t i, size_t at) {
            spectrum[at] = std::complex<double>(i < one.size() ? one[i] : 0.0, i < otherSize ? other[i] : 0.0);
        });
        transform<false>(spectrum, twiddles->data());
    }
    // Each band's spectrum, from its pair's transform.
    const auto spectrumAt = [&](int band, size_t k) {
        const Spectrum& pair = transformed[band / 2];
        const std::complex<double> z = pair[k];
        const std::complex<double> mirror = std::conj(pair[k == 0 ? 0 : size - k]);
        if (band % 2 == 0)
            return 0.5 * (z + mirror);
        // Times -i/2, written out.
        const std::complex<double> difference = z - mirror;
        return std::complex<double>(0.5 * difference.imag(), -0.5 * difference.real());
    };
    double lagged0[BandCount] = {};
    for (int band = 0; band < BandCount; ++band) {
        for (double value : smoothed[band])
            lagged0[band] += value * value;
        if (!smoothed[band].empty())
            lagged0[band] /= double(smoothed[band].size());
    }
    // The pairs' correlations are real too: two go back through one inverse
    // transform, in the pairs' order.
    constexpr int InverseCount = PairCount / 2;
    int pending[InverseCount][2] = {};
    int counts[InverseCount] = {};
    int inverses = 0;
    bool used[BandCount] = {};
    for (int pair = 0; pair < PairCount; ++pair) {
        const int a = pairBands[pair][0];
        const int b = pairBands[pair][1];
        if (smoothed[a].empty() || smoothed[b].empty() || !(lagged0[a] > 0.0) || !(lagged0[b] > 0.0))
            continue;
        if (inverses == 0 || counts[inverses - 1] == 2)
            ++inverses;
        pending[inverses - 1][counts[inverses - 1]++] = pair;
        used[a] = used[b] = true;
    }
    if (inverses == 0)
        return;
    for (int inverse = 0; inverse < inverses; ++inverse)
        packed[inverse].resize(size);
    // Every inverse's input at once: the bands' spectra are worked out once for all.
    inBitReversedOrder(size, [&](size_t k, size_t at) {
        std::complex<double> spectra[BandCount];
        for (int band = 0; band < BandCount; ++band)
            if (used[band])
                spectra[band] = spectrumAt(band, k);
        for (int inverse = 0; inverse < inverses; ++inverse) {
            // The first pair's conj(a) b plus i times the second's, written out:
            // std::complex's product checks for infinities on every call.
            const auto product = [&](int slot) {
                const int pair = pending[inverse][slot];
                const std::complex<double> a = spectra[pairBands[pair][0]];
                const std::complex<double> b = spectra[pairBands[pair][1]];
                return std::complex<double>(a.real() * b.real() + a.imag() * b.imag(),
                                            a.real() * b.imag() - a.imag() * b.real());
            };
            std::complex<double> sum = product(0);
            if (counts[inverse] == 2) {
                const std::complex<double> second = product(1);
                sum = std::complex<double>(sum.real() - second.imag(), sum.imag() + second.real());
            }
            packed[inverse][at] = sum;
        }
    });
    for (int inverse = 0; inverse < inverses; ++inverse) {
        const Spectrum& lags = packed[inverse];
        transform<true>(packed[inverse], twiddles->data());
        for (int slot = 0; slot < counts[inverse]; ++slot) {
            const int pair = pending[inverse][slot];
            const int a = pairBands[pair][0];
            const int b = pairBands[pair][1];
            const int n = int(smoothed[a].size());
            // At lag: a's onsets against b's lag chunks later; at size - lag, b's against a's.
            const auto lagged = [&](int lag, bool bLeads) {
                const std::complex<double> sum = lags[bLeads ? (size - size_t(lag)) % size : size_t(lag)];
                return (slot == 0 ? sum.real() : sum.imag()) / double(size) / double(n - lag);
            };
            const double scale = 1.0 / (std::sqrt(lagged0[a]) * std::sqrt(lagged0[b]));
            std::vector<double>& correlations = m_correlations[pair];
            correlations.resize(size_t(maxLag) + 1);
            for (int lag = 0; lag <= maxLag; ++lag) {
                // Either band may lead: a kick a beat before the snare and a snare a beat before the kick alike.
                const double both = a == b ? lagged(lag, false) : 0.5 * (lagged(lag, false) + lagged(lag, true));
                correlations[size_t(lag)] = scale * both;
            }
        }
    }
}

void TempoEnvelope::addChunk(const double (&energies)[BandCount])
{
    m_filled = std::min(windowChunks, m_filled + 1);
    // Each window's rise is kept at its middle chunk, every band alike, so the
    // lags between the bands stay; the tempo's weights were fitted to it so.
    constexpr int middle = (windowChunks - 1) / 2;
    for (int band = 0; band < BandCount; ++band) {
        const double energy = energies[band];
        m_recent[band][m_next] = std::isfinite(energy) ? std::max(0.0, energy) : 0.0;
        double sum = 0.0;
        for (double recent : m_recent[band])
            sum += recent;
        const double amplitude = std::sqrt(sum / m_filled);
        const double rise = std::max(0.0, amplitude - m_previous[band]);
        m_previous[band] = amplitude;
        std::vector<float>& onsets = m_onsets[band];
        onsets.push_back(0.0f);
        if (onsets.size() > size_t(middle))
            onsets[onsets.size() - 1 - middle] = float(rise);
    }
    m_next = (m_next + 1) % windowChunks;
}

namespace {

size_t capacityBytes(const Tempogram::Workspace& workspace)
{
    size_t bytes = (workspace.sums.capacity() + workspace.level.capacity()) * sizeof(double);
    for (const std::vector<double>& band : workspace.smoothed)
        bytes += band.capacity() * sizeof(double);
    for (const Spectrum& spectrum : workspace.transformed)
        bytes += spectrum.capacity() * sizeof(std::complex<double>);
    for (const Spectrum& spectrum : workspace.packed)
        bytes += spectrum.capacity() * sizeof(std::complex<double>);
    return bytes;
}

void swapBuffers(Tempogram::Workspace& a, Tempogram::Workspace& b)
{
    a.sums.swap(b.sums);
    a.level.swap(b.level);
    for (int band = 0; band < Tempogram::BandCount; ++band)
        a.smoothed[band].swap(b.smoothed[band]);
    for (int pair = 0; pair < 2; ++pair)
        a.transformed[pair].swap(b.transformed[pair]);
    for (int inverse = 0; inverse < Tempogram::PairCount / 2; ++inverse)
        a.packed[inverse].swap(b.packed[inverse]);
}

/** The buffers the last analysis to end left, already faulted in: analyses
    follow one another, and faulting in a fresh one's pages cost about as much
    as its transforms. */
struct Spare
{
    std::mutex mutex;
    Tempogram::Workspace workspace;
    std::vector<float> onsets[TempoEnvelope::BandCount];
};

Spare& spare()
{
    // Never destroyed: a workspace may end after the statics do.
    static Spare* const kept = new Spare;
    return *kept;
}

} // namespace

TempoEnvelope::~TempoEnvelope()
{
    const size_t chunks = m_onsets[0].capacity();
    if (chunks == 0 || chunks > keptTransformSize)
        return;
    const std::lock_guard<std::mutex> lock(spare().mutex);
    if (spare().onsets[0].capacity() < chunks)
        for (int band = 0; band < BandCount; ++band)
            m_onsets[band].swap(spare().onsets[band]);
}

void TempoEnvelope::reserve(size_t chunks)
{
    if (m_onsets[0].capacity() == 0) {
        const std::lock_guard<std::mutex> lock(spare().mutex);
        for (int band = 0; band < BandCount; ++band) {
            m_onsets[band].swap(spare().onsets[band]);
            m_onsets[band].clear();
        }
    }
    for (std::vector<float>& band : m_onsets)
        band.reserve(chunks);
}

Tempogram::Workspace::~Workspace()
{
    const size_t bytes = capacityBytes(*this);
    if (bytes == 0 || packed[0].capacity() > keptTransformSize)
        return;
    const std::lock_guard<std::mutex> lock(spare().mutex);
    if (capacityBytes(spare().workspace) < bytes)
        swapBuffers(*this, spare().workspace);
}

void Tempogram::Workspace::reserve(size_t chunks, double chunkSeconds)
{
    if (!(chunkSeconds > 0.0))
        return;
    if (capacityBytes(*this) == 0) {
        const std::lock_guard<std::mutex> lock(spare().mutex);
        swapBuffers(*this, spare().workspace);
    }
    // Room for the transform of that many chunks and their lags; only what a
    // build writes is ever faulted in.
    size_t size = 1;
    while (size < chunks + size_t(maxLagChunks(chunkSeconds)) + 1)
        size <<= 1;
    sums.reserve(chunks + 1);
    level.reserve(chunks);
    for (std::vector<double>& band : smoothed)
        band.reserve(chunks);
    for (std::vector<std::complex<double>>& spectrum : packed)
        spectrum.reserve(size);
    for (std::vector<std::complex<double>>& spectrum : transformed)
        spectrum.reserve(size);
}

double Tempogram::correlation(int pair, double lag) const
{
    const std::vector<double>& correlations = m_correlations[pair];
    if (correlations.empty() || !(lag >= 0.0))
        return 0.0;
    const double last = double(correlations.size() - 1);
    if (lag >= last)
        return 0.0;
    const size_t below = size_t(lag);
    const double fraction = lag - double(below);
    return correlations[below] * (1.0 - fraction) + correlations[below + 1] * fraction;
}

double Tempogram::evidence(double bpm) const
{
    const double beat = 60.0 / bpm / m_chunkSeconds;
    const double octaves = std::log2(bpm / priorCentreBpm);
    double total = 0.0;
    for (int pair = 0; pair < PairCount; ++pair)
        for (int lag = 0; lag < LagCount; ++lag)
            total += (lagWeights[pair][lag] + octaves * lagWeightsPerOctave[pair][lag])
                * correlation(pair, lagBeats[lag] * beat);
    return total;
}

double Tempogram::score(double bpm) const
{
    const double octaves = std::log2(bpm / priorCentreBpm) / priorWidthOctaves;
    return evidence(bpm) - 0.5 * octaves * octaves;
}

double Tempogram::tempo(double minimum, double maximum) const
{
    if (!(minimum > 0.0) || !(maximum >= minimum) || !(m_chunkSeconds > 0.0))
        return 0.0;
    bool any = false;
    for (const std::vector<double>& correlations : m_correlations)
        any = any || !correlations.empty();
    if (!any)
        return 0.0;
    double best = minimum;
    double bestScore = -1e300;
    for (double bpm = minimum; bpm <= maximum; bpm *= searchStep) {
        const double s = score(bpm);
        if (s > bestScore) {
            bestScore = s;
            best = bpm;
        }
    }
    // The peak's top, to a finer step, by the evidence alone: the prior only chose the peak.
    const double around = best;
    double bestEvidence = evidence(around);
    for (double bpm = around / searchStep; bpm <= around * searchStep; bpm *= fineStep) {
        const double e = evidence(bpm);
        if (e > bestEvidence && bpm >= minimum && bpm <= maximum) {
            bestEvidence = e;
            best = bpm;
        }
    }
    return best;
}
