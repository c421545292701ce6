#include "audiofiles/analysis/BeatGridFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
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
// A kick found at least this much of the loudest kicks is a real kick, pushed
// off the beat or not: the leftovers of a ringing kick or of a bass note found
// again stay under it.
constexpr double pushedKickLoud = 0.25;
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
// What the harmony changing across a candidate's beats counts for it (the
// mean change of chroma from beat to beat, 0 to 2): chords change on the beat,
// and beats laid half a beat off split each change between two of them. A
// change a tenth larger across one eighth's beats than the other's adds 0.12,
// a fifth of a kick on every beat: it settles the beat where the drums barely
// lean (guitars filling every sixteenth), not against them. Drums alone move
// the chroma too, by a tenth or more either way, and so do chords anticipated
// onto the "and"s: more lets those move the beat.
constexpr double harmonyOnBeatsWeight = 1.2;
// A snare or clap read beside the bass band's rises is one where that band
// barely rises on its beats, at most this much of its loudest: a clap on its
// own lets through little more than its own low tail, while a bass line or a
// double kick that fills every place of the bar leaves only leftovers there.
constexpr double backbeatWithoutBass = 0.25;
// Open hats on the "and"s alone put this much more into the high band there
// than on the beats (twenty times and more); hats on every eighth (a dembow's,
// a tresillo's) about as much on both, and what their rises leave of the
// middle band says nothing of the beat.
constexpr double hatsOffTheBeat = 2.0;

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

/** A profile over a bar smoothed over each bin and its neighbours (a quarter,
    a half, a quarter), round the bar's end. */
Profile smoothedAround(const Profile& folded)
{
    const int bins = int(folded.size());
    Profile smoothed(folded.size(), 0.0);
    for (int j = 0; j < bins; ++j)
        smoothed[size_t(j)] = 0.25 * folded[size_t((j + bins - 1) % bins)] + 0.5 * folded[size_t(j)]
            + 0.25 * folded[size_t((j + 1) % bins)];
    return smoothed;
}

/** A profile less its mean, scaled to unit length: its dot product with
    another such is their correlation, whatever either's loudness. All zeros
    where it is flat. */
Profile centredUnit(Profile profile)
{
    double mean = 0.0;
    for (double value : profile)
        mean += value;
    mean /= double(std::max<size_t>(1, profile.size()));
    double squares = 0.0;
    for (double& value : profile) {
        value -= mean;
        squares += value * value;
    }
    const double length = std::sqrt(squares);
    for (double& value : profile)
        value = length > 0.0 ? value / length : 0.0;
    return profile;
}

// The grooves the drums of a bar are read against, each as its instruments
// play it over the sixteenths of a bar from beat one: 'x' a hit, 'o' a softer
// one (half), '.' none. A groove the table lacks is a line more, not a rule
// more.
struct Groove
{
    const char* name;
    const char* kick;
    /** The snare, clap or side stick. */
    const char* snare;
    /** Hats, a ride, a shaker. */
    const char* hats;
    /** Bass notes besides the kicks' own (the bass band hears every kick). */
    const char* bass;
    /** What the groove costs against the plainest ones: the rarer and the more
        syncopated, the better it must fit to win (a figure off the beat fits
        many a groove turned by a beat). */
    double prior;
};

// clang-format off
constexpr Groove grooves[] = {
    // name                 kick                snare               hats                bass                prior
    {"FourOnTheFloor",     "x...x...x...x...", "....x.......x...", "..x...x...x...x.", "................",  0.00},
    {"FourOnTheFloorHats", "x...x...x...x...", "....x.......x...", "o.o.o.o.o.o.o.o.", "................",  0.00},
    {"Backbeat",           "x.......x.......", "....x.......x...", "o.o.o.o.o.o.o.o.", "................",  0.00},
    {"Rock",               "x.....o...o.....", "....x.......x...", "o.o.o.o.o.o.o.o.", "................",  0.00},
    {"KickOneAndThree",    "x.o.....x.......", "....x.......x...", "o.o.o.o.o.o.o.o.", "................", -0.05},
    {"HipHop",             "x.......x.x.....", "....x.......x...", "o.o.o.o.o.o.o.o.", "................",  0.00},
    {"HipHopSixteenths",   "x.......x.x.....", "....x.......x...", "oooooooooooooooo", "................",  0.00},
    {"HipHopEvenKicks",    "x.....x.x..x....", "....x.......x...", "o.o.o.o.o.o.o.o.", "................", -0.10},
    {"RnBSixteenths",      "x..x....x.x.....", "....x.......x...", "oooooooooooooooo", "................", -0.10},
    {"BusyKick",           "x...x...x.x.x...", "....x.......x...", "................", "................", -0.05},
    {"TwoStep",            "x.........x.....", "....x.......x...", "o.o.o.o.o.o.o.o.", "................", -0.10},
    {"DrumAndBass",        "x.....x.......x.", "....x.....x...x.", "o.o.o.o.o.o.o.o.", "................", -0.10},
    {"HipHopLate",         "..x....x..x.....", "....x.......x...", "o.o.o.o.o.o.o.o.", "x...............", -0.05},
    {"Pushed",             "..x.......x.....", "....x.......x...", "o...o...o...o...", "..x...x...x...x.", -0.05},
    {"OffBeatHats",        "x.......x.x.....", "....x.......x...", "..x...x...x...x.", "x...............", -0.10},
    {"HalfTime",           "x.........x.....", "........x.......", "o.o.o.o.o.o.o.o.", "................", -0.10},
    {"Dembow",             "x...x...x...x...", "...x..x....x..x.", "o.o.o.o.o.o.o.o.", "................", -0.10},
    {"Tresillo",           "x...x...x...x...", "x..x..x.x..x..x.", "..x...x...x...x.", "................", -0.10},
    {"Breakbeat",          "x.x.......xx....", "....x..o.o..x..o", "o.o.o.o.o.o.o.o.", "................", -0.10},
    {"Shuffle",            "....x.......x...", "....x.......x...", "x...x...x...x...", "x...x...x...x...", -0.10},
    {"SixteenthKicks",     "xxxx....xxxx..xx", "....x.......x...", "oooooooooooooooo", "................", -0.15},
    {"TripHop",            "xx.x....xx.x....", "....x.......x...", "oooooooooooooooo", "................", -0.15},
    {"NoSnare",            "x.....x.x...x...", "................", "oooooooooooooooo", "................", -0.20},
};
// clang-format on

// What the bar's drums are read in: the detector's kicks, each band's rises,
// and the middle band beside the kicks (where a snare or clap is heard apart
// from a kick's attack).
enum Feature
{
    Kicks,
    BassRises,
    MiddleRises,
    MiddleBesideKicks,
    HighRises,
    FeatureCount
};
// How each instrument sounds in each feature: a kick's attack clicks in the
// middle band, a snare rattles in the high band, hats leak a little into the
// middle band.
constexpr double kickIn[FeatureCount] = {1.0, 1.0, 0.4, 0.0, 0.1};
constexpr double snareIn[FeatureCount] = {0.0, 0.1, 1.0, 1.0, 0.4};
constexpr double hatsIn[FeatureCount] = {0.0, 0.0, 0.2, 0.2, 1.0};
constexpr double bassIn[FeatureCount] = {0.0, 1.0, 0.0, 0.0, 0.0};
// What each feature's fit to a groove counts for: the kicks and the snare
// heard apart from them name the bar's beats most; the bands as heard (a
// bass line, hats everywhere) less.
constexpr double featureWeight[FeatureCount] = {1.0, 0.5, 0.5, 1.0, 0.5};

// How sharply the drums' lean goes with the groove that fits best: a groove
// whose fit is a tenth of a correlation short of the best counts e^-1 as much.
// Sharper follows the best groove alone, right or wrong; softer averages in
// the grooves that fit worse and lean anywhere.
constexpr double grooveSharpness = 10.0;
// The accents on a beat that say it is 1, each against the beat two away (the
// snare's rattle on 2 and 4 is no accent on 1): a crash (the high band), a
// bass note or kick under it (the bass band), a kick the detector found. A
// crash on every bar tells 1 from 3 in a groove that repeats every two beats;
// the bass band and the kicks of real music wander by a few tenths from beat
// to beat, so they count less. Against the drums' lean (a few hundredths to a
// few tenths of a correlation) they decide only where the grooves tie.
enum Accent
{
    CrashOnOne,
    BassOnOne,
    KickOnOne,
    AccentCount
};
constexpr double accentWeights[AccentCount] = {0.5, 0.1, 0.1};
// What a crash (the high band's onsets) on the same beat of every bar counts
// for naming it 1, beyond its share of the folded bar: a crash kept soft under
// the hats adds little to the fold but leads the beat two away bar after bar,
// where the hats, the clicks or a snare's rattle alike on both lead by chance
// either way. As much as the folded crash at its largest: a sure crash
// outweighs the hint and a lean of the drums of a few hundredths.
constexpr double steadyCrashWeight = 0.5;
// How many standard errors (of the mean lead over the bars) chance reaches: a
// lead counts only beyond it, so a click track's or a machine groove's noise
// between beats alike adds nothing and the hint still decides there. Lower
// lets a lucky few bars move the bar; higher asks a soft crash for more bars.
constexpr double chanceLead = 3.0;
// What the harmony changing into a beat more than into the others (its mean
// change of chroma, 0 to 2, less the bar's mean) counts for naming it 1: a
// chord lands on 1. The change itself, not its share: drums alone barely move
// the chroma, and their few hundredths say nothing of the bar. A chord that
// changes on 1 a tenth more than the mean weighs about as much as a fair lean
// of the drums; more lets a melody's or a riff's changes, leading on some beat
// by a tenth or two, outvote the drums, less lets the accents' wander decide
// between beats the drums tie (a kick on every beat).
constexpr double harmonyWeight = 1.5;
// How soft the choice between a chord on 1 and one anticipated half a beat (in
// the change's units): near 0 the larger of the two changes alone counts,
// larger the two are averaged and an anticipation counts half.
constexpr double anticipationSoftness = 0.05;
// A chord anticipated half a beat splits the beat before 1: the changes into
// that beat and into 1 each hold about half of it, so an anticipation counts
// no more than twice the smaller of them. A riff that moves the chroma off the
// beat every bar leaves those two alike and passes for no anticipated chord.
constexpr double anticipationSplit = 2.0;
// Where the harmony changes into one beat this many times as much as into any
// other, a chord changes with the bar there whatever the drums say: on drums
// alone (pitched kicks and toms, an 808's bass) the best beat changes at most
// about twice as much as the next, on music whose chords name beat one 2.3 to
// 15 times. Lower lets a melody's leaning beat overrule the drums.
constexpr double clearHarmonyContrast = 2.0;
// What each e-fold of the harmony's contrast beyond clearHarmonyContrast counts
// for its beat: at 2.7 times the next beat (a third of an e-fold beyond) about
// a whole point, as much as a steady crash and a groove's clear lean together.
constexpr double clearHarmonyWeight = 3.0;
// A change of chroma below this (of 2) counts as none: the contrast between
// two beats the harmony holds still across says nothing.
constexpr double leastChange = 1e-3;
// What the beat the detector's hint (the first kick) names counts: more than
// the wander of the accents of drums that are alike on every beat (clicks, a
// kick on every beat), less than a crash on every bar or a groove's lean,
// since it moves with where the track starts.
constexpr double hintWeight = 0.1;

/** How a groove sounds in one feature over a bar of bins bins from beat one:
    each sixteenth's hits spread over spread bins either side (a played beat
    wanders) and lag bins later (a bass note rises after its attack); centred
    and of unit length. */
Profile grooveRow(const Groove& groove, int feature, int bins, double spread, double lag)
{
    double weights[16] = {};
    const auto add = [&](const char* pattern, double in) {
        for (int s = 0; s < 16; ++s)
            weights[s] += in * (pattern[s] == 'x' ? 1.0 : (pattern[s] == 'o' ? 0.5 : 0.0));
    };
    add(groove.kick, kickIn[feature]);
    add(groove.snare, snareIn[feature]);
    add(groove.hats, hatsIn[feature]);
    add(groove.bass, bassIn[feature]);
    Profile row(size_t(bins), 0.0);
    for (int s = 0; s < 16; ++s) {
        if (!(weights[s] > 0.0))
            continue;
        const double centre = s * bins / 16.0 + lag;
        for (long long j = (long long)std::floor(centre - spread); j <= (long long)std::ceil(centre + spread); ++j) {
            const double w = 1.0 - std::abs(double(j) - centre) / (spread + 1.0);
            if (w > 0.0)
                row[size_t(((j % bins) + bins) % bins)] += weights[s] * w;
        }
    }
    return centredUnit(std::move(row));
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
        Profile& smoothed = profiles[band];
        smoothed = smoothedAround(foldedBands[band]);
        const double largest = *std::max_element(smoothed.begin(), smoothed.end());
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
    // The ways of hearing the backbeat on a candidate, each as how plainly it
    // clears its bars.
    struct Readings
    {
        double withoutKicks = 0.0;
        double high = 0.0;
        double besideBass = 0.0;
        double besideKicks = 0.0;
        double besideBassAndHigh = 0.0;
    };
    const auto readingsAt = [&](int candidate) {
        Readings read;
        const Backbeat withoutKicksHeard = backbeatIn(withoutKicks, candidate);
        read.withoutKicks = plainBy(withoutKicksHeard);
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
        read.high =
            std::min(high.by, (kicksUnderHighBackbeat * offHighBackbeat + 2.0 * pushedKickLoud - onHighBackbeat) / 2.0);
        const Backbeat besideBass = backbeatIn(middleBesideBass, candidate);
        read.besideBass = std::min(plainBy(besideBass), bassQuietBy(candidate, besideBass.onOddBeats));
        // With a kick on every "and" (four on the floor, half a beat off) the
        // band beside the regular kicks is what plays between them alone.
        double kickOnEveryAnd = loudestKicks > 0.0 ? 1.0 : 0.0;
        for (int beatInBar = 0; beatInBar < 4 && loudestKicks > 0.0; ++beatInBar)
            kickOnEveryAnd =
                std::min(kickOnEveryAnd,
                         largestNear(kicksInBar, candidate + std::llround((beatInBar + 0.5) * perBeat), reach, apart)
                             / loudestKicks);
        const Backbeat besideKicks = backbeatIn(middleBesideKicks, candidate);
        read.besideKicks = std::min(plainBy(besideKicks), pushedKickLoud - kickOnEveryAnd);
        const Backbeat besideBassAndHigh = backbeatIn(middleBesideBassAndHigh, candidate);
        read.besideBassAndHigh = std::min(
            {plainBy(besideBassAndHigh), bassQuietBy(candidate, besideBassAndHigh.onOddBeats), hatsOffBy(candidate)});
        return read;
    };
    const auto counted = [](double by) { return std::clamp(by / plainBackbeatMargin, 0.0, 1.0); };

    // How much the harmony changes across a candidate's beats, as far as the
    // chroma's frames resolve half a beat: not where half a beat fits in one
    // frame (a change then lands in the same frame either way), fully from
    // two frames on.
    const double beatSamples = beat * m_chunkSize;
    const double resolved = std::clamp(0.5 * beatSamples / m_chordChanges.frameSamples() - 1.0, 0.0, 1.0);
    const auto harmonyOnBeats = [&](int candidate) {
        double change[4] = {};
        if (!(resolved > 0.0)
            || !m_chordChanges.changes(double(candidate) / perBeat * beatSamples, beatSamples, change))
            return 0.0;
        return resolved * (change[0] + change[1] + change[2] + change[3]) / 4.0;
    };

    // Of the two eighths, the beat is the one that scores best: how the
    // onsets and the kicks fall on its sixteenths (a groove hits its beats
    // most, its "and"s next), each reading of a backbeat on its 2 and 4 as
    // much as it is plain, and how much the harmony changes across its beats.
    // A plain backbeat outweighs kicks pushed onto the "and"s; a borderline
    // one does not outweigh a kick on every beat.
    std::vector<Readings> readings;
    readings.reserve(candidates.size());
    bool heardOnTheEighths = false;
    for (int candidate : candidates) {
        readings.push_back(readingsAt(candidate));
        if (std::find(onTheEighths.begin(), onTheEighths.end(), candidate) != onTheEighths.end())
            heardOnTheEighths = heardOnTheEighths || readings.back().withoutKicks > 0.0 || readings.back().high > 0.0;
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
        if (!onEighths && (heardOnTheEighths || !(read.withoutKicks > 0.0)))
            continue;
        double backbeats = counted(read.withoutKicks);
        if (onEighths)
            backbeats += highBackbeatTrust * counted(read.high) + counted(read.besideBass) + counted(read.besideKicks)
                + counted(read.besideBassAndHigh);
        const double score = fitted(candidate, sixteenthWeights) + backbeatWeight * backbeats
            + harmonyOnBeatsWeight * harmonyOnBeats(candidate);
        if (chosen == -1 || score > best) {
            best = score;
            chosen = candidate;
        }
    }

    // The peak between bins.
    const double left = inBeat[size_t((chosen + perBeat - 1) % perBeat)];
    const double middle = inBeat[size_t(chosen)];
    const double right = inBeat[size_t((chosen + 1) % perBeat)];
    const double curvature = left - 2.0 * middle + right;
    const double between = curvature < 0.0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
    // Where beat 0 of the folded bar lies, in [0, beatSamples]. Onsets are found
    // at the start of their chunk: a beat less than a chunk before the track's
    // start (a peak between the last bin and the first) is the first sample's.
    double phase = (chosen + between) / perBeat * beatSamples;
    if (phase < 0.0)
        phase = 0.0;
    else if (phase > beatSamples - m_chunkSize)
        phase = beatSamples;

    // The beat that starts the bars: each of the four beats of the folded bar,
    // as beat one, scored on all the evidence at once. The drums: how each
    // feature's fold, turned to start there, correlates with how the grooves
    // of the table sound in it (the backbeat's pair of beats, kicks pushed
    // before 1, a dembow's or a tresillo's figure); the accents on 1 (a crash,
    // a bass note, a kick); the harmony changing into it, on it or half a beat
    // before it; and the detector's hint. The best score wins.
    const Profile features[FeatureCount] = {centredUnit(smoothedAround(kicksInBar)), centredUnit(profiles[Bass]),
                                            centredUnit(profiles[Middle]), centredUnit(middleBesideKicks),
                                            centredUnit(profiles[High])};
    // A sixteenth's hits spread over a sixth of it either side; the bass band's
    // rise comes up to apart bins after the attack.
    const double spread = std::max(2.0, perBeat / 24.0);
    const auto correlation = [&](const Profile& row, const Profile& feature, int offset) {
        double sum = 0.0;
        for (int j = 0; j < bins; ++j)
            sum += row[size_t(j)] * feature[size_t((offset + j) % bins)];
        return sum;
    };
    // Each groove's fit at each of the four beats as 1, and how far it leans
    // to each against its mean over the four: a groove that repeats every
    // beat (or every two) fits alike wherever 1 is and says nothing of it.
    std::vector<std::array<double, 4>> fits;
    double bestFit = -std::numeric_limits<double>::infinity();
    for (const Groove& groove : grooves) {
        std::array<double, 4> fit {};
        for (int feature = 0; feature < FeatureCount; ++feature) {
            const bool late = feature == BassRises;
            const Profile row =
                grooveRow(groove, feature, bins, late ? spread + 0.5 * apart : spread, late ? 0.5 * apart : 0.0);
            for (int one = 0; one < 4; ++one)
                fit[size_t(one)] +=
                    featureWeight[feature] * correlation(row, features[feature], chosen + one * perBeat);
        }
        for (double& value : fit)
            value += groove.prior;
        bestFit = std::max(bestFit, *std::max_element(fit.begin(), fit.end()));
        fits.push_back(fit);
    }
    // The drums' lean: each groove's, weighed by how well it fits at its best
    // against the best groove's.
    double drums[4] = {};
    double weights = 0.0;
    for (size_t g = 0; g < fits.size(); ++g) {
        const std::array<double, 4>& fit = fits[g];
        const double weight = std::exp(grooveSharpness * (*std::max_element(fit.begin(), fit.end()) - bestFit));
        const double mean = (fit[0] + fit[1] + fit[2] + fit[3]) / 4.0;
        for (int one = 0; one < 4; ++one)
            drums[one] += weight * (fit[size_t(one)] - mean);
        weights += weight;
    }
    for (double& lean : drums)
        lean /= weights;
    // Each band's onsets on each beat (its profile's largest is 1), the
    // detector's kicks against their loudest.
    double accents[4][AccentCount] = {};
    for (int one = 0; one < 4; ++one) {
        accents[one][CrashOnOne] = valueAt(High, chosen, one);
        accents[one][BassOnOne] = valueAt(Bass, chosen, one);
        accents[one][KickOnOne] = loudestKicks > 0.0
            ? largestNear(kicksInBar, chosen + (long long)one * perBeat, reach, apart) / loudestKicks
            : 0.0;
    }
    // The harmony's change into each beat, and into the beat-long window that
    // starts half a beat before it (a chord anticipated onto the "and" of 4),
    // each against the bar's mean: drums alone barely move the chroma.
    double onBeat[4] = {};
    double early[4] = {};
    const bool harmonyTells = m_chordChanges.changes(phase, beatSamples, onBeat)
        && m_chordChanges.changes(phase - 0.5 * beatSamples, beatSamples, early);
    const auto lessMean = [](double(&values)[4]) {
        const double mean = (values[0] + values[1] + values[2] + values[3]) / 4.0;
        for (double& value : values)
            value -= mean;
    };
    // The bar's mean change on the beats, for how many times one beat's
    // change is another's.
    const double meanChange = (onBeat[0] + onBeat[1] + onBeat[2] + onBeat[3]) / 4.0;
    lessMean(onBeat);
    lessMean(early);
    int hinted = -1;
    if (downbeatHint >= 0) {
        const double offset = std::fmod(double(downbeatHint) - phase, 4.0 * beatSamples);
        hinted = int(std::lround((offset < 0.0 ? offset + 4.0 * beatSamples : offset) / beatSamples)) % 4;
    }
    // How steadily, bar after bar, a band's onsets on a beat stand above those
    // on the beat two away: their mean difference over its spread between
    // bars. A crash on every bar's 1 leads steadily however soft; the noise of
    // hats or clicks alike on every beat leads by chance.
    const double binChunks = bar / bins;
    const auto steadyLead = [&](int band, int one) {
        const std::vector<float>& rises = m_onsets[band];
        const int after = reach;
        const auto largestAt = [&](double chunk) {
            const long long centre = std::llround(chunk);
            double best = 0.0;
            for (long long c = std::max(0LL, centre - reach); c <= std::min((long long)n - 1, centre + after); ++c)
                best = std::max(best, double(rises[size_t(c)]));
            return best;
        };
        double sum = 0.0;
        double squares = 0.0;
        int count = 0;
        for (long long k = 0;; ++k) {
            const double at = (double(k) * bins + chosen + one * perBeat) * binChunks;
            const double other = at + 2.0 * perBeat * binChunks;
            if (other + after >= n)
                break;
            const double difference = largestAt(at) - largestAt(other);
            sum += difference;
            squares += difference * difference;
            ++count;
        }
        if (count < 2)
            return 0.0;
        const double mean = sum / count;
        const double spreadBetweenBars = std::sqrt(std::max(0.0, squares / count - mean * mean));
        // The same lead in every bar is a sure one.
        if (!(spreadBetweenBars > 0.0))
            return mean > 0.0 ? 1.0 : (mean < 0.0 ? -1.0 : 0.0);
        // In standard errors of the mean, less those a lead of chance reaches.
        const double errors = mean / spreadBetweenBars * std::sqrt(double(count));
        return std::copysign(std::max(0.0, std::abs(errors) - chanceLead), errors) / chanceLead;
    };
    // The harmony's change into each beat: the chord on 1 or anticipated,
    // whichever the fold shows (a soft maximum), the anticipation no more than
    // the beats either side of it show.
    double harmony[4] = {};
    for (int one = 0; one < 4 && harmonyTells; ++one) {
        const double anticipated =
            std::min(early[one], anticipationSplit * std::min(onBeat[one], onBeat[(one + 3) % 4]));
        const double larger = std::max(onBeat[one], anticipated);
        harmony[one] = larger
            + anticipationSoftness
                * std::log(0.5
                           * (std::exp((onBeat[one] - larger) / anticipationSoftness)
                              + std::exp((anticipated - larger) / anticipationSoftness)));
    }
    double scores[4] = {};
    for (int one = 0; one < 4; ++one) {
        double score = drums[one];
        for (int accent = 0; accent < AccentCount; ++accent) {
            // Against the beat two away: an accent tells 1 from 3; the
            // snare's rattle on 2 and 4 would tell 2 from 1.
            score += accentWeights[accent] * 0.5 * (accents[one][accent] - accents[(one + 2) % 4][accent]);
        }
        score += steadyCrashWeight * std::tanh(steadyLead(High, one));
        if (harmonyTells) {
            // The change itself, and how many times the next beat's it is.
            double next = -std::numeric_limits<double>::infinity();
            for (int other = 0; other < 4; ++other)
                if (other != one)
                    next = std::max(next, harmony[other]);
            const double contrast =
                std::max(leastChange, harmony[one] + meanChange) / std::max(leastChange, next + meanChange);
            score += harmonyWeight * harmony[one]
                + clearHarmonyWeight * std::max(0.0, std::log(contrast / clearHarmonyContrast));
        }
        score += one == hinted ? hintWeight : 0.0;
        scores[one] = score;
    }
    const int one = int(std::max_element(scores, scores + 4) - scores);

    // Counted from the first beat in the track: beat 0 of the folded bar lies a
    // whole beat in when the phase is a whole beat.
    const bool beatZeroIsSecond = phase >= beatSamples;
    grid.valid = true;
    grid.beatLength = beatSamples;
    grid.firstBeat = beatZeroIsSecond ? 0.0 : phase;
    grid.firstBarBeat = (one + (beatZeroIsSecond ? 1 : 0)) % 4;
    return grid;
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
