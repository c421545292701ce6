#include "audiofiles/analysis/BeatGridFollow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace beat_grid_follow {

namespace {

// How far from where a beat is expected, in beats, an onset is taken for it:
// an eighth of a beat holds a drummer's spread (10 ms is 0.02 beat at 120 BPM)
// and the next beat after a tempo step of 5 % (0.05 beat), and leaves out the
// sixteenths (a quarter beat away) and the eighths between the beats.
constexpr double reachBeats = 0.125;
// How far off the straight grid's beat length the music's tempo may lie where
// the following starts, and most of the followed beats: a step of 5 % puts
// either side 2.5 % off the mean.
constexpr double tempoOff = 0.03;
// How far off the straight grid's beat length the tempo most of the followed
// beats are played at may lie: a band that steps its tempo by up to 15 % plays
// either side about half of it off the mean the straight grid holds.
constexpr double steppedTempoOff = 0.08;
// An onset this close to where a beat is expected, in beats, keeps the beat:
// a drummer's spread and the detector's 5 ms chunks stay well inside it.
constexpr double onBeat = 0.05;
// The beats on either side of the onset the following starts from that should
// hold onsets a beat apart: a bar each way, so a fill or a stray hit does not
// pass for the music's beat.
constexpr int seedBeats = 4;
// The beats whose spacing gives the tempo to the next one: two bars average a
// drummer's spread out and still take up a tempo step within them.
constexpr int tempoBeats = 8;
// The beats on either side that smooth each followed beat: a drummer's spread
// averages out over a bar each way, and a tempo step's corner is rounded over
// so few beats that its beats stay within a few milliseconds.
constexpr int smoothBeats = 4;
// How far the followed grid's tempo over a stretch of one to four bars may lie
// from that of the stretches as long on both sides of it, faster than both or
// slower than both: a band moves its tempo by a few percent and keeps the new
// one (a step of 5 % leaves each stretch across it between its neighbours),
// while a grid that slides from one kind of onset to another (from the
// off-beats onto the beats) speeds up or slows down by 5 % or more for a few
// bars and then returns to the tempo.
constexpr double tempoBump = 0.04;
// How much more of its beats (a share, each beat counting by how near an onset
// lies to it) the followed grid must hold than the straight one to replace it:
// grids that differ by the chunks' steps and a drummer's spread hold nearly as
// many, one that slipped off the music holds fewer, and a straight grid a band
// drifted away from holds only the stretches where the drift crosses it.
constexpr double betterBy = 0.1;
// The stretch, in beats, over which the followed grid's place in the straight
// grid's beat is taken (their mean): four bars, so a fill or a flam does not
// count as the music moving.
constexpr int holdBeats = 16;
// The straight grid is kept while the followed beats lie within this of it
// (seconds) in every stretch: as close as markers on a steady groove lie on its
// beats, where a quantised cue or loop still sounds on the beat.
constexpr double holdSeconds = 0.010;

constexpr double none = std::numeric_limits<double>::quiet_NaN();

/** The onset taken for a beat expected at expected: the strongest within reach, the nearer counting more. */
double onsetNear(const std::vector<BeatGridFit::Onset>& onsets, double expected, double reach)
{
    auto it = std::lower_bound(onsets.begin(), onsets.end(), expected - reach,
                               [](const BeatGridFit::Onset& onset, double at) { return onset.position < at; });
    double best = none;
    double bestScore = 0.0;
    for (; it != onsets.end() && it->position <= expected + reach; ++it) {
        const double distance = (it->position - expected) / reach;
        const double score = std::max(0.0, it->strength) * (1.0 - distance * distance);
        if (score > bestScore || std::isnan(best)) {
            bestScore = score;
            best = it->position;
        }
    }
    return best;
}

/** The share of beats an onset lies on: each counts by how near the nearest onset lies, up to tolerance. */
double heldShare(const std::vector<BeatGridFit::Onset>& onsets, const std::vector<double>& beats, double tolerance)
{
    if (beats.empty())
        return 0.0;
    double held = 0.0;
    for (double beat : beats) {
        auto it = std::lower_bound(onsets.begin(), onsets.end(), beat - tolerance,
                                   [](const BeatGridFit::Onset& onset, double at) { return onset.position < at; });
        double nearest = tolerance;
        for (; it != onsets.end() && it->position <= beat + tolerance; ++it)
            nearest = std::min(nearest, std::abs(it->position - beat));
        const double off = nearest / tolerance;
        held += 1.0 - off * off;
    }
    return held / double(beats.size());
}

/** The spacing of the beats at, and before (step -1) or after (step 1), from: a straight line's slope. */
double spacingAround(const std::vector<double>& beats, int from, int step, int count, double fallback)
{
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int k = from + step * i;
        if (k < 0 || k >= int(beats.size()) || std::isnan(beats[size_t(k)]))
            break;
        const double x = double(k);
        sx += x;
        sy += beats[size_t(k)];
        sxx += x * x;
        sxy += x * beats[size_t(k)];
        ++n;
    }
    const double spread = n * sxx - sx * sx;
    if (n < 2 || !(spread > 0.0))
        return fallback;
    return (n * sxy - sx * sy) / spread;
}

/** The value at x = 0 of a weighted least-squares polynomial (degree 1 or 2) through the points. */
double fittedAtZero(const std::vector<double>& xs, const std::vector<double>& ys, int degree, bool* ok)
{
    double s[5] = {};
    double t[3] = {};
    for (size_t i = 0; i < xs.size(); ++i) {
        double power = 1.0;
        for (int p = 0; p < 5; ++p) {
            s[p] += power;
            if (p < 3)
                t[p] += power * ys[i];
            power *= xs[i];
        }
    }
    *ok = false;
    if (degree == 1) {
        const double det = s[0] * s[2] - s[1] * s[1];
        if (!(std::abs(det) > 1e-9))
            return 0.0;
        *ok = true;
        return (t[0] * s[2] - s[1] * t[1]) / det;
    }
    // Cramer's rule on the normal equations [s0 s1 s2; s1 s2 s3; s2 s3 s4] [a b c] = [t0 t1 t2].
    const auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double det = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    if (!(std::abs(det) > 1e-9))
        return 0.0;
    *ok = true;
    return det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / det;
}

/** Moves sample positions so that the followed beats lie length apart, the first where it is. */
class Warp
{
public:
    Warp(const std::vector<double>& beats, double length)
        : m_beats(beats)
        , m_length(length)
        , m_first(beats[1] - beats[0])
        , m_last(beats[beats.size() - 1] - beats[beats.size() - 2])
    {
    }

    double to(double x) const
    {
        const size_t count = m_beats.size();
        if (x < m_beats[0])
            return m_beats[0] + (x - m_beats[0]) / m_first * m_length;
        if (x >= m_beats[count - 1])
            return m_beats[0] + (double(count - 1) + (x - m_beats[count - 1]) / m_last) * m_length;
        const size_t i = size_t(std::upper_bound(m_beats.begin(), m_beats.end(), x) - m_beats.begin()) - 1;
        return m_beats[0] + (double(i) + (x - m_beats[i]) / (m_beats[i + 1] - m_beats[i])) * m_length;
    }

    double from(double moved) const
    {
        const size_t count = m_beats.size();
        const double u = (moved - m_beats[0]) / m_length;
        if (u < 0.0)
            return m_beats[0] + u * m_first;
        if (u >= double(count - 1))
            return m_beats[count - 1] + (u - double(count - 1)) * m_last;
        const size_t i = size_t(u);
        return m_beats[i] + (u - double(i)) * (m_beats[i + 1] - m_beats[i]);
    }

private:
    const std::vector<double>& m_beats;
    double m_length;
    double m_first;
    double m_last;
};

} // namespace

Beats follow(const BeatGridFit& fit, const BeatGridFit::Grid& grid, const std::vector<BeatGridFit::Onset>& onsets,
             double sampleRate, long long trackLength, long long downbeatHint)
{
    Beats result;
    const double length = grid.beatLength;
    if (!grid.valid || !(length > 0.0) || !(sampleRate > 0.0) || onsets.size() < size_t(4 * holdBeats)
        || !(double(trackLength) / length < double(1 << 24)))
        return result;
    const double reach = reachBeats * length;

    // The onset the following starts from: one with the most onsets a beat
    // apart (at the straight grid's tempo or near it) a bar either way; of
    // those, the strongest.
    size_t seed = onsets.size();
    int seedCount = 0;
    for (size_t i = 0; i < onsets.size(); ++i) {
        int count = 0;
        for (int j = -seedBeats; j <= seedBeats; ++j) {
            if (j == 0)
                continue;
            const double tolerance = (onBeat + tempoOff * std::abs(j)) * length;
            const double expected = onsets[i].position + j * length;
            auto it = std::lower_bound(onsets.begin(), onsets.end(), expected - tolerance,
                                       [](const BeatGridFit::Onset& onset, double at) { return onset.position < at; });
            count += it != onsets.end() && it->position <= expected + tolerance ? 1 : 0;
        }
        if (count > seedCount
            || (count == seedCount && seed < onsets.size() && onsets[i].strength > onsets[seed].strength)) {
            seedCount = count;
            seed = i;
        }
    }
    if (seed == onsets.size() || seedCount * 4 < 2 * seedBeats * 3)
        return result;

    // From there onset by onset both ways, each beat looked for one beat (at the
    // tempo of the beats just found) after the last.
    std::vector<double> later {double(onsets[seed].position)};
    std::vector<bool> laterFound {true};
    while (later.back() < double(trackLength) + length) {
        // Held to the spacings a band plays (checked below), so the walk always ends.
        const double expected = later.back()
            + std::clamp(spacingAround(later, int(later.size()) - 1, -1, tempoBeats, length), 0.5 * length,
                         1.5 * length);
        const double onset = onsetNear(onsets, expected, reach);
        laterFound.push_back(!std::isnan(onset));
        later.push_back(laterFound.back() ? onset : expected);
    }
    std::vector<double> earlier {double(onsets[seed].position)};
    std::vector<bool> earlierFound {true};
    while (earlier.back() >= -length) {
        // The beats run backward here: their spacing comes out below 0.
        const double expected = earlier.back()
            + std::clamp(spacingAround(earlier, int(earlier.size()) - 1, -1, tempoBeats, -length), -1.5 * length,
                         -0.5 * length);
        const double onset = onsetNear(onsets, expected, reach);
        earlierFound.push_back(!std::isnan(onset));
        earlier.push_back(earlierFound.back() ? onset : expected);
    }
    std::vector<double> beats(earlier.rbegin(), earlier.rend() - 1);
    std::vector<bool> found(earlierFound.rbegin(), earlierFound.rend() - 1);
    beats.insert(beats.end(), later.begin(), later.end());
    found.insert(found.end(), laterFound.begin(), laterFound.end());
    const int n = int(beats.size());

    // Each beat from the onsets around it: a drummer's spread and the chunks'
    // steps smoothed, onsets far off the others left out.
    std::vector<double> smoothed(size_t(n), none);
    for (int k = 0; k < n; ++k) {
        std::vector<double> xs;
        std::vector<double> ys;
        for (int j = std::max(0, k - smoothBeats); j <= std::min(n - 1, k + smoothBeats); ++j) {
            if (!found[size_t(j)])
                continue;
            xs.push_back(double(j - k));
            ys.push_back(beats[size_t(j)] - (beats[size_t(k)] + (j - k) * length));
        }
        double value = 0.0;
        for (int pass = 0; pass < 2 && xs.size() >= 2; ++pass) {
            bool ok = false;
            const double fitted = fittedAtZero(xs, ys, xs.size() >= 5 ? 2 : 1, &ok);
            if (!ok)
                break;
            value = fitted;
            if (pass == 1)
                break;
            // Fitted again without the onsets far off the first fit.
            std::vector<double> keptX;
            std::vector<double> keptY;
            for (size_t i = 0; i < xs.size(); ++i) {
                if (std::abs(ys[i] - fitted) <= onBeat * length) {
                    keptX.push_back(xs[i]);
                    keptY.push_back(ys[i]);
                }
            }
            xs.swap(keptX);
            ys.swap(keptY);
        }
        smoothed[size_t(k)] = beats[size_t(k)] + value;
    }

    // The followed beats in the track. One that comes half a beat or less after
    // the last one, or more than one and a half beats, is no tempo a band plays:
    // the onsets were lost, and the straight grid stays.
    std::vector<double> followed;
    std::vector<bool> followedFound;
    for (int k = 0; k < n; ++k) {
        if (smoothed[size_t(k)] < 0.0 || smoothed[size_t(k)] >= double(trackLength))
            continue;
        if (!followed.empty()) {
            const double spacing = smoothed[size_t(k)] - followed.back();
            if (!(spacing > 0.5 * length && spacing < 1.5 * length))
                return result;
        }
        followed.push_back(smoothed[size_t(k)]);
        followedFound.push_back(found[size_t(k)]);
    }
    if (followed.size() < size_t(2 * holdBeats))
        return result;
    for (size_t span = 4; span <= 16; span += 4) {
        const auto spacing = [&](size_t end) { return followed[end] - followed[end - span]; };
        for (size_t k = 2 * span; k + span < followed.size(); ++k) {
            const double before = spacing(k) / spacing(k - span) - 1.0;
            const double after = spacing(k) / spacing(k + span) - 1.0;
            if (std::abs(before) > tempoBump && std::abs(after) > tempoBump && (before > 0.0) == (after > 0.0))
                return result;
        }
    }

    // Kept straight while the followed beats stay on it: where in the straight
    // grid's beat they lie in every stretch, against where they lie all through
    // the track (an onset lies where its chunk starts, the straight grid between
    // chunks; the followed onsets may be the off-beats).
    const auto inBeat = [&](size_t from, size_t to) {
        double re = 0.0, im = 0.0;
        for (size_t k = from; k < to; ++k) {
            if (!followedFound[k])
                continue;
            const double angle = 2.0 * M_PI * (followed[k] - grid.firstBeat) / length;
            re += std::cos(angle);
            im += std::sin(angle);
        }
        return std::atan2(im, re);
    };
    const double usual = inBeat(0, followed.size());
    double furthest = 0.0;
    for (size_t from = 0; from + holdBeats <= followed.size(); from += holdBeats / 4) {
        const long found =
            std::count(followedFound.begin() + long(from), followedFound.begin() + long(from + holdBeats), true);
        if (found * 2 < holdBeats)
            continue;
        const double off = std::remainder(inBeat(from, from + holdBeats) - usual, 2.0 * M_PI);
        furthest = std::max(furthest, std::abs(off) / (2.0 * M_PI) * length);
    }
    if (furthest <= holdSeconds * sampleRate)
        return result;
    // Nor is a grid followed that holds the onsets hardly better than a straight
    // one where the followed beats lie in the beat on the whole: that straight
    // grid differs from the fitted one by where in the beat it lies, not by a
    // tempo the music moves.
    const double place = usual / (2.0 * M_PI) * length;
    std::vector<double> placed;
    for (double at = grid.firstBeat + place - std::floor((grid.firstBeat + place) / length) * length;
         at < double(trackLength); at += length)
        placed.push_back(at);
    if (heldShare(onsets, followed, onBeat * length) < heldShare(onsets, placed, onBeat * length) + betterBy)
        return result;

    // The onsets moved so the followed beats lie a beat apart: there the straight
    // grid's own reading finds where in the beat the beats lie (the followed
    // onsets may be the off-beats) and which beat starts the bars, in music no
    // longer smeared over the beat by the drift.
    const Warp warp(followed, length);
    const long long movedLength = (long long)std::ceil(warp.to(double(trackLength)));
    const BeatGridFit movedFit = fit.moved([&](double x) { return warp.to(x); }, movedLength);
    std::vector<BeatGridFit::Onset> movedOnsets;
    for (const BeatGridFit::Onset& onset : onsets) {
        const double at = warp.to(onset.position);
        if (at >= 0.0 && at < double(INT_MAX))
            movedOnsets.push_back({int(at), onset.strength, onset.bass});
    }
    const long long movedHint = downbeatHint >= 0 ? (long long)warp.to(double(downbeatHint)) : -1;
    const BeatGridFit::Grid moved = movedFit.fit(60.0 * sampleRate / length, movedOnsets, movedHint);
    if (!moved.valid)
        return result;
    int index = 0;
    for (double at = moved.firstBeat; at < double(movedLength); at += length, ++index) {
        const double position = warp.from(at);
        if (position < 0.0)
            continue;
        if (position >= double(trackLength))
            break;
        if (result.positions.empty())
            result.firstBarBeat = ((moved.firstBarBeat - index) % 4 + 4) % 4;
        result.positions.push_back(position);
    }

    // The followed grid only where it holds clearly more of the onsets than the straight one.
    std::vector<double> straight;
    for (double at = grid.firstBeat; at < double(trackLength); at += length)
        straight.push_back(at);
    if (heldShare(onsets, result.positions, onBeat * length) < heldShare(onsets, straight, onBeat * length) + betterBy)
        return Beats();

    // The tempo most of the beats heard so far are played at.
    std::vector<double> spacings;
    for (size_t i = 1; i < result.positions.size(); ++i)
        if (result.positions[i - 1] >= onsets.front().position && result.positions[i] <= onsets.back().position)
            spacings.push_back(result.positions[i] - result.positions[i - 1]);
    if (spacings.empty())
        return Beats();
    std::nth_element(spacings.begin(), spacings.begin() + long(spacings.size() / 2), spacings.end());
    result.beatLength = spacings[spacings.size() / 2];
    // A band's tempo, even one that steps, stays near the mean the straight grid
    // holds; beats that slid off onto other onsets (a swung eighth, a fill) and
    // kept to them do not.
    if (!(std::abs(result.beatLength / length - 1.0) <= steppedTempoOff))
        return Beats();
    return result;
}

} // namespace beat_grid_follow
