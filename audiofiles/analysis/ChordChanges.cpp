#include "audiofiles/analysis/ChordChanges.h"

#include <algorithm>
#include <cmath>

namespace {

// The chroma is read from the mix decimated to about this rate, which keeps
// the notes chords are voiced in (up to about an octave above the treble staff).
constexpr double chromaRate = 2756.25;
// Samples of a frame at that rate, a power of two: 186 ms, long enough to tell
// neighbouring semitones apart from about 100 Hz up, and shorter than a beat
// up to 320 BPM, so that most beats have a frame of their own.
constexpr int frameSize = 512;
// Below this a bin is wider than a semitone; above it the box filter before
// the decimation lets the drums' noise through, folded down.
constexpr double lowestPitch = 100.0;
constexpr double highestPitch = 1300.0;

// Changes a position needs for its mean to mean anything: eight bars, a phrase.
constexpr int leastChanges = 8;

/** Pearson's correlation of two chromas, 1 where either is flat. */
double correlation(const float* a, const float* b)
{
    double meanA = 0.0, meanB = 0.0;
    for (int i = 0; i < 12; ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= 12.0;
    meanB /= 12.0;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < 12; ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 1.0;
}

std::complex<float> times(std::complex<float> a, std::complex<float> b)
{
    // Spelled out: std::complex's product checks for infinities at every step.
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

} // namespace

ChordChanges::ChordChanges(double sampleRate, long long expectedSamples)
    : m_decimation(std::max(1, int(std::lround(sampleRate / chromaRate))))
    , m_frame(size_t(frameSize), 0.0f)
    , m_window(size_t(frameSize))
    , m_pitchClass(size_t(frameSize / 2), -1)
    , m_spectrum(size_t(frameSize / 2))
{
    constexpr int half = frameSize / 2;
    for (int i = 0; i < frameSize; ++i)
        m_window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / frameSize));
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    m_reversed.resize(size_t(half));
    for (int i = 0; i < half; ++i) {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);
        m_reversed[size_t(i)] = reversed;
    }
    // The whole frame's twiddles; the half-size transform uses every other one.
    m_twiddles.resize(size_t(half));
    for (int i = 0; i < half; ++i)
        m_twiddles[size_t(i)] = std::polar(1.0f, float(-2.0 * M_PI * i / frameSize));
    const double rate = sampleRate > 0.0 ? sampleRate / m_decimation : 0.0;
    for (int k = 1; k < half; ++k) {
        const double frequency = k * rate / frameSize;
        if (frequency >= lowestPitch && frequency <= highestPitch) {
            const long note = std::lround(12.0 * std::log2(frequency / 440.0) + 69.0);
            m_pitchClass[size_t(k)] = int(((note % 12) + 12) % 12);
        }
    }
    const long long frames = expectedSamples / ((long long)m_decimation * frameSize) + 1;
    if (frames > 0 && frames < (1LL << 22))
        m_chroma.reserve(size_t(12 * frames));
}

void ChordChanges::addSamples(const float* left, const float* right, int count)
{
    // A box filter before the decimation: cheap, and what it lets through
    // folded down is mostly the drums' noise, alike on every beat.
    int i = 0;
    while (i < count) {
        const int take = std::min(count - i, m_decimation - m_summed);
        // Four sums side by side, so the additions need not wait for one another.
        float sums[4] = {};
        int j = 0;
        for (; j + 4 <= take; j += 4)
            for (int lane = 0; lane < 4; ++lane)
                sums[lane] += left[i + j + lane] + right[i + j + lane];
        for (; j < take; ++j)
            sums[0] += left[i + j] + right[i + j];
        m_sum += double(sums[0] + sums[1] + sums[2] + sums[3]);
        m_summed += take;
        i += take;
        if (m_summed < m_decimation)
            continue;
        const float value = float(m_sum / (2.0 * m_decimation));
        m_frame[size_t(m_frameFill)] = std::isfinite(value) ? value : 0.0f;
        m_sum = 0.0;
        m_summed = 0;
        if (++m_frameFill == frameSize) {
            addFrame();
            m_frameFill = 0;
        }
    }
}

void ChordChanges::addFrame()
{
    // The real frame as a complex one of half its size (even samples real, odd
    // imaginary), transformed in place and then split into the real frame's bins.
    constexpr int half = frameSize / 2;
    std::complex<float>* z = m_spectrum.data();
    for (int i = 0; i < half; ++i) {
        const size_t at = size_t(2 * m_reversed[size_t(i)]);
        z[i] = {m_frame[at] * m_window[at], m_frame[at + 1] * m_window[at + 1]};
    }
    for (int length = 2; length <= half; length <<= 1) {
        const int step = frameSize / length;
        for (int start = 0; start < half; start += length) {
            for (int j = 0; j < length / 2; ++j) {
                const std::complex<float> u = z[start + j];
                const std::complex<float> t = times(z[start + j + length / 2], m_twiddles[size_t(j * step)]);
                z[start + j] = u + t;
                z[start + j + length / 2] = u - t;
            }
        }
    }
    float chroma[12] = {};
    for (int k = 1; k < half; ++k) {
        const int pitchClass = m_pitchClass[size_t(k)];
        if (pitchClass < 0)
            continue;
        const std::complex<float> a = z[k];
        const std::complex<float> b = std::conj(z[half - k]);
        const std::complex<float> even = 0.5f * (a + b);
        const std::complex<float> odd = std::complex<float>(0.0f, -0.5f) * (a - b);
        const std::complex<float> bin = even + times(odd, m_twiddles[size_t(k)]);
        chroma[pitchClass] += std::sqrt(bin.real() * bin.real() + bin.imag() * bin.imag());
    }
    m_chroma.insert(m_chroma.end(), chroma, chroma + 12);
}

ChordChanges ChordChanges::moved(const std::function<double(double)>& map) const
{
    ChordChanges result = *this;
    const size_t frames = m_chroma.size() / 12;
    result.m_middles.resize(frames);
    for (size_t f = 0; f < frames; ++f)
        result.m_middles[f] = map(middle(f));
    return result;
}

double ChordChanges::middle(size_t f) const
{
    if (f < m_middles.size())
        return m_middles[f];
    return (double(f) + 0.5) * double(frameSize) * m_decimation;
}

double ChordChanges::frameSamples() const
{
    return double(frameSize) * m_decimation;
}

bool ChordChanges::changes(double firstBeat, double beatLength, double (&change)[4]) const
{
    const size_t frames = m_chroma.size() / 12;
    // Each beat's chroma: the frames whose middle lies in it.
    std::vector<float> beats;
    for (size_t f = 0; f < frames; ++f) {
        const double beat = std::floor((middle(f) - firstBeat) / beatLength);
        if (beat < 0.0)
            continue;
        const size_t at = size_t(beat) * 12;
        if (at + 12 > beats.size())
            beats.resize(at + 12, 0.0f);
        for (size_t i = 0; i < 12; ++i)
            beats[at + i] += m_chroma[f * 12 + i];
    }
    double sums[4] = {};
    int counts[4] = {};
    for (size_t k = 1; k < beats.size() / 12; ++k) {
        const float* before = &beats[(k - 1) * 12];
        const float* here = &beats[k * 12];
        // A silent beat, or one without a frame, says nothing.
        if (!(*std::max_element(before, before + 12) > 0.0f) || !(*std::max_element(here, here + 12) > 0.0f))
            continue;
        sums[k % 4] += 1.0 - correlation(before, here);
        ++counts[k % 4];
    }
    for (int position = 0; position < 4; ++position) {
        if (counts[position] < leastChanges)
            return false;
        change[position] = sums[position] / counts[position];
    }
    return true;
}
