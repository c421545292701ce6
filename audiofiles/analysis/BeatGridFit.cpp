#include "audiofiles/analysis/BeatGridFit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

namespace {

constexpr double twoPi = 2.0 * M_PI;
// Beats a window holds when the phase of the onsets is followed along the track:
// two bars, so a pattern a bar long looks the same in every window.
constexpr int windowBeats = 8;
// How far a fit may move the beat from the estimate it starts from.
constexpr double largestCorrection = 0.03;
// How far the search for the sharpest fold moves the track's last beat, in
// beats, from where the length it starts from puts it: the tempo histogram and
// the pulse fit leave a few tens of milliseconds over half a minute, and a
// quarter beat holds that several times over at any tempo.
constexpr double sharpestReachBeats = 0.25;
// The steps of that search, as how far they move the last beat, in chunks: a
// coarse pass that stays within a peak of the fold (an onset's rise spreads
// over a few chunks), then a fine one around the best.
constexpr double coarseStepChunks = 2.0;
constexpr double fineStepChunks = 0.5;
// How far, in chunks, the sharpest fold must move the track's last beat from
// where the pulse fit's length puts it to replace that length. Less than two
// chunks (10 ms) moves the markers at the track's ends by about one, the
// onsets' own step, while it still reshapes the folds the beat and the bars
// are chosen from; the tracks whose fit drifts off their beats move it by five
// chunks and more over half a minute.
constexpr double negligibleDriftChunks = 2.0;
// What an onset counts for on the beat, the sixteenth after it, the "and" and
// the sixteenth before the next beat: when the eighths are placed, the beat and
// the "and" alike; when the beat is chosen of the two, a groove hits its beats
// most, its "and"s next and its other sixteenths least.
constexpr double eighthWeights[4] = {1.0, 0.0, 1.0, 0.0};
constexpr double sixteenthWeights[4] = {1.0, 0.25, 0.5, 0.25};
// A backbeat's snare or clap is among the loudest in the middle band (its
// profile's largest is 1)...
constexpr double backbeatLoudest = 0.5;
// ... and what the middle band plays on the other beats and between the beats
// is at most this much of it: hats and ghost notes stay under it, a second snare
// or a clap figure does not.
constexpr double backbeatOthers = 0.6;
// The backbeat's pair of beats read where no kick falls names the bar only
// where the kicks on both those beats are at most this much of the loudest:
// with a kick on every beat (four on the floor, disco) the band without them
// is near silent on every beat and its leftovers say nothing, while kicks off
// the backbeat (a two-step, a pushed or late hip-hop kick, one that lands on
// 2 but not on 4) leave it whole. The quieter of the two is read: the loudest
// bin of a one-bin fold jumps with the beat length as a kick's hits spread
// over the bins or gather in one.
constexpr double kicksBesideTheBackbeat = 0.5;
// A snare heard in the high band under louder hats on the "and"s is a
// backbeat where it is a fair part of that band (hats and rides make most of
// it)...
constexpr double highBackbeatLoudest = 0.3;
// ... and the beats between carry at most this much of it: a kick's click or a
// soft hat on 1 and 3 stays under it; a figure that leans on every other
// beat (a syncopated chord stab, a lead's accents) does not.
constexpr double highBackbeatAlone = 0.25;
// A backbeat hits both its beats alike: the weaker at least this much of the
// stronger. A crash on 1 alone is no backbeat on 1 and 3.
constexpr double highBackbeatBoth = 0.5;
// How far, as a share of its band's loudest, a reading of a backbeat must
// clear each of its bars (loud enough, the other pair and what plays between
// quiet enough) to count in full. Less counts in proportion: a hair over the
// bars is as likely the leftovers of a kick or a hat as a snare, a fifth of
// the band's loudest is a snare nothing else in the bar plays like.
constexpr double plainBackbeatMargin = 0.2;
// What each reading of a backbeat that counts in full adds to a candidate's
// fit on the sixteenths (which gives about 0.6 to the beats of a kick on every
// beat over its "and"s): a reading barely over its bars does not outweigh
// such kicks, one or two plain readings outweigh kicks and bass notes pushed
// onto the "and"s.
constexpr double backbeatWeight = 4.0;
// What a backbeat heard in the high band counts against one heard in the
// middle band: there it is heard mostly under the hats, whose own accents
// (quarter-note hats, a ride's bell) read alike.
constexpr double highBackbeatTrust = 0.5;
// The kicks on a high-band backbeat's pair of beats are at most this many
// times those on the other pair (and the leftovers of a ringing kick, under
// pushedKickLoud, on each): a kick on every beat (four on the floor) leaves
// the snare heard, a kick on 2 and 4 alone is the sound heard there.
constexpr double kicksUnderHighBackbeat = 2.0;
// A snare or clap read beside the bass band's rises is one where that band
// barely rises on its beats, at most this much of its loudest: a clap on its
// own lets through little more than its own low tail, while a bass line or a
// double kick that fills every place of the bar leaves only leftovers there.
constexpr double backbeatWithoutBass = 0.25;
// The kicks on a backbeat's beats are at most this much of those on the beats
// between: a snare on 2 and 4 falls between the kicks, a figure that doubles
// them does not.
constexpr double backbeatKicksApart = 0.5;
// Open hats on the "and"s alone put this much more into the high band there
// than on the beats (twenty times and more); hats on every eighth (a dembow's,
// a tresillo's) about as much on both, and what their rises leave of the
// middle band says nothing of the beat.
constexpr double hatsOffTheBeat = 2.0;
// A beat stands out among the others where its accent (every band's onsets on
// it) is this much of it above theirs: a kick or a crash on 1 adds a good
// deal more, the wander of a played pattern less.
constexpr double clearlyAccented = 0.1;

double wrapped(double angle)
{
    return angle - twoPi * std::floor((angle + M_PI) / twoPi);
}

/** A profile of one band's onsets over one bar, normalised to its largest bin. */
using Profile = std::vector<double>;

double largestNear(const Profile& profile, long long bin, int before, int after)
{
    const long long size = (long long)profile.size();
    double best = 0.0;
    for (long long j = bin - before; j <= bin + after; ++j)
        best = std::max(best, profile[size_t(((j % size) + size) % size)]);
    return best;
}

/** A backbeat heard in one band: where it puts the beats, and whether its
    snares fall on the odd beats from there (the second and fourth). */
struct BackbeatPlace
{
    int candidate = -1;
    bool onOddBeats = false;
};

/** A snare heard in the high band on a candidate's beats 2 and 4 (or 1 and
    3), a sound the other beats lack: how plainly it clears each bar it must
    (below zero where it misses one), and the pair it falls on. */
struct HighBackbeat
{
    double by = 0.0;
    bool onOddBeats = false;
};

HighBackbeat highBackbeatAt(const Profile& high, int candidate, int perBeat)
{
    constexpr int reach = 2;
    const auto at = [&](int beatInBar) {
        return largestNear(high, candidate + (long long)beatInBar * perBeat, reach, reach);
    };
    const double even = (at(0) + at(2)) / 2.0;
    const double odd = (at(1) + at(3)) / 2.0;
    const double loud = std::max(even, odd);
    const double soft = std::min(even, odd);
    const double weaker = odd > even ? std::min(at(1), at(3)) : std::min(at(0), at(2));
    const double stronger = odd > even ? std::max(at(1), at(3)) : std::max(at(0), at(2));
    // Hats may fill the "and"s; a snare figure that falls on the other
    // sixteenths too (a tresillo) is no backbeat.
    double between = 0.0;
    for (int beatInBar = 0; beatInBar < 2; ++beatInBar)
        for (int sixteenth : {1, 3}) {
            const double place = beatInBar + 0.25 * sixteenth;
            const auto near = [&](double beats) {
                return largestNear(high, candidate + std::llround(beats * perBeat), reach, reach);
            };
            between = std::max(between, (near(place) + near(place + 2.0)) / 2.0);
        }
    return {std::min({loud - highBackbeatLoudest, highBackbeatAlone * loud - soft, weaker - highBackbeatBoth * stronger,
                      backbeatOthers * loud - between}),
            odd > even};
}

/** The detected kicks folded over a bar of bins bins: their strength summed
    at each place, or how many fall there (counted). */
Profile kicksByPlace(const std::vector<BeatGridFit::Onset>& detected, int bins, double barBinsPerSample, bool counted)
{
    Profile kicks(size_t(bins), 0.0);
    for (const BeatGridFit::Onset& onset : detected) {
        if (!onset.bass || onset.position < 0)
            continue;
        const double at = std::fmod(onset.position * barBinsPerSample, double(bins));
        kicks[size_t(std::min(bins - 1, int(at)))] += counted ? 1.0 : onset.strength;
    }
    return kicks;
}

/** How many of the detected kicks fall at each place of a bar of bins bins:
    within reach bins before it and apart after it, where the bass band finds
    a kick. */
Profile kicksFallingNear(const std::vector<BeatGridFit::Onset>& detected, int bins, double barBinsPerSample, int reach,
                         int apart)
{
    const Profile kicks = kicksByPlace(detected, bins, barBinsPerSample, true);
    // Summed, not the largest bin: a kick's hits spread over neighbouring bins
    // as the beat length moves them.
    Profile near(size_t(bins), 0.0);
    for (long long j = 0; j < bins; ++j)
        for (long long k = j - reach; k <= j + apart; ++k)
            near[size_t(j)] += kicks[size_t(((k % bins) + bins) % bins)];
    return near;
}

/** The profile over its loudest place, where it has one. */
Profile scaledToLoudest(Profile profile)
{
    const double loudest = *std::max_element(profile.begin(), profile.end());
    if (loudest > 0.0)
        for (double& value : profile)
            value /= loudest;
    return profile;
}

/** The middle band folded over a bar with what it holds where another band
    rises taken out: each place counts less the louder that band's rise there
    (largest within reach before it and apart after it, where a low note's
    onset lands after its attack), other being scaled to its loudest. */
Profile besideRises(const Profile& middle, const Profile& other, int reach, int apart)
{
    Profile beside = middle;
    for (size_t j = 0; j < beside.size(); ++j)
        beside[j] *= 1.0 - std::min(1.0, largestNear(other, (long long)j, reach, apart));
    return scaledToLoudest(std::move(beside));
}

/** The middle band folded over a bar with what it holds where some sound
    falls bar after bar taken out: each place counts less the more of it
    there (largest within reach before it and apart after it), against where
    it is most; the band as it is where that sound is nowhere. */
Profile besideRegular(const Profile& middle, const Profile& sound, int reach, int apart)
{
    const double most = *std::max_element(sound.begin(), sound.end());
    if (!(most > 0.0))
        return middle;
    return besideRises(middle, scaledToLoudest(sound), reach, apart);
}

// A kick pushed onto the "and" after one of the two beats a backbeat leaves
// (1 and 3) is a real kick where it is at least this much of the loudest
// kicks: the leftovers of a ringing kick or bass found again stay under it...
constexpr double pushedKickLoud = 0.25;
// ... and the "and" after the other beat holds at most this much of it: a
// figure that pushes both (the kicks of a break on both "and"s) says nothing.
constexpr double pushedKickAlone = 0.5;

/** Of the two beats a backbeat leaves (first and first + 2), alike in
    accent (a kick on both, a bass note under the one on 1 barely louder),
    the one that starts the bar where only one of them has a kick pushed onto
    its "and": the other. A groove leans its pushed kick into the bar's
    second backbeat (the "and" of 3 leading to 4) and keeps 1 plain; -1
    where the kicks do not show it. */
int beforePushedKick(const Profile& kicksInBar, double loudestKicks, int chosen, int perBeat, int first, int reach,
                     int apart)
{
    if (!(loudestKicks > 0.0))
        return -1;
    const auto pushedAfter = [&](int beatInBar) {
        return largestNear(kicksInBar, chosen + std::llround((beatInBar + 0.5) * perBeat), reach, apart) / loudestKicks;
    };
    const double afterFirst = pushedAfter(first);
    const double afterThird = pushedAfter(first + 2);
    const double pushed = std::max(afterFirst, afterThird);
    if (pushed < pushedKickLoud || std::min(afterFirst, afterThird) > pushedKickAlone * pushed)
        return -1;
    return afterThird > afterFirst ? first : first + 2;
}

} // namespace

BeatGridFit::BeatGridFit(double sampleRate, int chunkSize, long long expectedSamples)
    : m_sampleRate(sampleRate)
    , m_chunkSize(std::max(1, chunkSize))
    , m_chordChanges(sampleRate, expectedSamples)
{
    const long long expected = expectedSamples / m_chunkSize + 1;
    if (expected > 0 && expected < (1LL << 26))
        for (std::vector<float>& band : m_onsets)
            band.reserve(size_t(expected));
}

void BeatGridFit::addChunk(const double (&energies)[BandCount])
{
    for (int band = 0; band < BandCount; ++band) {
        // Amplitude rather than energy: a loud onset counts more than a soft
        // one, but not by the square.
        const double amplitude = std::sqrt(std::max(0.0, energies[band]));
        const double rise = std::isfinite(amplitude) ? std::max(0.0, amplitude - m_previous[band]) : 0.0;
        m_previous[band] = std::isfinite(amplitude) ? amplitude : 0.0;
        m_onsets[band].push_back(float(rise));
        m_sums[band] += rise;
    }
}

double BeatGridFit::refinedBeat(const std::vector<float>& onsets, double beat) const
{
    // The phase of the onsets' pulse in each window, against a clock ticking at
    // the estimated beat, turns steadily when the estimate is a little off: its
    // slope across the track is the correction. The pulse is taken at the beat
    // or at half of it, whichever the onsets hold more strongly (eighths on
    // and off the beat cancel the beat's own).
    const int n = int(onsets.size());
    const double window = windowBeats * beat;
    const int windows = int(n / window);
    if (windows < 2)
        return beat;
    std::vector<std::complex<double>> pulses[2];
    double strength[2] = {};
    for (int harmonic = 1; harmonic <= 2; ++harmonic) {
        std::vector<std::complex<double>>& pulse = pulses[harmonic - 1];
        const double step = -twoPi * harmonic / beat;
        const double turnRe = std::cos(step);
        const double turnIm = std::sin(step);
        for (int w = 0; w < windows; ++w) {
            const int begin = int(std::ceil(w * window));
            const int end = std::min(n, int(std::ceil((w + 1) * window)));
            // Spelled out in real and imaginary parts: std::complex's product
            // checks for infinities at every step and took most of the fit's time.
            double clockRe = std::cos(step * begin);
            double clockIm = std::sin(step * begin);
            double sumRe = 0.0;
            double sumIm = 0.0;
            for (int c = begin; c < end; ++c) {
                const double onset = double(onsets[size_t(c)]);
                sumRe += onset * clockRe;
                sumIm += onset * clockIm;
                const double re = clockRe * turnRe - clockIm * turnIm;
                clockIm = clockRe * turnIm + clockIm * turnRe;
                clockRe = re;
            }
            const std::complex<double> sum(sumRe, sumIm);
            pulse.push_back(sum);
            strength[harmonic - 1] += std::abs(sum);
        }
    }
    const int harmonic = strength[1] > strength[0] ? 2 : 1;
    const std::vector<std::complex<double>>& pulse = pulses[harmonic - 1];

    // Windows with hardly any pulse (a break, silence) say nothing of the phase.
    std::vector<double> magnitudes;
    for (const std::complex<double>& z : pulse)
        magnitudes.push_back(std::abs(z));
    std::vector<double> sorted = magnitudes;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double threshold = 0.25 * sorted[sorted.size() / 2];
    std::vector<double> times;
    std::vector<double> phases;
    std::vector<double> weights;
    double previous = 0.0;
    for (int w = 0; w < windows; ++w) {
        if (!(magnitudes[size_t(w)] > threshold))
            continue;
        const double phase = std::arg(pulse[size_t(w)]);
        const double unwrapped = phases.empty() ? phase : phases.back() + wrapped(phase - previous);
        previous = phase;
        times.push_back((w + 0.5) * window);
        phases.push_back(unwrapped);
        weights.push_back(magnitudes[size_t(w)]);
    }
    if (times.size() < 2)
        return beat;

    // A weighted straight line, fitted again with the windows far off it
    // (a section whose pattern sits elsewhere in the beat) counting less.
    double slope = 0.0;
    std::vector<double> trust(times.size(), 1.0);
    for (int pass = 0; pass < 2; ++pass) {
        double sw = 0.0, st = 0.0, sp = 0.0, stt = 0.0, stp = 0.0;
        for (size_t i = 0; i < times.size(); ++i) {
            const double w = weights[i] * trust[i];
            sw += w;
            st += w * times[i];
            sp += w * phases[i];
            stt += w * times[i] * times[i];
            stp += w * times[i] * phases[i];
        }
        const double spread = sw * stt - st * st;
        if (!(spread > 0.0))
            return beat;
        slope = (sw * stp - st * sp) / spread;
        const double intercept = (sp - slope * st) / sw;
        for (size_t i = 0; i < times.size(); ++i) {
            const double off = std::abs(phases[i] - (intercept + slope * times[i]));
            trust[i] = off < 0.3 ? 1.0 : 0.3 / off;
        }
    }
    const double frequency = 1.0 / beat + slope / (twoPi * harmonic);
    return frequency > 0.0 ? 1.0 / frequency : beat;
}

namespace {

/** A chunk with a rise and how much. */
struct Rise
{
    int chunk;
    float amount;
};

/** How sharply the rises gather when folded over a beat of beat chunks into
    folded.size() bins: the sum of squares of the folded profile, smoothed as
    the fit's profiles are, against its mass squared. A beat length a little
    off smears every peak over the drift. */
double foldSharpness(const std::vector<Rise>& rises, double beat, std::vector<double>& folded)
{
    const int bins = int(folded.size());
    std::fill(folded.begin(), folded.end(), 0.0);
    const double perChunk = 1.0 / beat;
    for (const Rise& rise : rises) {
        // Chunks count from 0: truncation is the floor, without a library call.
        const double beats = rise.chunk * perChunk;
        const double at = (beats - double((long long)beats)) * bins;
        const int j = std::min(bins - 1, int(at));
        const double f = at - j;
        folded[size_t(j)] += (1.0 - f) * rise.amount;
        folded[size_t(j + 1 == bins ? 0 : j + 1)] += f * rise.amount;
    }
    double sum = 0.0;
    double squares = 0.0;
    for (int j = 0; j < bins; ++j) {
        const double value = 0.25 * folded[size_t((j + bins - 1) % bins)] + 0.5 * folded[size_t(j)]
            + 0.25 * folded[size_t((j + 1) % bins)];
        sum += value;
        squares += value * value;
    }
    return sum > 0.0 ? squares / (sum * sum) : 0.0;
}

} // namespace

double BeatGridFit::fittedBeat(const std::vector<float>& onsets, double estimate) const
{
    double refined = estimate;
    for (int pass = 0; pass < 3; ++pass) {
        const double next = refinedBeat(onsets, refined);
        if (!(std::abs(next / estimate - 1.0) <= largestCorrection))
            break;
        refined = next;
    }

    // The phase of the pulse window by window follows the onsets where the
    // pattern stays; where a section puts its onsets elsewhere in the beat (a
    // swing, another part) it turns with them, and over a short track a few
    // windows are all it has. The length that folds the whole track's onsets
    // most sharply over a beat is looked for from the sharper of the estimate
    // and that fit.
    std::vector<Rise> rises;
    rises.reserve(onsets.size());
    for (size_t c = 0; c < onsets.size(); ++c)
        if (onsets[c] > 0.0f)
            rises.push_back({int(c), onsets[c]});
    const double chunks = double(onsets.size());
    if (rises.empty())
        return refined;
    // One bin count for every length tried, so that the measure does not jump
    // where the rounding changes.
    std::vector<double> folded(size_t(std::max(8L, std::lround(estimate))), 0.0);
    const double fromRefined = foldSharpness(rises, refined, folded);
    const double fromEstimate = foldSharpness(rises, estimate, folded);
    const double start = fromEstimate > fromRefined ? estimate : refined;
    // Lengths as how far they move the last beat from where start puts it, in chunks.
    const double beats = chunks / start;
    const auto length = [&](double drift) { return start + drift / beats; };
    const double reach = sharpestReachBeats * start;
    double best = 0.0;
    double sharpest = std::max(fromEstimate, fromRefined);
    const auto tryDrift = [&](double drift) {
        const double sharpness = foldSharpness(rises, length(drift), folded);
        if (sharpness > sharpest) {
            sharpest = sharpness;
            best = drift;
        }
    };
    for (double drift = -reach; drift <= reach; drift += coarseStepChunks)
        tryDrift(drift);
    const double around = best;
    for (double drift = around - coarseStepChunks; drift <= around + coarseStepChunks; drift += fineStepChunks)
        tryDrift(drift);
    // Where the sharpest fold's last beat lies near the pulse fit's, that length stays.
    const double found = length(best);
    if (std::abs(found - refined) * chunks / refined < negligibleDriftChunks)
        return refined;
    return found;
}

BeatGridFit::Grid BeatGridFit::fit(double bpm, const std::vector<Onset>& detected, long long downbeatHint,
                                   bool keepTempo) const
{
    Grid grid;
    const int n = chunks();
    if (!(bpm > 0.0) || !(m_sampleRate > 0.0))
        return grid;
    const double estimate = m_sampleRate * 60.0 / bpm / m_chunkSize;
    if (!(estimate >= 4.0) || !std::isfinite(estimate) || n < 16.0 * estimate)
        return grid;

    // Every band counts alike in the pulse, whatever its loudness.
    double scale[BandCount] = {};
    bool any = false;
    for (int band = 0; band < BandCount; ++band) {
        if (m_sums[band] > 0.0) {
            scale[band] = n / m_sums[band];
            any = true;
        }
    }
    if (!any)
        return grid;
    std::vector<float> onsets(size_t(n), 0.0f);
    for (int band = 0; band < BandCount; ++band)
        for (int c = 0; c < n; ++c)
            onsets[size_t(c)] += float(scale[band] * m_onsets[band][size_t(c)]);

    const double beat = keepTempo ? estimate : fittedBeat(onsets, estimate);

    // Each band's onsets folded over one bar at the fitted beat, a bin about a
    // chunk wide, smoothed over a few milliseconds (a played beat wanders).
    const int perBeat = std::max(8, int(std::lround(beat)));
    const int bins = 4 * perBeat;
    const double bar = 4.0 * beat;
    Profile foldedBands[BandCount];
    for (Profile& folded : foldedBands)
        folded.assign(size_t(bins), 0.0);
    for (int c = 0; c < n; ++c) {
        // The bar's fraction without fmod, which cost as much as the rest of the fold.
        const double bars = double(c) / bar;
        const double at = (bars - double((long long)bars)) * bins;
        const int j = std::min(bins - 1, int(at));
        const double f = at - j;
        const size_t next = size_t(j + 1 == bins ? 0 : j + 1);
        for (int band = 0; band < BandCount; ++band) {
            const double onset = m_onsets[band][size_t(c)];
            foldedBands[band][size_t(j)] += (1.0 - f) * onset;
            foldedBands[band][next] += f * onset;
        }
    }
    Profile profiles[BandCount];
    for (int band = 0; band < BandCount; ++band) {
        const Profile& folded = foldedBands[band];
        Profile& smoothed = profiles[band];
        smoothed.assign(size_t(bins), 0.0);
        double largest = 0.0;
        for (int j = 0; j < bins; ++j) {
            const double value = 0.25 * folded[size_t((j + bins - 1) % bins)] + 0.5 * folded[size_t(j)]
                + 0.25 * folded[size_t((j + 1) % bins)];
            smoothed[size_t(j)] = value;
            largest = std::max(largest, value);
        }
        if (largest > 0.0)
            for (double& value : smoothed)
                value /= largest;
    }

    // Where in the beat onsets gather, every band and every beat of the bar together.
    std::vector<double> inBeat(size_t(perBeat), 0.0);
    for (int j = 0; j < perBeat; ++j)
        for (const Profile& profile : profiles)
            for (int beatInBar = 0; beatInBar < 4; ++beatInBar)
                inBeat[size_t(j)] += profile[size_t(j + beatInBar * perBeat)];
    const double strongest = *std::max_element(inBeat.begin(), inBeat.end());
    if (!(strongest > 0.0))
        return grid;
    std::vector<int> peaks;
    for (int j = 0; j < perBeat; ++j) {
        const double here = inBeat[size_t(j)];
        if (here >= 0.3 * strongest && here >= inBeat[size_t((j + perBeat - 1) % perBeat)]
            && here > inBeat[size_t((j + 1) % perBeat)])
            peaks.push_back(j);
    }
    // A low note's onset comes a little after the attack of the same note in
    // the higher bands: peaks that close together are one beat, at the stronger.
    std::sort(peaks.begin(), peaks.end(), [&](int a, int b) { return inBeat[size_t(a)] > inBeat[size_t(b)]; });
    const int apart = std::max(2, perBeat / 8);
    std::vector<int> candidates;
    for (int peak : peaks) {
        bool near = false;
        for (int kept : candidates) {
            const int distance = std::abs(peak - kept);
            near = near || std::min(distance, perBeat - distance) <= apart;
        }
        if (!near)
            candidates.push_back(peak);
    }
    if (candidates.empty())
        return grid;

    constexpr int reach = 2;
    const auto valueAt = [&](int band, int candidate, int beatInBar) {
        return largestNear(profiles[band], candidate + (long long)beatInBar * perBeat, reach,
                           band == Bass ? apart : reach);
    };

    // Where in the beat the beats lie is read a level at a time, with every
    // band's onsets and the detector's kicks each counting alike: first the
    // eighths, as the place in the beat whose eighths (the beats and
    // the "and"s) hold the most; then, of the two eighths, the beat. A kick on
    // every beat and a bass note or open hat on every "and" put both on one
    // grid of eighths, and a snare a sixteenth before 2 and 4 (a dembow, a
    // tresillo) does not move the eighths off it.
    double mass[BandCount] = {};
    for (int band = 0; band < BandCount; ++band)
        for (double value : profiles[band])
            mass[band] += value;
    const auto gathered = [&](int band, double at) {
        // The band's share within reach of a place in the bar (later for the
        // bass band, whose notes rise after their attack).
        if (!(mass[band] > 0.0))
            return 0.0;
        const long long centre = std::llround(at);
        const int after = band == Bass ? apart : reach;
        double sum = 0.0;
        for (long long j = centre - reach; j <= centre + after; ++j)
            sum += profiles[band][size_t(((j % bins) + bins) % bins)];
        return sum / mass[band];
    };
    // The clear kicks the detector found, not every rise of a bass line,
    // folded over a beat.
    std::vector<double> kicksInBeat(size_t(perBeat), 0.0);
    double kickMass = 0.0;
    const double binsPerSample = perBeat / (beat * m_chunkSize);
    for (const Onset& onset : detected) {
        if (!onset.bass)
            continue;
        const double at = std::fmod(onset.position * binsPerSample, double(perBeat));
        kicksInBeat[size_t(std::min(perBeat - 1, int(at)))] += onset.strength;
        kickMass += onset.strength;
    }
    const auto kicksNear = [&](double at) {
        if (!(kickMass > 0.0))
            return 0.0;
        const long long centre = std::llround(at);
        double sum = 0.0;
        for (long long j = centre - apart; j <= centre + apart; ++j)
            sum += kicksInBeat[size_t(((j % perBeat) + perBeat) % perBeat)];
        return sum / kickMass;
    };
    // How the onsets fall on the sixteenths a candidate lays down, each
    // sixteenth of the beat weighted.
    const auto fitted = [&](int candidate, const double(&weights)[4]) {
        double score = 0.0;
        for (int sixteenth = 0; sixteenth < 4; ++sixteenth) {
            for (int band = 0; band < BandCount; ++band)
                for (int beatInBar = 0; beatInBar < 4; ++beatInBar)
                    score += weights[sixteenth] * gathered(band, candidate + (beatInBar + 0.25 * sixteenth) * perBeat);
            score += weights[sixteenth] * kicksNear(candidate + 0.25 * sixteenth * perBeat);
        }
        return score + 1e-9 * inBeat[size_t(candidate)];
    };

    // The first of the candidates that fits the weighted places best.
    const auto bestFitted = [&](const std::vector<int>& among, const double(&weights)[4]) {
        int best = among.front();
        double most = -1.0;
        for (int candidate : among) {
            const double score = fitted(candidate, weights);
            if (score > most) {
                most = score;
                best = candidate;
            }
        }
        return best;
    };

    const int eighths = bestFitted(candidates, eighthWeights);
    std::vector<int> onTheEighths;
    for (int candidate : candidates) {
        const int distance = ((candidate - eighths) % perBeat + perBeat) % perBeat;
        if (std::min({distance, std::abs(distance - perBeat / 2), perBeat - distance}) <= apart)
            onTheEighths.push_back(candidate);
    }

    // A kick's attack (a click, a chirp from a few hundred hertz) sounds in the
    // middle band too, there as loud as a clap may be: kicks on the "and"s then
    // look like a backbeat half a beat off, and a kick on 1 hides the true one.
    // The backbeat is looked for in what the middle band plays where the
    // detector found no kick: each place of the bar counts less the more often
    // and the louder the kicks fall there.
    const double barBinsPerSample = bins / (bar * m_chunkSize);
    const Profile kicksInBar = kicksByPlace(detected, bins, barBinsPerSample, false);
    const double loudestKicks = *std::max_element(kicksInBar.begin(), kicksInBar.end());
    // The bass band finds a kick up to apart bins after its attack.
    const Profile withoutKicks = besideRegular(profiles[Middle], kicksInBar, reach, apart);

    // A snare or clap alone on every other beat (2 and 4) is the backbeat:
    // clearly louder there than on the beats between and than anywhere
    // between the beats. A clap as loud between the beats (the tresillo's
    // second and third) plays a figure, not a backbeat.
    struct Backbeat
    {
        double loud = 0.0;
        double soft = 0.0;
        double between = 0.0;
        bool onOddBeats = false;
        /** Louder on one pair of beats than on the other: which pair the
            snare or clap is on, whatever plays between the beats. */
        bool paired() const { return loud >= backbeatLoudest && soft <= backbeatOthers * loud; }
        bool plain() const { return paired() && between <= backbeatOthers * loud; }
    };
    const auto backbeatIn = [&](const Profile& middle, int candidate) {
        const auto middleAt = [&](int beatInBar, int sixteenth) {
            const long long at = candidate + std::llround((beatInBar + 0.25 * sixteenth) * perBeat);
            return largestNear(middle, at, reach, reach);
        };
        const double even = (middleAt(0, 0) + middleAt(2, 0)) / 2.0;
        const double odd = (middleAt(1, 0) + middleAt(3, 0)) / 2.0;
        Backbeat backbeat;
        backbeat.loud = std::max(even, odd);
        backbeat.soft = std::min(even, odd);
        backbeat.onOddBeats = odd > even;
        for (int beatInBar = 0; beatInBar < 2; ++beatInBar)
            for (int sixteenth = 1; sixteenth < 4; ++sixteenth)
                backbeat.between = std::max(
                    backbeat.between, (middleAt(beatInBar, sixteenth) + middleAt(beatInBar + 2, sixteenth)) / 2.0);
        return backbeat;
    };

    // How plainly a backbeat reading clears each of its bars (loud enough,
    // the other pair and what plays between quiet enough), as a share of the
    // band's loudest: below zero where it misses one.
    const auto plainBy = [&](const Backbeat& backbeat) {
        return std::min({backbeat.loud - backbeatLoudest, backbeatOthers * backbeat.loud - backbeat.soft,
                         backbeatOthers * backbeat.loud - backbeat.between});
    };
    // A kick's attack (a click, a chirp from a few hundred hertz) sounds in
    // the middle band as loud as the kick sounds, not as its bass is against
    // the track's loudest kicks: a kick under a bass note still hides the
    // clap on 2 and 4 in what is left above. The backbeat is read once more
    // where the kicks do not fall bar after bar, however loud they are.
    const Profile kicksHeard = kicksFallingNear(detected, bins, barBinsPerSample, reach, apart);
    const Profile middleBesideKicks = besideRegular(profiles[Middle], kicksHeard, 0, 0);
    // Whether the kicks fall more often on a candidate's beats than on its
    // "and"s: with a kick on every beat (four on the floor) the band beside
    // them is the off-beats' alone, which names no pair of beats.
    const auto kicksMarkTheBeats = [&](int candidate) {
        double onBeats = 0.0;
        double onAnds = 0.0;
        for (int beatInBar = 0; beatInBar < 4; ++beatInBar) {
            onBeats += kicksHeard[size_t((candidate + (long long)beatInBar * perBeat) % bins)];
            onAnds += kicksHeard[size_t((candidate + std::llround((beatInBar + 0.5) * perBeat)) % bins)];
        }
        return onBeats > onAnds;
    };
    // The kicks' attacks are left in the middle band in proportion to how
    // strongly the detector found them; a clap or snare has no bass-band rise
    // with it, a kick has however strongly it was found: the backbeat is read
    // too where the bass band does not rise, on beats where it stays quiet.
    const Profile middleBesideBass = besideRises(profiles[Middle], profiles[Bass], reach, apart);
    // Open hats on the "and"s loud enough to sound in the middle band fill the
    // places between the beats there; the high band's loudest onsets are the
    // hats'. The backbeat is read once more where neither the bass band nor
    // the high band rises, where the hats fall off the beat alone: hats on
    // every eighth leave a snare figure between them (a dembow's "a"s).
    const Profile middleBesideBassAndHigh = besideRises(middleBesideBass, profiles[High], reach, reach);
    // How far the bass band stays under backbeatWithoutBass on a pair of beats.
    const auto bassQuietBy = [&](int candidate, bool onOddBeats) {
        double loudest = 0.0;
        for (int beatInBar = onOddBeats ? 1 : 0; beatInBar < 4; beatInBar += 2)
            loudest = std::max(loudest, valueAt(Bass, candidate, beatInBar));
        return backbeatWithoutBass - loudest;
    };
    // How far the high band's "and"s rise over hatsOffTheBeat times its beats,
    // per beat.
    const auto hatsOffBy = [&](int candidate) {
        double onBeats = 0.0;
        double onAnds = 0.0;
        for (int beatInBar = 0; beatInBar < 4; ++beatInBar) {
            onBeats += valueAt(High, candidate, beatInBar);
            onAnds += largestNear(profiles[High], candidate + std::llround((beatInBar + 0.5) * perBeat), reach, reach);
        }
        return (onAnds - hatsOffTheBeat * onBeats) / 4.0;
    };
    // One way of hearing the backbeat on a candidate: how plainly it clears
    // its bars and which pair of beats it puts the snare on.
    struct Reading
    {
        double by = 0.0;
        bool onOddBeats = false;
    };
    struct Readings
    {
        Reading withoutKicks;
        Reading high;
        Reading besideBass;
        Reading besideKicks;
        Reading besideBassAndHigh;
    };
    const auto readingsAt = [&](int candidate) {
        Readings read;
        const Backbeat withoutKicksHeard = backbeatIn(withoutKicks, candidate);
        read.withoutKicks = {plainBy(withoutKicksHeard), withoutKicksHeard.onOddBeats};
        const HighBackbeat high = highBackbeatAt(profiles[High], candidate, perBeat);
        // A kick's click sounds in the high band too: a backbeat heard there
        // on the beats the kicks fall on, far more than on the others (kicks
        // on 2 and 4 once the beats are put on a pushed kick's "and"s), is
        // theirs.
        double kicksOnPair[2] = {};
        if (loudestKicks > 0.0)
            for (int beatInBar = 0; beatInBar < 4; ++beatInBar)
                kicksOnPair[beatInBar % 2] +=
                    largestNear(kicksInBar, candidate + (long long)beatInBar * perBeat, reach, apart) / loudestKicks;
        const double onHighBackbeat = kicksOnPair[high.onOddBeats ? 1 : 0];
        const double offHighBackbeat = kicksOnPair[high.onOddBeats ? 0 : 1];
        read.high = {
            std::min(high.by, (kicksUnderHighBackbeat * offHighBackbeat + 2.0 * pushedKickLoud - onHighBackbeat) / 2.0),
            high.onOddBeats};
        const Backbeat besideBass = backbeatIn(middleBesideBass, candidate);
        read.besideBass = {std::min(plainBy(besideBass), bassQuietBy(candidate, besideBass.onOddBeats)),
                           besideBass.onOddBeats};
        // With a kick on every "and" (four on the floor, half a beat off) the
        // band beside the regular kicks is what plays between them alone.
        double kickOnEveryAnd = loudestKicks > 0.0 ? 1.0 : 0.0;
        for (int beatInBar = 0; beatInBar < 4 && loudestKicks > 0.0; ++beatInBar)
            kickOnEveryAnd =
                std::min(kickOnEveryAnd,
                         largestNear(kicksInBar, candidate + std::llround((beatInBar + 0.5) * perBeat), reach, apart)
                             / loudestKicks);
        const Backbeat besideKicks = backbeatIn(middleBesideKicks, candidate);
        read.besideKicks = {std::min(plainBy(besideKicks), pushedKickLoud - kickOnEveryAnd), besideKicks.onOddBeats};
        const Backbeat besideBassAndHigh = backbeatIn(middleBesideBassAndHigh, candidate);
        read.besideBassAndHigh = {
            std::min({plainBy(besideBassAndHigh), bassQuietBy(candidate, besideBassAndHigh.onOddBeats),
                      hatsOffBy(candidate)}),
            besideBassAndHigh.onOddBeats};
        return read;
    };
    const auto counted = [](double by) { return std::clamp(by / plainBackbeatMargin, 0.0, 1.0); };

    // Of the two eighths, the beat is the one that scores best: how the
    // onsets and the kicks fall on its sixteenths (a groove hits its beats
    // most, its "and"s next), and each reading of a backbeat on its 2 and 4
    // as much as it is plain. A plain backbeat outweighs kicks pushed onto the
    // "and"s; a borderline one does not outweigh a kick on every beat.
    std::vector<Readings> readings;
    readings.reserve(candidates.size());
    bool heardOnTheEighths = false;
    for (int candidate : candidates) {
        readings.push_back(readingsAt(candidate));
        if (std::find(onTheEighths.begin(), onTheEighths.end(), candidate) != onTheEighths.end())
            heardOnTheEighths =
                heardOnTheEighths || readings.back().withoutKicks.by > 0.0 || readings.back().high.by > 0.0;
    }
    // Kicks on the sixteenths beside the beat (a drum and bass or metal
    // figure) can put the eighths there: a snare alone on 2 and 4 at another
    // place of the beat scores too, from the band without the kicks, where
    // neither that band nor the high band hears one on the eighths (a chord's
    // slow rise after the beat reads as a plainer backbeat than the snare).
    int chosen = -1;
    double best = 0.0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const int candidate = candidates[i];
        const Readings& read = readings[i];
        const bool onEighths = std::find(onTheEighths.begin(), onTheEighths.end(), candidate) != onTheEighths.end();
        if (!onEighths && (heardOnTheEighths || !(read.withoutKicks.by > 0.0)))
            continue;
        double backbeats = counted(read.withoutKicks.by);
        if (onEighths)
            backbeats += highBackbeatTrust * counted(read.high.by) + counted(read.besideBass.by)
                + counted(read.besideKicks.by) + counted(read.besideBassAndHigh.by);
        const double score = fitted(candidate, sixteenthWeights) + backbeatWeight * backbeats;
        if (chosen == -1 || score > best) {
            best = score;
            chosen = candidate;
        }
    }
    // What the bar choice reads of the chosen beat's backbeat, in the order
    // of trust: the band without the kicks, then the high band, then the
    // middle band beside the bass band's rises, beside the regular kicks
    // (where they mark the beats), and beside the rises and the hats.
    const Readings& read =
        readings[size_t(std::find(candidates.begin(), candidates.end(), chosen) - candidates.begin())];
    BackbeatPlace heardHigh;
    BackbeatPlace besideBass;
    BackbeatPlace besideKicks;
    if (!(read.withoutKicks.by > 0.0)) {
        if (read.high.by > 0.0)
            heardHigh = {chosen, read.high.onOddBeats};
        else if (read.besideBass.by > 0.0)
            besideBass = {chosen, read.besideBass.onOddBeats};
        else if (read.besideKicks.by > 0.0 && kicksMarkTheBeats(chosen))
            besideKicks = {chosen, read.besideKicks.onOddBeats};
        else if (read.besideBassAndHigh.by > 0.0)
            besideBass = {chosen, read.besideBassAndHigh.onOddBeats};
    }
    // The bar choice below weighs the middle band as heard, kicks and all (a
    // kick on 1 is an accent there): it is handed the backbeat heard there.
    const Backbeat backbeat = backbeatIn(profiles[Middle], chosen);
    // A kick whose attack sounds in the middle band makes a backbeat as heard
    // of its own on 1 and 3: where the middle band beside the regular kicks
    // leans on the other pair of beats, that pair is the snare's.
    if (besideKicks.candidate == -1 && backbeat.plain() && kicksMarkTheBeats(chosen)) {
        const Backbeat beside = backbeatIn(middleBesideKicks, chosen);
        if (beside.paired() && beside.onOddBeats != backbeat.onOddBeats)
            besideKicks = {chosen, beside.onOddBeats};
    }
    // A backbeat heard in the high band, or beside the regular kicks, names
    // the bar's pair of beats only where it falls between the kicks: a snare
    // figure on the kicks (a tresillo's 1 and 3) places the beats but says
    // nothing of the bar. Between them it names the pair even where the
    // kicks' attacks on the other pair look like a backbeat as heard.
    const BackbeatPlace& heardApart =
        heardHigh.candidate != -1 ? heardHigh : (besideBass.candidate != -1 ? besideBass : besideKicks);
    bool backbeatBetweenKicks = false;
    if (heardApart.candidate != -1) {
        double kicksOnPair[2] = {};
        for (int beatInBar = 0; beatInBar < 4; ++beatInBar)
            kicksOnPair[beatInBar % 2] +=
                largestNear(kicksInBar, heardApart.candidate + (long long)beatInBar * perBeat, reach, apart);
        const double onBackbeat = kicksOnPair[heardApart.onOddBeats ? 1 : 0];
        const double offBackbeat = kicksOnPair[heardApart.onOddBeats ? 0 : 1];
        backbeatBetweenKicks = offBackbeat > 0.0 && onBackbeat <= backbeatKicksApart * offBackbeat;
    }
    grid.backbeat = backbeat.plain() || backbeatBetweenKicks;
    const bool snaresOnOddBeats = backbeatBetweenKicks ? heardApart.onOddBeats : backbeat.onOddBeats;

    // The peak between bins.
    const double left = inBeat[size_t((chosen + perBeat - 1) % perBeat)];
    const double middle = inBeat[size_t(chosen)];
    const double right = inBeat[size_t((chosen + 1) % perBeat)];
    const double curvature = left - 2.0 * middle + right;
    const double between = curvature < 0.0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
    const double beatSamples = beat * m_chunkSize;
    // Where beat 0 of the folded bar lies, in [0, beatSamples]. Onsets are found
    // at the start of their chunk: a beat less than a chunk before the track's
    // start (a peak between the last bin and the first) is the first sample's.
    double phase = (chosen + between) / perBeat * beatSamples;
    if (phase < 0.0)
        phase = 0.0;
    else if (phase > beatSamples - m_chunkSize)
        phase = beatSamples;

    // The beat that starts the bars: the accented one among those the backbeat
    // leaves (1 and 3), or among all four; the hint where none stands out.
    double accent[4] = {};
    for (int beatInBar = 0; beatInBar < 4; ++beatInBar)
        for (int band = 0; band < BandCount; ++band)
            accent[beatInBar] += valueAt(band, chosen, beatInBar);
    int hinted = 0;
    if (downbeatHint >= 0) {
        const double offset = std::fmod(double(downbeatHint) - phase, 4.0 * beatSamples);
        hinted = int(std::lround((offset < 0.0 ? offset + 4.0 * beatSamples : offset) / beatSamples)) % 4;
    }
    int one = hinted;
    // A chord change names beat one where the harmony changes clearly more on
    // one candidate than on the others; the accents only where it does not. A
    // backbeat found on the wrong pair (a half-time snare on 3 alone) leaves
    // beat one out of its pair: a harmony that changes on one beat far more
    // than on any other names it all the same.
    //
    // Where the middle band as heard shows no backbeat (a kick ringing or
    // clicking there as loud as the snare), the snare's pair of beats is read
    // where no kick falls, as the phase was: beat one is then of the other
    // pair. Such drums change the chroma on their own beats, so there the
    // harmony names beat one only where the bars also hold their chords.
    const Backbeat withoutKicksHeard = backbeatIn(withoutKicks, chosen);
    double kicksOnPair = loudestKicks > 0.0 ? 1.0 : 0.0;
    for (int beatInBar = withoutKicksHeard.onOddBeats ? 1 : 0; beatInBar < 4 && loudestKicks > 0.0; beatInBar += 2)
        kicksOnPair = std::min(
            kicksOnPair, largestNear(kicksInBar, chosen + (long long)beatInBar * perBeat, reach, apart) / loudestKicks);
    const bool pairedWithoutKicks =
        !grid.backbeat && withoutKicksHeard.paired() && kicksOnPair <= kicksBesideTheBackbeat;
    const int first = (grid.backbeat ? snaresOnOddBeats : withoutKicksHeard.onOddBeats) ? 0 : 1;
    // A backbeat found beside the regular kicks (or the bass band's rises)
    // was read, like that pair, where no kick falls: the kicks' sounds change
    // the chroma on their beats.
    const bool readBesideKicks =
        pairedWithoutKicks || ((besideKicks.candidate != -1 || besideBass.candidate != -1) && backbeatBetweenKicks);
    const int changing = readBesideKicks ? harmonyBesideKicks(phase, beatSamples, first)
                                         : harmonyOverBackbeat(phase, beatSamples, grid.backbeat, first);
    if (changing >= 0) {
        one = changing;
    } else if (grid.backbeat || pairedWithoutKicks) {
        const double a = accent[first];
        const double b = accent[first + 2];
        if (std::abs(a - b) >= clearlyAccented * std::max(a, b))
            one = a > b ? first : first + 2;
        else if (const int pushed = beforePushedKick(kicksInBar, loudestKicks, chosen, perBeat, first, reach, apart);
                 pushed >= 0)
            one = pushed;
        else if (hinted % 2 != first)
            one = first;
    } else {
        // Two neighbouring beats the harmony changes on: the later, where the
        // chord lands after a pickup, unless the earlier is clearly accented
        // more (a kick on 1 and a clap figure on the beat after it, whose
        // sounds alone change the chroma).
        const int later = m_chordChanges.pickup(phase, beatSamples);
        const int earlier = (later + 3) % 4;
        const int loudest = int(std::max_element(accent, accent + 4) - accent);
        double second = 0.0;
        for (int beatInBar = 0; beatInBar < 4; ++beatInBar)
            if (beatInBar != loudest)
                second = std::max(second, accent[beatInBar]);
        if (later >= 0 && !(accent[earlier] - accent[later] >= clearlyAccented * accent[earlier]))
            one = later;
        else if (accent[loudest] - second >= clearlyAccented * accent[loudest])
            one = loudest;
    }

    // Counted from the first beat in the track: beat 0 of the folded bar lies a
    // whole beat in when the phase is a whole beat.
    const bool beatZeroIsSecond = phase >= beatSamples;
    grid.valid = true;
    grid.beatLength = beatSamples;
    grid.firstBeat = beatZeroIsSecond ? 0.0 : phase;
    grid.firstBarBeat = (one + (beatZeroIsSecond ? 1 : 0)) % 4;
    return grid;
}

int BeatGridFit::harmonyOverBackbeat(double phase, double beatSamples, bool backbeat, int first) const
{
    const int overBackbeat = backbeat ? m_chordChanges.clearBarStart(phase, beatSamples) : -1;
    if (overBackbeat >= 0)
        return overBackbeat;
    return m_chordChanges.barStart(phase, beatSamples,
                                   backbeat ? std::vector<int> {first, first + 2} : std::vector<int> {0, 1, 2, 3});
}

int BeatGridFit::harmonyBesideKicks(double phase, double beatSamples, int first) const
{
    // A chord change on one beat of all four first: a half-time snare on 3
    // alone leaves beat one out of the pair.
    const int anyBeat = m_chordChanges.heldBarStart(phase, beatSamples, {0, 1, 2, 3});
    if (anyBeat >= 0)
        return anyBeat;
    return m_chordChanges.heldBarStart(phase, beatSamples, {first, first + 2});
}

BeatGridFit BeatGridFit::moved(const std::function<double(double)>& map, long long samples) const
{
    BeatGridFit result(m_sampleRate, m_chunkSize, samples);
    result.m_chordChanges = m_chordChanges.moved(map);
    const long long size = samples / m_chunkSize + 1;
    if (size <= 0 || size >= (1LL << 26))
        return result;
    for (std::vector<float>& band : result.m_onsets)
        band.assign(size_t(size), 0.0f);
    const int n = chunks();
    for (int c = 0; c < n; ++c) {
        // Each chunk's rise shared between the two moved chunks it falls between.
        const double at = map(double(c) * m_chunkSize) / m_chunkSize;
        if (!(at >= 0.0) || !(at < double(size - 1)))
            continue;
        const long long j = (long long)at;
        const double f = at - double(j);
        for (int band = 0; band < BandCount; ++band) {
            const double rise = m_onsets[band][size_t(c)];
            result.m_onsets[band][size_t(j)] += float((1.0 - f) * rise);
            result.m_onsets[band][size_t(j + 1)] += float(f * rise);
            result.m_sums[band] += rise;
        }
    }
    return result;
}
