#include "audiofiles/analysis/BeatGridFollow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace beat_grid_follow {

namespace {

// The beat lengths the path may take, as a factor either way of the straight
// grid's: a band that steps up by a quarter plays one side of the step a quarter
// off a straight grid the other side holds, and a transition edit from 100 to
// 128 BPM spans as much.
constexpr double lengthReach = 1.3;
// What a beat of the path costs where it lies on no onset (it is taken evenly
// between two onsets up to mostBeats apart), against an onset of the track's
// mean strength (1): a beat the band leaves out, a rest, a syncopated bar.
constexpr double missCost = 0.5;
// The most beats the path takes from one onset to the next: a bar, so a bar
// without an onset on its beats still holds the path, while a longer break
// (the path starts again after it) is left to the straight grid.
constexpr int mostBeats = 4;
// What a change of the beat length from one beat to the next costs, per squared
// percent: a band's drift over minutes moves it by hundredths of a percent a
// beat, a transition edit by under one (0.1), a bar played a little faster than
// the one before by a few (2 % costs 0.4); a path that chases onsets off the
// beat (sparse music, a syncopated part) bends by 5 % or more (2.5) a beat.
constexpr double driftCost = 0.1;
// What a change of the beat length costs at most: the price of a tempo step,
// ten onsets' worth, so the path steps where the onsets after it hold the new
// tempo for bars, and not for a fill or a flam.
constexpr double stepCost = 10.0;
// What a beat costs at the ends of lengthReach (quadratic in the log of the
// beat length against the straight grid's): where the onsets are too few to say,
// the path keeps to the straight grid's tempo, and a tempo far from it must be
// held by the onsets beat after beat.
constexpr double offTempoCost = 0.3;
// The strongest onset counts at most this many of the mean: a crash or a drop
// does not pull the path off the beats the rest of the track keeps.
constexpr double strongestOnset = 4.0;
// How much an onset halfway between two of the path's beats counts, against
// one on a beat: nearly as much, so that a path on the off-beats holds about
// what one on the beats holds and neither gains by slipping from one onto the
// other; less, so that where both hold the same the beats win (at a tempo
// step the off-beats' spacing bends twice, and the path would round the step).
constexpr double betweenShare = 0.75;
// The beats on either side that smooth each of the path's beats (not across a
// step): a drummer's spread and the onsets' 5 ms chunks average out over a bar
// each way, while a transition's turn bends the beats by under a millisecond.
constexpr int smoothBeats = 4;
// An onset this close to where a beat is expected, in beats, keeps the beat:
// a drummer's spread and the detector's 5 ms chunks stay well inside it.
constexpr double onBeat = 0.05;
// How much more of its beats (a share, each beat counting by how near an onset
// lies to it) the followed grid must hold than the straight one to replace it:
// grids that differ by the chunks' steps and a drummer's spread hold nearly as
// many, one that slipped off the music holds fewer, and a straight grid a band
// drifted away from holds only the stretches where the drift crosses it.
constexpr double betterBy = 0.1;
// The spread of beat lengths (a share) taken for one tempo where the tempo the
// most beats are played at is read, their mean: a drummer's spread, a band's
// wander and drift and a step of up to 5 %, whose mean stays where it is
// wherever the track starts; a tempo a sixth or a quarter faster after a
// change is another, and the longer part's wins.
constexpr double tempoWindow = 0.06;
// The stretch, in beats, over which the followed grid's place in the straight
// grid's beat is taken (their mean): four bars, so a fill or a flam does not
// count as the music moving.
constexpr int holdBeats = 16;
// How far the path's tempo over a stretch of one to four bars may lie from that
// of the stretches as long on both sides of it, faster than both or slower than
// both: a band moves its tempo by a few percent and keeps the new one (a step
// of 5 % leaves each stretch across it between its neighbours), while a path
// that slid from one kind of onset to another (from the off-beats onto the
// beats) sped up or slowed down for a few bars and returned to the tempo. The
// path holds its tempo beat to beat only, so this is judged on the path.
constexpr double tempoBump = 0.04;
// The straight grid is kept while the followed beats lie within this of it
// (seconds) in every stretch: as close as markers on a steady groove lie on its
// beats, where a quantised cue or loop still sounds on the beat.
constexpr double holdSeconds = 0.010;
// The steps per BPM the tempo of a followed grid is given in, a hundredth: the
// slope through a few hundred beats a drummer spreads by milliseconds holds it
// to about a thousandth, and the digits past that would be the spread's.
constexpr double stepsPerBpm = 100.0;

/** A step of the decoded path: from onset from to onset to, beats beats later. */
struct Step
{
    int from;
    int to;
    int beats;
    /** The beat length it plays, in samples, and its log (in percent). */
    double length;
    double logLength;
    /** The best path's score ending with this step, and the step before it there (-1: it starts there). */
    double score;
    int before;
};

/** The weight (against the mean strength) of the strongest onset within reach of at; 0 for none. */
double weightNear(const std::vector<BeatGridFit::Onset>& onsets, double at, double reach, double mean)
{
    auto it = std::lower_bound(onsets.begin(), onsets.end(), at - reach,
                               [](const BeatGridFit::Onset& onset, double x) { return onset.position < x; });
    double strongest = 0.0;
    for (; it != onsets.end() && it->position <= at + reach; ++it)
        strongest = std::max(strongest, it->strength);
    return std::min(strongestOnset, strongest / mean);
}

/** The beats of the onsets' best path: each a beat after the one before at a
    beat length near length, the onsets on it counting for it and the changes
    of beat length against it (a dynamic programme over the steps between
    onsets, each scored on the best path into its first onset). The beats in
    order, with whether an onset lies on each (the rest lie evenly between
    two onsets up to a bar apart) and whether the path stepped to a new tempo
    at each. Linear in the onsets: each looks back at most a bar at the longest
    beat length. */
void decode(const std::vector<BeatGridFit::Onset>& onsets, double length, std::vector<double>* beats,
            std::vector<bool>* onOnset, std::vector<bool>* stepped)
{
    const int n = int(onsets.size());
    double mean = 0.0;
    for (const BeatGridFit::Onset& onset : onsets)
        mean += std::max(0.0, onset.strength) / n;
    if (!(mean > 0.0))
        return;
    std::vector<double> weights(onsets.size());
    for (size_t j = 0; j < onsets.size(); ++j)
        weights[j] = std::min(strongestOnset, std::max(0.0, onsets[j].strength) / mean);
    const double shortest = length / lengthReach;
    const double longest = length * lengthReach;
    const double reachLog = 100.0 * std::log(lengthReach);
    const double logStraight = 100.0 * std::log(length);
    std::vector<Step> steps;
    steps.reserve(onsets.size() * 8);
    // Each onset's steps into it are steps[into[j]] to steps[into[j + 1]].
    std::vector<size_t> into(size_t(n) + 1, 0);
    double best = -std::numeric_limits<double>::infinity();
    int last = -1;
    for (int j = 0; j < n; ++j) {
        into[size_t(j)] = steps.size();
        for (int i = j - 1; i >= 0; --i) {
            const double spacing = double(onsets[size_t(j)].position) - onsets[size_t(i)].position;
            if (spacing > mostBeats * longest)
                break;
            for (int count = 1; count <= mostBeats; ++count) {
                const double stepLength = spacing / count;
                if (stepLength < shortest || stepLength > longest)
                    continue;
                const double logLength = 100.0 * std::log(stepLength);
                const double off = (logLength - logStraight) / reachLog;
                // The path may start at any onset, with that onset's weight.
                double from = weights[size_t(i)];
                int before = -1;
                for (size_t s = into[size_t(i)]; s < into[size_t(i) + 1]; ++s) {
                    const double change = logLength - steps[s].logLength;
                    const double score = steps[s].score - std::min(stepCost, driftCost * change * change);
                    if (score > from) {
                        from = score;
                        before = int(s);
                    }
                }
                // The onsets halfway between the beats count too (betweenShare).
                double between = 0.0;
                for (int k = 0; k < count; ++k)
                    between += betweenShare
                        * weightNear(onsets, onsets[size_t(i)].position + (k + 0.5) * stepLength, onBeat * length,
                                     mean);
                const double score =
                    from + weights[size_t(j)] + between - missCost * (count - 1) - offTempoCost * off * off * count;
                steps.push_back({i, j, count, stepLength, logLength, score, before});
                if (score > best) {
                    best = score;
                    last = int(steps.size()) - 1;
                }
            }
        }
    }
    into[size_t(n)] = steps.size();
    std::vector<int> path;
    for (int s = last; s >= 0; s = steps[size_t(s)].before)
        path.push_back(s);
    beats->clear();
    onOnset->clear();
    stepped->clear();
    double before = 0.0;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Step& step = steps[size_t(*it)];
        if (beats->empty()) {
            beats->push_back(onsets[size_t(step.from)].position);
            onOnset->push_back(true);
            stepped->push_back(false);
            before = step.length;
        }
        // Where the change costs all a step costs, the path stepped.
        const double change = 100.0 * std::log(step.length / before);
        before = step.length;
        for (int k = 1; k <= step.beats; ++k) {
            beats->push_back(k == step.beats ? onsets[size_t(step.to)].position
                                             : onsets[size_t(step.from)].position + k * step.length);
            onOnset->push_back(k == step.beats);
            stepped->push_back(k == 1 && driftCost * change * change >= stepCost);
        }
    }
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
        // The share of the beat from() puts here: the root of c f^2 - (d + c) f + (x - beat) = 0
        // in [0, 1], written so that it holds as c goes to 0.
        const double d = m_beats[i + 1] - m_beats[i];
        const double c = bend(i);
        const double into = x - m_beats[i];
        const double share = 2.0 * into / ((d + c) + std::sqrt(std::max(0.0, (d + c) * (d + c) - 4.0 * c * into)));
        return m_beats[0] + (double(i) + share) * m_length;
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
        const double share = u - double(i);
        return m_beats[i] + share * (m_beats[i + 1] - m_beats[i]) + share * (1.0 - share) * bend(i);
    }

private:
    /** How far from even the place halfway between beats i and i + 1 lies, four
        times over (a share f of the way lies f (1 - f) of it off): halfway lies
        half the spacing before past beat i and half the spacing after short of
        beat i + 1, and the mean of the two is taken. Where the tempo holds that
        is the even place. Where the path runs on the off-beats through a tempo
        step, the beat between the last off-beat before the step and the first
        after it lies half the old beat after the one and half the new beat
        before the other, where the even place puts it a quarter of the
        difference early (at a 25 % step, 25 ms at 120 BPM). */
    double bend(size_t i) const
    {
        const size_t count = m_beats.size();
        const double spacing = m_beats[i + 1] - m_beats[i];
        const double before = i > 0 ? m_beats[i] - m_beats[i - 1] : spacing;
        const double after = i + 2 < count ? m_beats[i + 2] - m_beats[i + 1] : spacing;
        // No more than keeps the place moving forward through the beat.
        return std::clamp(before - after, -0.5 * spacing, 0.5 * spacing);
    }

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

    // The onsets' best path through the whole track.
    std::vector<double> beats;
    std::vector<bool> found;
    std::vector<bool> stepped;
    decode(onsets, length, &beats, &found, &stepped);
    const int n = int(beats.size());
    // Each beat from the onsets on the path around it, on its side of a step: a
    // drummer's spread and the chunks' steps smoothed, onsets far off the others
    // left out.
    std::vector<double> smoothed(beats);
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> keptX;
    std::vector<double> keptY;
    int segment = 0;
    for (int k = 0; k < n; ++k) {
        if (stepped[size_t(k)])
            segment = k;
        xs.clear();
        ys.clear();
        for (int j = std::max(segment, k - smoothBeats); j <= std::min(n - 1, k + smoothBeats); ++j) {
            if (j > k && stepped[size_t(j)])
                break;
            if (!found[size_t(j)])
                continue;
            xs.push_back(double(j - k));
            ys.push_back(beats[size_t(j)] - (beats[size_t(k)] + (j - k) * length));
        }
        for (int pass = 0; pass < 2 && xs.size() >= 2; ++pass) {
            bool ok = false;
            const double fitted = fittedAtZero(xs, ys, xs.size() >= 5 ? 2 : 1, &ok);
            if (!ok)
                break;
            smoothed[size_t(k)] = beats[size_t(k)] + fitted;
            // Fitted again without the onsets far off the first fit.
            keptX.clear();
            keptY.clear();
            for (size_t i = 0; i < xs.size(); ++i) {
                if (std::abs(ys[i] - fitted) <= onBeat * length) {
                    keptX.push_back(xs[i]);
                    keptY.push_back(ys[i]);
                }
            }
            xs.swap(keptX);
            ys.swap(keptY);
        }
    }
    beats.swap(smoothed);
    // The path's beats in the track.
    std::vector<double> followed;
    std::vector<bool> followedFound;
    for (size_t k = 0; k < beats.size(); ++k) {
        if (beats[k] < 0.0 || beats[k] >= double(trackLength))
            continue;
        followed.push_back(beats[k]);
        followedFound.push_back(found[k]);
    }
    // A path broken by a long stretch without onsets covers only part of the
    // track: the straight grid holds the rest better than a guess.
    if (followed.size() < size_t(2 * holdBeats)
        || followed.back() - followed.front() < 0.5 * double(onsets.back().position - onsets.front().position))
        return result;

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
    // Nor where the path sped up or slowed down for a few bars and returned: it
    // slid onto other onsets and back, and the music did not move.
    for (size_t span = 4; span <= 16; span += 4) {
        const auto spacing = [&](size_t end) { return followed[end] - followed[end - span]; };
        for (size_t k = 2 * span; k + span < followed.size(); ++k) {
            const double before = spacing(k) / spacing(k - span) - 1.0;
            const double after = spacing(k) / spacing(k + span) - 1.0;
            // Back at the tempo before it: a stretch that joins two tempi (a
            // bar cut short where the band changed its tempo) is the music's.
            const double returned = spacing(k + span) / spacing(k - span) - 1.0;
            if (std::abs(before) > tempoBump && std::abs(after) > tempoBump && (before > 0.0) == (after > 0.0)
                && std::abs(returned) < 0.5 * tempoBump)
                return result;
        }
    }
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

    // The tempo most of the beats heard so far are played at: of the spacings
    // within tempoWindow of each other, the most (a median of all of them would
    // fall in the middle of a transition, where few beats are played).
    std::vector<double> spacings;
    const auto heard = [&](size_t i) {
        return result.positions[i - 1] >= onsets.front().position && result.positions[i] <= onsets.back().position;
    };
    for (size_t i = 1; i < result.positions.size(); ++i)
        if (heard(i))
            spacings.push_back(result.positions[i] - result.positions[i - 1]);
    if (spacings.empty())
        return Beats();
    std::sort(spacings.begin(), spacings.end());
    size_t densest = 0;
    size_t most = 0;
    for (size_t from = 0, to = 0; from < spacings.size(); ++from) {
        while (to < spacings.size() && spacings[to] <= spacings[from] * (1.0 + tempoWindow))
            ++to;
        if (to - from > most) {
            most = to - from;
            densest = from;
        }
    }
    // Their beat length: the slope through the markers of each run of them in a
    // row, the runs weighed by their spacings (the mean spacing, each run's
    // taken from its slope). A run's mean spacing is only its first and last
    // markers' distance, and their spread of a few milliseconds moves it by a
    // hundredth of a BPM, where the slope through a run of two hundred beats
    // holds it to a thousandth. Weighed by more than their spacings the longest
    // run would outweigh the rest, and a step of 5 % read from another start
    // would take the tempo of its other side.
    const double lowest = spacings[densest];
    const double highest = spacings[densest + most - 1];
    const auto inWindow = [&](size_t i) {
        const double spacing = result.positions[i] - result.positions[i - 1];
        return heard(i) && spacing >= lowest && spacing <= highest;
    };
    double total = 0.0;
    size_t counted = 0;
    for (size_t first = 0; first + 1 < result.positions.size();) {
        size_t last = first;
        while (last + 1 < result.positions.size() && inWindow(last + 1))
            ++last;
        if (last == first) {
            ++first;
            continue;
        }
        const double middle = 0.5 * double(first + last);
        double mean = 0.0;
        for (size_t k = first; k <= last; ++k)
            mean += result.positions[k] / double(last - first + 1);
        double across = 0.0;
        double along = 0.0;
        for (size_t k = first; k <= last; ++k) {
            across += (double(k) - middle) * (result.positions[k] - mean);
            along += (double(k) - middle) * (double(k) - middle);
        }
        total += across / along * double(last - first);
        counted += last - first;
        first = last;
    }
    if (counted == 0)
        return Beats();
    result.beatLength = total / double(counted);
    result.bpm = std::round(60.0 * sampleRate / result.beatLength * stepsPerBpm) / stepsPerBpm;
    return result;
}

} // namespace beat_grid_follow
