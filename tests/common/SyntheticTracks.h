#pragma once
// Generated test audio for the beat analysis: click and drum tracks at known
// tempi, with an optional silent intro and tempo changes. Deterministic.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace SyntheticTracks {

/** The sound struck on every beat. */
enum class Kind
{
    /** A short low thump with a noise tick: one sound per beat. */
    Click,
    /** Kick on every beat, snare on beats 2 and 4, closed hi-hat on every eighth. */
    Drums
};

/** One stretch of constant tempo. */
struct Segment
{
    double bpm;
    double seconds;
};

/** A stereo track and the sample positions of its beats. */
struct Track
{
    int sampleRate = 44100;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<int> beats;

    int length() const { return int(left.size()); }
    double seconds() const { return double(left.size()) / sampleRate; }
};

/** Small deterministic noise source (31-bit LCG), values in [-1, 1). */
class Noise
{
public:
    explicit Noise(std::uint32_t seed = 12345u)
        : m_state(seed)
    {
    }
    float next()
    {
        m_state = (1103515245u * m_state + 12345u) & 0x7fffffffu;
        return float(m_state) / float(0x40000000) - 1.0f;
    }

private:
    std::uint32_t m_state;
};

namespace detail {

inline void addSample(Track& track, long long at, float value)
{
    if (at >= 0 && at < (long long)track.left.size()) {
        track.left[size_t(at)] += value;
        track.right[size_t(at)] += value;
    }
}

inline void click(Track& track, int at, Noise& noise)
{
    const double rate = track.sampleRate;
    const int length = int(0.06 * rate);
    for (int n = 0; n < length; ++n) {
        const double t = n / rate;
        const double thump = 0.7 * std::sin(2.0 * M_PI * 90.0 * t) * std::exp(-t / 0.015);
        const double tick = t < 0.003 ? 0.3 * noise.next() * (1.0 - t / 0.003) : 0.0;
        addSample(track, (long long)at + n, float(thump + tick));
    }
}

inline void kick(Track& track, int at)
{
    const double rate = track.sampleRate;
    const int length = int(0.25 * rate);
    double phase = 0.0;
    for (int n = 0; n < length; ++n) {
        const double t = n / rate;
        const double frequency = 50.0 + 100.0 * std::exp(-t / 0.03);
        phase += 2.0 * M_PI * frequency / rate;
        addSample(track, (long long)at + n, float(0.8 * std::sin(phase) * std::exp(-t / 0.09)));
    }
}

inline void snare(Track& track, int at, Noise& noise)
{
    const double rate = track.sampleRate;
    const int length = int(0.15 * rate);
    for (int n = 0; n < length; ++n) {
        const double t = n / rate;
        const double body = 0.25 * std::sin(2.0 * M_PI * 330.0 * t) * std::exp(-t / 0.04);
        const double rattle = 0.3 * noise.next() * std::exp(-t / 0.05);
        addSample(track, (long long)at + n, float(body + rattle));
    }
}

inline void hat(Track& track, int at, Noise& noise)
{
    const double rate = track.sampleRate;
    const int length = int(0.04 * rate);
    float previous = 0.0f;
    for (int n = 0; n < length; ++n) {
        const double t = n / rate;
        const float white = noise.next();
        // A first difference leaves mostly the highs.
        addSample(track, (long long)at + n, float(0.15 * (white - previous) * std::exp(-t / 0.012)));
        previous = white;
    }
}

} // namespace detail

/** A track of silence for introSeconds, then the segments in order. Beat k of
    a segment falls at the segment's start + k beats, rounded to the sample. */
inline Track generate(Kind kind, const std::vector<Segment>& segments, double introSeconds = 0.0,
                      int sampleRate = 44100, double tailSeconds = 0.0)
{
    Track track;
    track.sampleRate = sampleRate;
    double total = introSeconds + tailSeconds;
    for (const Segment& segment : segments)
        total += segment.seconds;
    const size_t length = size_t(std::llround(total * sampleRate));
    track.left.assign(length, 0.0f);
    track.right.assign(length, 0.0f);

    Noise noise;
    double start = introSeconds * sampleRate;
    int beatNumber = 0;
    for (const Segment& segment : segments) {
        const double beat = 60.0 / segment.bpm * sampleRate;
        const double end = start + segment.seconds * sampleRate;
        for (double at = start; at < end - 0.5; at += beat, ++beatNumber) {
            const int position = int(std::lround(at));
            track.beats.push_back(position);
            if (kind == Kind::Click) {
                detail::click(track, position, noise);
                continue;
            }
            detail::kick(track, position);
            if (beatNumber % 2 == 1)
                detail::snare(track, position, noise);
            detail::hat(track, position, noise);
            detail::hat(track, int(std::lround(at + beat / 2.0)), noise);
        }
        start = end;
    }
    return track;
}

/** A track at one tempo. */
inline Track generate(Kind kind, double bpm, double seconds, double introSeconds = 0.0, int sampleRate = 44100)
{
    return generate(kind, std::vector<Segment> {{bpm, seconds}}, introSeconds, sampleRate);
}

/** The positions first, first + step, ... up to last: a regular grid. */
inline std::vector<int> regular(int first, int step, int last)
{
    std::vector<int> out;
    for (int p = first; p <= last; p += step)
        out.push_back(p);
    return out;
}

/** The smallest distance from position to one of the beats (sorted). */
inline int distanceToNearest(const std::vector<int>& beats, int position)
{
    int best = INT32_MAX;
    for (int beat : beats)
        best = std::min(best, std::abs(beat - position));
    return best;
}

} // namespace SyntheticTracks
