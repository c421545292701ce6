#include "audiofiles/analysis/CountedTempo.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <utility>

namespace {

// Long enough to hold a few bars at any tempo, short enough that a tempo drifting
// by a few percent over a track stays in phase within it.
constexpr double coherenceWindowSeconds = 4.0;
// Eighths per window of the beats' local phase.
constexpr int phaseWindowEighths = 16;
// A relative replaces the histogram's estimate only when the onsets keep to its
// grid this much more closely, and by this factor.
constexpr double familyMargin = 0.1;
constexpr double familyFactor = 1.3;
// Onsets that keep to the estimate's sixteenths less closely than this leave it open to a relative.
constexpr double looseSixteenths = 0.5;
// The ratio between the tempi the search for a kept sixteenth grid tries.
constexpr double sixteenthsSearchStep = 1.0025;
// A grid found by the search replaces the estimate's family where its onsets
// keep to it this many times as closely as to the family's closest one: the
// sixteenths of a tempo the histogram missed against those of no tempo at all.
constexpr double keptOverRelatives = 2.0;
// Below this the onsets' phase is too loose to measure a tempo by.
constexpr double refinableCoherence = 0.6;
// A middle band onset is an accent within this share of the band's loudest tenth.
constexpr double middleAccentLevel = 0.4;
// Accents repeat regularly at a spacing where this share of them or more has
// another one that far later, and rarely where at most the second share has:
// a backbeat's misses are fills and breaks, a beat without one a stray hit.
constexpr double regularShare = 0.6;
constexpr double rareShare = 0.3;
// A backbeat four beats apart sounds in at least this share of the spans of four
// beats; fills and breaks take a few, a snare the bass band's onsets hide (a
// sub bass and a long kick) leaves a stray hit in one span of three or fewer.
constexpr double backbeatBarsShare = 0.5;
// A high band onset is an accent within this share of the band's loudest tenth:
// a dense mix's snare stands out of the hats and the guitars there by about
// twice (the closed hats and ride reach a third to a half of it).
constexpr double highAccentLevel = 0.6;
// A backbeat four beats apart gives one accent every four beats; fills and a
// crash now and then add a few, a cymbal or a second hit in every four beats
// doubles them.
constexpr double accentsInFourBeats = 1.5;
// A high band hit whose tail keeps this share of its peak dies away like a snare.
constexpr double snareTail = 0.25;
// Hats on every eighth put about as many onsets on the second eighth of a beat as
// on the first; hats on the beats, with a sixteenth or a fill between, a few.
constexpr double evenEighths = 0.5;
// The share of the high band's backbeat hits, at least, with no kick at their
// side: a crash on one meets the kick every time, a snare now and then.
constexpr double aloneShare = 0.25;
// A high band hit that still rings this share of its energy over the band's
// level before it, 150 to 250 ms on, is a cymbal: a crash fading over 0.2 to
// 0.7 s keeps a fourteenth to a half of it there, a snare's noise, even a long
// one, under a hundredth.
constexpr double cymbalRing = 0.04;
// A hit every four beats most of whose hits ring like a cymbal is a crash on
// one, not a backbeat; a crash now and then on the snare leaves the share lower.
constexpr double cymbalShare = 0.5;
// A bass band onset is a kick within this share of the loudest tenth of the
// band's hits, each by the onset that starts it (a bass note starting under a
// kick is no hit of its own): a snare's body or a ghost note reaches about a
// tenth of the kicks there, a bass note under the kicks half of them or more.
constexpr double kickLevel = 0.25;
// A long kick, or the bass note starting under it, reports a second and louder
// bass onset some tens of milliseconds after its attack; the kick's hit runs from
// the earlier one. Shorter than a sixteenth at the fastest tempo (62 ms at 240).
constexpr double kickAttackSeconds = 0.06;
// The bass band keeps a hit at its first onset, up to 40 ms before the onset
// the bands' merged beat takes its place from: a bass onset this close before
// a beat, or at it, is the beat's own kick. With none, a kick the band hears
// after the beat is one a hat or a clap came just before.
constexpr double kickBeforeBeatSeconds = 0.04;
// An onset away from the kicks counts as a backbeat within this share of its
// band's loudest tenth: a clap quieter in the band than the kick's own attack
// reaches a fifth of it, the hats and the picking leaking into the band a
// twentieth.
constexpr double besideKicksLevel = 0.1;
// Kicks on every beat, every other one weaker, still count the slower beat where
// at least this share of the weaker ones comes a sixteenth after a hit away from
// the kicks: a dembow's snare on the "a" of 1 and of 3 rings into the kick on 2
// and 4, and about half of them show (the generated dembows: 0.47 to 0.71). A
// half-time snare's low thump, the weaker beat of the faster count's kick and
// snare, has none there (0 in the half-time grooves, chords over them or not).
constexpr double afterSnareShare = 0.25;
// A sixteenth before a kick, give or take half a sixteenth, in beats: where the
// dembow's snare rings into it. The eighth before (the hats, a snare on the
// "and") lies outside.
constexpr double sixteenthBeforeEarliest = 0.375;
constexpr double sixteenthBeforeLatest = 0.125;

// A snare the crashes and the guitars drown still shows where the high band's
// hits are summed by their place in four beats of the faster count (the slower
// count's eighths): the backbeat's place then outweighs the off-beat eighths
// beside it by this factor (hats alone there: about twice) and the slower
// count's downbeats opposite it by the second one (kick, crash and hat there:
// closer). A crash on one over a fast groove whose snare the band hears faintly
// stands out of the snare's places by less, about 1.6 times.
constexpr double drownedOverNeighbours = 1.75;
constexpr double drownedOverOpposite = 1.25;
// This share of the high band's onsets, at least, falls on the faster count's
// beats: hats on the slower count's eighths. Pads, leads and fills that run
// between them leave the places in four beats nothing to say.
constexpr double drownedOnBeatsShare = 0.7;
// The place opposite the backbeat's holds hits on at least this share of as
// many beats as the backbeat's own: the slower count's downbeats sound (kick,
// crash or hat). A crash on one and a hit on four with nothing on three is a
// bar's accents at the faster count, no backbeat of the slower one.
constexpr double drownedDownbeatsShare = 0.5;
// This share of the backbeat place's hits, at least, rings like a snare: an
// accent of a synth or a clipped hit every four beats is no backbeat.
constexpr double drownedRingingShare = 0.5;

// A kick struck within this time of the bass onset before it sums with that
// one's ring (a long kick's lasts a few tenths of a second) and reads louder
// than one struck alone. Kicks a sixteenth apart from 75 BPM up, or an eighth
// apart from 150 BPM up, fall within it; a bass line's notes on the beats (240 ms
// apart at 250 BPM) and a kick after the snare do not.
constexpr double ringSeconds = 0.2;

// A kick within this share of a sixteenth of the slower count from one of its
// sixteenths plays on it: kicksHoldSlowerCount()'s bins, an eighth of a beat wide.
constexpr double sixteenthReach = 0.25;
// Kicks that syncopate the slower count, as kicksHoldSlowerCount() counts them:
// off-beat kicks at least this share of those on and off the beats (fewer are
// a pickup now and then), ...
constexpr double syncopatingShare = 0.15;
// ... at least this share of all kicks on the slower count's sixteenths (a bass
// line free of the grid is no pattern), ...
constexpr double patternShare = 0.8;
// ... and fewer than this share of the off-beat kicks followed by another half a
// beat later: kicks that run on in half beats are the faster count's beats.
constexpr double runOnShare = 0.25;

// The histogram's estimate (a parabola through whole-BPM bins) lands a few
// hundredths of a BPM either side of a track's tempo. For a track at the
// octave's lowest tempo that error alone chose between the lowest and twice it,
// and octave() asks its question of twice it only. An estimate this share or
// less under an edge of the octave is the edge's tempo: a tenth of a bin at 96,
// a few times the estimate's error there (0.03 BPM), far under the step between
// two tempi tracks are counted at.
constexpr double octaveEdgeShare = 0.001;

// kicksUnderOffBeatBass(): bass notes on the off-beats between kicks on every
// beat reach a sixth to three eighths of the kicks' strength in the bass band
// (the generated kits whose kick outweighs the bass); a four on the floor at the
// faster count strikes every one of its beats with the same kick, alike. Half
// leaves room on either side.
constexpr double offBeatBassLevel = 0.5;
// ... on most off-beats, not a pickup now and then (a bass line), ...
constexpr double offBeatBassShare = 0.8;
// ... and hardly anything else in the band between them.
constexpr double offBeatBassStrays = 0.1;
// The kicks on the beats as hard on every other one as on the rest, within
// this share (kicksHoldSlowerCount()'s four on the floor): a weaker low thump on
// every other beat is a half-time groove's snare.
constexpr double offBeatBassEvenBeats = 0.5;
// The bass band's hits keep to the half beats this regularly at least
// (OnsetPeriodicity::regular(), as for four on the floor): a bass line that
// leaves gaps or wanders is no such pattern.
constexpr double offBeatBassRegular = 0.6;

// kickClicksOverOffBeatBass(): the middle band's onsets on one half of the slower
// count's beats, at most this share of them elsewhere: a kick's click there and
// nothing with the bass notes (none at all in the generated grooves); a
// backbeat's or the hats' onsets fall on the other half or between.
constexpr double clickAloneShare = 0.1;
// ... the high band on both halves, on this share of the kicks' half beats at
// least: hats on every eighth or sixteenth of the slower count. Hats on the
// faster count's beats alone, with these half beats between them (a pushed
// groove's kicks and bass notes on the off-beats), leave them empty.
constexpr double hatsOnHalvesShare = 0.8;
// ... the bass band striking at least this share of the clicks' half beats with
// them (every one in the generated grooves): the clicks are the kicks'.
constexpr double clickedKicksShare = 0.8;
// ... and at least this share as many of the other half beats: the bass notes.
// The band misses many a soft one after a loud kick (0.40 to 1 of them found in
// the generated grooves); a pickup or a syncopated kick here and there, and a
// backbeat's kicks at the faster count, leave that half all but empty.
constexpr double offBeatBassMost = 0.35;
// ... with at most this share of the band's hits between the half beats: a sub
// bass swelling after its start adds a second onset there (up to a quarter of the
// hits); a double kick on every eighth of the faster count puts half of them there.
constexpr double clickedBassStrays = 0.3;
// ... and the high band alike on both halves, by its hits' summed level and by
// how many of them ring, within these shares: hats on every half beat give 0.87
// to 1 and 0.97 to 1. A snare or a clap on the faster count's 2 and 4 that the
// bass band hears as well is louder or rings longer on its half with most kits
// (0.78 and 0.82 and under in the generated backbeats); a clap that does neither
// still leaves the bass band's hits on one half.
constexpr double hatsAlikeLevel = 0.8;
constexpr double hatsAlikeRinging = 0.9;

/** The coordinates in beats counted from phase (a share of a beat): kicks on
    that phase fall on whole numbers. The kicks may lie half a beat from the
    coordinates' beats; rounded from there, a kick heard a few milliseconds late
    (after a clap's ring) and one heard with the clap round to beats of the same
    parity, and which beats are the odd ones is left to that noise. */
std::vector<double> countedFrom(const std::vector<double>& coordinates, double phase)
{
    std::vector<double> counted;
    counted.reserve(coordinates.size());
    for (double u : coordinates)
        counted.push_back(u - phase);
    return counted;
}

/** Each hit by the half beat it keeps to, from its place in half beats: 0 or 1,
    or -1 where it lies further than sixteenthReach (in half beats) from both;
    count: how many keep to each. */
std::vector<int> halfBeatsKept(const std::vector<double>& halfBeats, int (&count)[2])
{
    std::vector<int> halfOf(halfBeats.size(), -1);
    for (size_t i = 0; i < halfBeats.size(); ++i) {
        if (std::abs(halfBeats[i] - std::round(halfBeats[i])) > sixteenthReach / 2.0)
            continue;
        halfOf[i] = int((std::llround(halfBeats[i]) % 2 + 2) % 2);
        ++count[halfOf[i]];
    }
    return halfOf;
}

/** The first of the onsets (in order) at or after position. */
std::vector<CountedTempo::Onset>::const_iterator firstFrom(const std::vector<CountedTempo::Onset>& onsets,
                                                           double position)
{
    return std::lower_bound(onsets.begin(), onsets.end(), position,
                            [](const CountedTempo::Onset& onset, double p) { return onset.position < p; });
}

/** Whether the high band's onset still rings on like a cymbal where a snare has died away. */
bool ringsLikeCymbal(const CountedTempo::Onset& onset)
{
    return onset.ring >= 0.0 && onset.ring - onset.before >= cymbalRing * onset.energy;
}

/** Whether cymbals of hits are most of them: a crash on every bar's one, its
    kick under it masked by the ring of the one before, is no backbeat. */
bool mostlyCymbals(long cymbals, long hits)
{
    return hits > 0 && double(cymbals) >= cymbalShare * double(hits);
}

/** The value moved by octaves into [lowest, 2 lowest), both edges taken octaveEdgeShare
    lower; value > 0 and finite. */
double intoOctave(double value, double lowest)
{
    const double edge = lowest * (1.0 - octaveEdgeShare);
    while (value >= 2.0 * edge)
        value /= 2.0;
    while (value < edge)
        value *= 2.0;
    return value;
}

struct WindowPhase
{
    double centre;
    /** In periods, unwrapped from the window before. */
    double phase;
    /** The length of the window's summed phasors: how much the phase says. */
    double weight;
};

/** The phase at period of each window of events in order, weighted by weight(event). */
template <typename Event, typename Weight>
std::vector<WindowPhase> windowPhases(const std::vector<Event>& events, double period, double window, Weight weight)
{
    std::vector<WindowPhase> phases;
    std::complex<double> sum;
    long long current = -1;
    const auto close = [&] {
        if (current < 0 || !(std::abs(sum) > 0.0))
            return;
        double phase = std::arg(sum) / (2.0 * M_PI);
        if (!phases.empty())
            phase = phases.back().phase + std::remainder(phase - phases.back().phase, 1.0);
        phases.push_back({(double(current) + 0.5) * window, phase, std::abs(sum)});
    };
    for (const Event& event : events) {
        const long long w = (long long)(event.position / window);
        if (w != current) {
            close();
            sum = 0.0;
            current = w;
        }
        sum += std::polar(weight(event), 2.0 * M_PI * event.position / period);
    }
    close();
    return phases;
}

template <typename Event>
int shareFollowed(const std::vector<Event>& events, double distance, double tolerance, double& share)
{
    share = 0.0;
    if (events.empty())
        return 0;
    const double last = events.back().position;
    int considered = 0;
    int followed = 0;
    for (const Event& event : events) {
        const double expected = event.position + distance;
        if (expected + tolerance > last)
            break;
        ++considered;
        const auto follower = std::lower_bound(events.begin(), events.end(), expected - tolerance,
                                               [](const Event& e, double position) { return e.position < position; });
        if (follower != events.end() && follower->position <= expected + tolerance)
            ++followed;
    }
    if (considered > 0)
        share = double(followed) / considered;
    return considered;
}

/** Adds to kickHits (start, position; in order) the bass onsets that reach kickLevel of
    aloneLoudest, the loudest tenth of those struck alone (ringSeconds or more after the
    bass onset before): kicks that only the kicks struck into their ring outweigh by more. */
void addKicksBesideRings(std::vector<std::pair<int, int>>& kickHits, const std::vector<CountedTempo::Onset>& bass,
                         double aloneLoudest)
{
    if (aloneLoudest <= 0.0)
        return;
    const size_t loudHits = kickHits.size();
    for (const CountedTempo::Onset& onset : bass) {
        if (onset.energy < kickLevel * aloneLoudest)
            continue;
        const auto hit =
            std::lower_bound(kickHits.begin(), kickHits.begin() + long(loudHits), onset.position,
                             [](const std::pair<int, int>& h, int position) { return h.second < position; });
        if (hit == kickHits.begin() + long(loudHits) || hit->first > onset.position)
            kickHits.push_back({onset.position, onset.position});
    }
    std::sort(kickHits.begin(), kickHits.end(),
              [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.second < b.second; });
}

// A loud middle band onset stands over the bass line, not a kick, where the bass band
// beside it stays under this share of its level two beats before or after (where a
// backbeat four beats apart leaves the kicks; the louder of the two, as a fill or the
// track's edge leaves one empty): a kick doubling the snare is struck about as hard as
// those, a bass line's note under the snare reaches a quarter to two fifths of them.
constexpr double overBassLineLevel = 0.5;
// Such a backbeat is one of the middle band's loud hits in every three at least (the
// slower count's kicks on its other beats, at most): 0.47 to 0.48 of them in the
// generated grooves with a bass line under the snare. One in four or five (a fast
// double kick's gaps under a snare it doubles elsewhere: 0.21 to 0.22) is no backbeat.
constexpr double overBassLineShare = 0.3;
// A snare over a bass line lifts the middle band's power far more than a kick (the
// 808's kicks a fifth as much): such rises are most of the band's loud ones, 0.76
// to 1 of them in the generated grooves at 70 to 140 BPM. A crash on each bar over
// a double kick whose ring masks the kick under it makes 0.3 of them.
constexpr double overBassLineRisesShare = 0.6;

/** The accents (in order) over the bass line rather than a kick: the loudest bass onset within
    together samples of one stays under overBassLineLevel of the loudest within reach samples
    of the places two beats (length samples each) before and after it. */
std::vector<CountedTempo::Onset> accentsOverBassLine(const std::vector<CountedTempo::Onset>& accents,
                                                     const std::vector<CountedTempo::Onset>& bass, double length,
                                                     double together, double reach)
{
    const auto loudestNear = [&bass](double position, double within) {
        double level = 0.0;
        for (auto onset = firstFrom(bass, position - within);
             onset != bass.end() && onset->position <= position + within; ++onset)
            level = std::max(level, onset->energy);
        return level;
    };
    std::vector<CountedTempo::Onset> over;
    for (const CountedTempo::Onset& accent : accents) {
        const double kicks = std::max(loudestNear(accent.position - 2.0 * length, reach),
                                      loudestNear(accent.position + 2.0 * length, reach));
        if (loudestNear(accent.position, together) < overBassLineLevel * kicks)
            over.push_back(accent);
    }
    return over;
}

/** The middle and high bands' onsets as beats of their bands, in order. */
std::vector<BeatMap::Beat> upperBands(const std::vector<BeatMap::Beat>& middle, const std::vector<BeatMap::Beat>& high)
{
    std::vector<BeatMap::Beat> merged;
    merged.reserve(middle.size() + high.size());
    std::merge(middle.begin(), middle.end(), high.begin(), high.end(), std::back_inserter(merged),
               [](const BeatMap::Beat& a, const BeatMap::Beat& b) { return a.position < b.position; });
    return merged;
}

} // namespace

OnsetPeriodicity::OnsetPeriodicity(const std::vector<BeatMap::Beat>& beats, double sampleRate, double bpm)
    : m_beats(beats)
    , m_length(sampleRate * 60.0 / bpm)
    // Onsets sit on 5 ms chunks, and a note's onset in one band may come a few
    // chunks after another band's.
    , m_tolerance(0.1 * m_length)
{
}

bool OnsetPeriodicity::accented() const
{
    const double next = followers(1).second;
    return std::max(followers(2).second, followers(4).second) - next >= 0.2;
}

std::pair<double, double> OnsetPeriodicity::followers(int lag) const
{
    const double distance = lag * m_length;
    if (m_beats.size() < 2)
        return {0.0, 0.0};
    const double last = m_beats.back().position;
    int considered = 0;
    int followed = 0;
    int alike = 0;
    for (const BeatMap::Beat& beat : m_beats) {
        const double expected = beat.position + distance;
        if (expected + m_tolerance > last)
            break;
        ++considered;
        const auto follower =
            std::lower_bound(m_beats.begin(), m_beats.end(), expected - m_tolerance,
                             [](const BeatMap::Beat& b, double position) { return b.position < position; });
        if (follower == m_beats.end() || follower->position > expected + m_tolerance)
            continue;
        ++followed;
        if (follower->type == beat.type)
            ++alike;
    }
    if (considered < 8)
        return {0.0, 0.0};
    return {double(followed) / considered, followed > 0 ? double(alike) / followed : 0.0};
}

CountedTempo::CountedTempo(double sampleRate, std::vector<BeatMap::Beat> beats, std::vector<Onset> bass,
                           std::vector<Onset> middle, std::vector<Onset> high, std::vector<Onset> middleRises,
                           std::vector<Onset> middleSoftRises)
    : m_sampleRate(sampleRate)
    , m_beats(std::move(beats))
    , m_bass(std::move(bass))
{
    findKicks();
    // The backbeat stands out of the middle band: its onsets within reach of the
    // loudest tenth of them.
    m_accents = loudest(middle, middleAccentLevel);
    m_lonelyAccents = lonely(m_accents);
    // A chord that changes with the kick rises there too: the backbeat is the
    // rises with no kick at their side.
    m_loudRises = loudest(middleRises, middleAccentLevel);
    for (const Onset& rise : m_loudRises)
        if (lonely({rise}) == 1)
            m_riseAccents.push_back(rise);
    // In a dense mix the snare shows in the high band alone, above the hats
    // and cymbals there.
    for (const Onset& onset : high) {
        m_high.push_back({onset.position, onset.energy, BeatMap::TYPE_HIGH});
        m_highRinging.push_back(onset.tail >= snareTail * onset.energy);
        m_highCymbal.push_back(ringsLikeCymbal(onset));
    }
    m_highAccents = loudest(high, highAccentLevel);
    m_lonelyHighAccents = lonely(m_highAccents);
    // Hats, a sidestick and the guitars' picking fade within a few tens of
    // milliseconds; a snare's noise, however soft beside them, still rings.
    std::vector<Onset> ringing;
    for (const Onset& onset : high)
        if (onset.tail >= snareTail * onset.energy)
            ringing.push_back(onset);
    m_snareAccents = loudest(ringing, highAccentLevel);
    m_lonelySnareAccents = lonely(m_snareAccents);
    for (const Onset& onset : middle)
        m_middle.push_back({onset.position, onset.energy, BeatMap::TYPE_MEDIUM});
    m_upperBands = upperBands(m_middle, m_high);
    // A kick loud in the middle band, or a snare whose body the bass band hears,
    // hides the backbeat among the band's loudest onsets: it is the loudest of
    // those away from the kicks.
    findKickHits();
    addKicksBesideRings(m_kickHits, m_bass, attacksLoudestTenth(m_bass, ringSeconds * m_sampleRate));
    m_accentsApart = accentsApart(middle);
    m_risesApart = accentsApart(middleRises);
    m_softRisesApart = accentsApart(middleSoftRises);
}

void CountedTempo::findKicks()
{
    // A hat a few tens of milliseconds before a kick (a swung one before a kick
    // on the last sixteenth) merges with it into one beat at the hat's place.
    // Where the bass band heard nothing at the beat or just before it, and a
    // kick (one of its loud onsets) after it, before the next beat, the kick is
    // there. A snare's body the band hears a little after its attack is no kick.
    const double before = kickBeforeBeatSeconds * m_sampleRate;
    const std::vector<Onset> loud = loudest(m_bass, kickLevel);
    for (size_t i = 0; i < m_beats.size(); ++i) {
        BeatMap::Beat kick = m_beats[i];
        if (!(kick.type & BeatMap::TYPE_BASS))
            continue;
        const auto heard = firstFrom(m_bass, kick.position - before);
        const auto later = firstFrom(loud, kick.position + 1.0);
        if ((heard == m_bass.end() || heard->position > kick.position) && later != loud.end()
            && (i + 1 == m_beats.size() || later->position < m_beats[i + 1].position))
            kick.position = later->position;
        m_kicks.push_back(kick);
    }
}

double CountedTempo::attacksLoudestTenth(const std::vector<Onset>& bass, double attack)
{
    // A sub bass note starting under the kick on one outweighs every kick in the
    // band; the hits' attacks leave it out.
    std::vector<Onset> attacks;
    for (size_t i = 0; i < bass.size(); ++i)
        if (i == 0 || bass[i].position - bass[i - 1].position > attack)
            attacks.push_back(bass[i]);
    return loudestTenth(attacks);
}

void CountedTempo::findKickHits()
{
    const double attack = kickAttackSeconds * m_sampleRate;
    std::vector<Onset> kicks;
    const double level = kickLevel * attacksLoudestTenth(m_bass, attack);
    for (const Onset& onset : m_bass)
        if (onset.energy >= level)
            kicks.push_back(onset);
    for (const Onset& kick : kicks) {
        int start = kick.position;
        auto before = firstFrom(m_bass, kick.position);
        while (before != m_bass.begin() && start - std::prev(before)->position <= attack) {
            --before;
            start = before->position;
        }
        m_kickHits.push_back({start, kick.position});
    }
}

std::vector<CountedTempo::Onset> CountedTempo::accentsApart(const std::vector<Onset>& onsets) const
{
    const double together = 0.025 * m_sampleRate;
    std::vector<Onset> apart;
    for (const Onset& onset : onsets) {
        const auto kick =
            std::lower_bound(m_kickHits.begin(), m_kickHits.end(), onset.position - together,
                             [](const std::pair<int, int>& hit, double position) { return hit.second < position; });
        if (kick == m_kickHits.end() || kick->first > onset.position + together)
            apart.push_back(onset);
    }
    const double band = loudestTenth(onsets);
    std::vector<Onset> accents;
    for (const Onset& onset : loudest(apart, middleAccentLevel))
        if (onset.energy >= besideKicksLevel * band)
            accents.push_back(onset);
    return accents;
}

double CountedTempo::loudestTenth(const std::vector<Onset>& onsets)
{
    if (onsets.empty())
        return 0.0;
    std::vector<double> energies;
    for (const Onset& onset : onsets)
        energies.push_back(onset.energy);
    const auto loud = energies.begin() + long(energies.size() * 9 / 10);
    std::nth_element(energies.begin(), loud, energies.end());
    return *loud;
}

std::vector<CountedTempo::Onset> CountedTempo::loudest(const std::vector<Onset>& onsets, double level)
{
    std::vector<Onset> accents;
    if (onsets.empty())
        return accents;
    const double loud = loudestTenth(onsets);
    for (const Onset& onset : onsets)
        if (onset.energy >= level * loud)
            accents.push_back(onset);
    return accents;
}

size_t CountedTempo::lonely(const std::vector<Onset>& accents) const
{
    const double together = 0.025 * m_sampleRate;
    size_t count = 0;
    for (const Onset& accent : accents) {
        const auto kick = firstFrom(m_bass, accent.position - together);
        if (kick == m_bass.end() || kick->position > accent.position + together)
            ++count;
    }
    return count;
}

bool CountedTempo::timed() const
{
    return m_sampleRate > 0.0 && std::isfinite(m_sampleRate);
}

double CountedTempo::coherence(const std::vector<Onset>& onsets, double period) const
{
    if (onsets.size() < 8 || !(period > 0.0))
        return 0.0;
    double total = 0.0;
    for (const WindowPhase& window :
         windowPhases(onsets, period, coherenceWindowSeconds * m_sampleRate, [](const Onset&) { return 1.0; }))
        total += window.weight;
    return total / double(onsets.size());
}

double CountedTempo::family(double estimate, double lowest) const
{
    if (!(estimate > 0.0) || !std::isfinite(estimate) || !(lowest > 0.0) || !timed())
        return estimate;
    const double base = intoOctave(estimate, lowest);
    // Every onset counts once, and so does every kick and backbeat: a groove's
    // hats alone do not outvote the kick and the snare.
    std::vector<Onset> all;
    for (const BeatMap::Beat& beat : m_beats)
        all.push_back({beat.position, 1.0});
    std::vector<Onset> strong = m_bass;
    strong.insert(strong.end(), m_accents.begin(), m_accents.end());
    std::sort(strong.begin(), strong.end(), [](const Onset& a, const Onset& b) { return a.position < b.position; });

    // The relatives a histogram of intervals confuses with the tempo, octaves
    // aside (4/5 is 8/5, 3/4 is 3/2, 2/3 is 4/3 an octave off). A relative's
    // finer grids may hold the tempo's onsets too (the sixteenths of 3/2 hold the
    // eighths), its beats and eighths seldom: each level counts, the sixteenths,
    // which hold every onset of the true tempo, twice.
    const double ratios[] = {1.0, 5.0 / 4.0, 8.0 / 5.0, 4.0 / 3.0, 3.0 / 2.0};
    double best = base;
    double bestScore = -1.0;
    double baseScore = 0.0;
    double baseSixteenths = 0.0;
    double keptSixteenths = 0.0;
    for (double ratio : ratios) {
        const double candidate = intoOctave(estimate * ratio, lowest);
        const double beat = m_sampleRate * 60.0 / candidate;
        double levels[3];
        for (int level = 0; level < 3; ++level)
            levels[level] = (coherence(all, beat / (1 << level)) + coherence(strong, beat / (1 << level))) / 2.0;
        const double score = (levels[0] + levels[1] + 2.0 * levels[2]) / 4.0;
        if (ratio == 1.0) {
            baseScore = score;
            baseSixteenths = levels[2];
        }
        keptSixteenths = std::max(keptSixteenths, levels[2]);
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    // A syncopated kick's gaps of five and six sixteenths, or three and three and
    // two, vote between the sixteenths' multiples: the estimate and its relatives
    // then keep no grid, and the tempo is the one whose sixteenths the onsets keep.
    if (keptSixteenths < looseSixteenths) {
        const double kept = sixteenthsKept(all, strong, lowest, keptSixteenths);
        if (kept > 0.0)
            return kept;
    }
    // Swung eighths and triplets fall on the sixteenths of 3/2 the tempo: a
    // relative replaces an estimate only where the onsets keep to none of the
    // estimate's straight subdivisions.
    return baseSixteenths < looseSixteenths && bestScore > baseScore + familyMargin
            && bestScore > familyFactor * baseScore
        ? best
        : base;
}

double CountedTempo::sixteenthsKept(const std::vector<Onset>& all, const std::vector<Onset>& strong, double lowest,
                                    double relatives) const
{
    // The sixteenths of every tempo of the octave, a quarter of a percent apart:
    // a tempo a percent off drifts a third of a sixteenth over a window, so the
    // peak is a few steps wide and refine() finds its top.
    double best = 0.0;
    double bestLevel = 0.0;
    for (double candidate = lowest; candidate < 2.0 * lowest; candidate *= sixteenthsSearchStep) {
        const double sixteenth = m_sampleRate * 15.0 / candidate;
        const double level = (coherence(all, sixteenth) + coherence(strong, sixteenth)) / 2.0;
        if (level > bestLevel) {
            bestLevel = level;
            best = candidate;
        }
    }
    return bestLevel >= looseSixteenths && bestLevel >= keptOverRelatives * relatives ? best : 0.0;
}

double CountedTempo::refine(double bpm) const
{
    // The phase moves window by window as far as bpm misses the tempo: the slope
    // of a line through the windows' phases gives the mean tempo over the track.
    // The phase is that of the level (beat, eighth or sixteenth) the onsets keep
    // to most closely.
    if (!(bpm > 0.0) || !std::isfinite(bpm) || !timed())
        return bpm;
    const double length = m_sampleRate * 60.0 / bpm;
    std::vector<Onset> all;
    for (const BeatMap::Beat& beat : m_beats)
        all.push_back({beat.position, 1.0});
    double period = length;
    double closest = -1.0;
    for (int level = 0; level < 3; ++level) {
        const double c = coherence(all, length / (1 << level));
        if (c > closest + 0.05) {
            closest = c;
            period = length / (1 << level);
        }
    }
    if (closest < refinableCoherence)
        return bpm;
    const std::vector<WindowPhase> phases =
        windowPhases(all, period, coherenceWindowSeconds * m_sampleRate, [](const Onset&) { return 1.0; });
    if (phases.size() < 4)
        return bpm;
    double weights = 0.0;
    double meanX = 0.0;
    double meanY = 0.0;
    for (const WindowPhase& window : phases) {
        weights += window.weight;
        meanX += window.weight * window.centre / period;
        meanY += window.weight * window.phase;
    }
    meanX /= weights;
    meanY /= weights;
    double xy = 0.0;
    double xx = 0.0;
    for (const WindowPhase& window : phases) {
        const double x = window.centre / period - meanX;
        xy += window.weight * x * (window.phase - meanY);
        xx += window.weight * x * x;
    }
    if (!(xx > 0.0))
        return bpm;
    const double refined = bpm / (1.0 + xy / xx);
    // Further off, the line would be through phases wrapped the wrong way.
    return std::abs(refined / bpm - 1.0) < 0.01 ? refined : bpm;
}

std::vector<double> CountedTempo::kickSixteenths(double bpm) const
{
    // Phased by the faster count, whose eighths hold these beats' sixteenths.
    std::vector<double> coordinates = beatCoordinates(m_kicks, 2.0 * bpm);
    for (double& u : coordinates)
        u /= 2.0;
    return coordinates;
}

std::vector<double> CountedTempo::beatCoordinates(const std::vector<BeatMap::Beat>& beats, double bpm) const
{
    // The phase of the eighths, window by window, from the strongest onsets: kicks
    // on beats and on off-beats alike keep it, where at the beat they would cancel.
    const double eighth = m_sampleRate * 30.0 / bpm;
    const std::vector<WindowPhase> phases = windowPhases(m_beats, eighth, phaseWindowEighths * eighth,
                                                         [](const BeatMap::Beat& beat) { return beat.strength; });
    const auto eighths = [&phases, eighth](double position) {
        double phase = 0.0;
        const auto after = std::lower_bound(phases.begin(), phases.end(), position,
                                            [](const WindowPhase& window, double p) { return window.centre < p; });
        if (phases.empty())
            phase = 0.0;
        else if (after == phases.begin())
            phase = phases.front().phase;
        else if (after == phases.end())
            phase = phases.back().phase;
        else {
            const WindowPhase& before = *std::prev(after);
            phase = before.phase
                + (after->phase - before.phase) * (position - before.centre) / (after->centre - before.centre);
        }
        return position / eighth - phase;
    };
    // The beats are the eighths the backbeat falls on where there is one, else
    // those of the stronger onsets.
    double parity[2] = {};
    const auto parityOf = [&eighths](int position) { return int((std::llround(eighths(position)) % 2 + 2) % 2); };
    if (m_accents.size() >= 8) {
        for (const Onset& accent : m_accents)
            parity[parityOf(accent.position)] += accent.energy;
    } else {
        for (const BeatMap::Beat& beat : m_beats)
            parity[parityOf(beat.position)] += beat.strength;
    }
    const int onBeats = parity[1] > parity[0] ? 1 : 0;
    std::vector<double> coordinates;
    coordinates.reserve(beats.size());
    for (const BeatMap::Beat& beat : beats)
        coordinates.push_back((eighths(beat.position) - onBeats) / 2.0);
    return coordinates;
}

int CountedTempo::backbeatSpacing(double bpm) const
{
    const int apart = spacingApartFromKicks(bpm);
    if (apart != 0)
        return apart;
    if (softRisesTwoBeatsApart(bpm) == 2)
        return 2;
    double middle[beatSpacings] = {};
    if (followedShares(m_accents, bpm, middle) && *std::max_element(middle, middle + beatSpacings) >= regularShare)
        return spacing(m_accents, middle, m_lonelyAccents, bpm);
    // Under held chords the middle band's onsets miss the backbeat; its rises in power keep it.
    double rises[beatSpacings] = {};
    if (followedShares(m_riseAccents, bpm, rises) && *std::max_element(rises, rises + beatSpacings) >= regularShare)
        return spacing(m_riseAccents, rises, m_riseAccents.size(), bpm);
    const int snare = highSpacing(m_snareAccents, m_lonelySnareAccents, bpm);
    if (snare == 2 || snare == 4)
        return snare;
    return highSpacing(m_highAccents, m_lonelyHighAccents, bpm);
}

bool CountedTempo::risesTwoBeatsApart(double bpm) const
{
    double rises[beatSpacings] = {};
    return followedShares(m_riseAccents, bpm, rises) && rises[1] >= regularShare && rises[0] <= rareShare;
}

bool CountedTempo::drownedBackbeat(double bpm) const
{
    // Crashes on the slower count's downbeats and guitars as loud as the snare
    // leave its hits no regular spacing among the loudest ones; summed over the
    // track by place in four beats, the snare's place still stands out.
    if (m_high.size() < 16 || highOnEveryEighth(bpm))
        return false;
    const std::vector<double> coordinates = beatCoordinates(m_high, bpm);
    double energy[4] = {};
    int ringing[4] = {};
    int cymbals[4] = {};
    int hits[4] = {};
    int onBeats = 0;
    for (size_t i = 0; i < m_high.size(); ++i) {
        const double u = coordinates[i];
        if (std::abs(u - std::round(u)) > 0.25)
            continue;
        ++onBeats;
        const int place = int((std::llround(u) % 4 + 4) % 4);
        energy[place] += m_high[i].strength;
        ++hits[place];
        if (m_highRinging[i])
            ++ringing[place];
        if (m_highCymbal[i])
            ++cymbals[place];
    }
    if (double(onBeats) < drownedOnBeatsShare * double(m_high.size()))
        return false;
    const int top = int(std::max_element(energy, energy + 4) - energy);
    const double beside = std::max(energy[(top + 1) % 4], energy[(top + 3) % 4]);
    // The two places beside the backbeat's are the slower count's off-beat
    // eighths, alike: hats on both or (masked) on neither. A hit on one of them
    // alone is a beat of the faster count's own groove.
    const int fewerBeside = std::min(hits[(top + 1) % 4], hits[(top + 3) % 4]);
    const int moreBeside = std::max(hits[(top + 1) % 4], hits[(top + 3) % 4]);
    if (double(fewerBeside) < drownedDownbeatsShare * double(moreBeside))
        return false;
    return energy[top] >= drownedOverNeighbours * beside && energy[top] >= drownedOverOpposite * energy[(top + 2) % 4]
        && double(hits[(top + 2) % 4]) >= drownedDownbeatsShare * double(hits[top])
        && double(ringing[top]) >= drownedRingingShare * double(hits[top]) && !mostlyCymbals(cymbals[top], hits[top]);
}

int CountedTempo::spacingApartFromKicks(double bpm) const
{
    // The rises first: a held chord hides a hit from the band's onsets, not from its rises.
    for (const std::vector<Onset>* accents : {&m_risesApart, &m_accentsApart}) {
        double followed[beatSpacings] = {};
        if (!followedShares(*accents, bpm, followed)
            || *std::max_element(followed, followed + beatSpacings) < regularShare)
            continue;
        const int found = spacing(*accents, followed, accents->size(), bpm);
        if (found == 2)
            return 2;
        // Four beats apart they mark 2 and 4 of the slower count where its kicks
        // keep to it, or where nothing sounds between these beats. Kicks between
        // the beats alone fit a half-time groove at this count as well (kick on
        // 1, 2 and the "and" of 4, snare on 3): the band's loudest hits, kicks
        // with them, tell the two apart.
        if (found == 4 && slowerCountUnderBackbeat(*accents, bpm))
            return 4;
        // Rises that keep no backbeat's spacing leave the count to the band's
        // onsets: a long kick's rise in the band, its bass hit found a little
        // late, stays among them now and then.
        if (accents == &m_risesApart && found != 4)
            continue;
        return 0;
    }
    // A bass line playing under the snare hides it among the kicks; it still stands
    // over the bass band's level there, the kicks two beats either side far louder.
    // A snare whose onsets the bass note starting with it leaves uneven (the 808's
    // reach 0.14 to 1.06 of the band's loudest tenth, some under the accent
    // level) still lifts the band's power alike every time (0.9 to 1.1): its
    // loud rises, tried the same way.
    const double length = m_sampleRate * 60.0 / bpm;
    for (const std::vector<Onset>* hits : {&m_accents, &m_loudRises}) {
        const std::vector<Onset> over = accentsOverBassLine(*hits, m_bass, length, 0.025 * m_sampleRate, 0.12 * length);
        double followed[beatSpacings] = {};
        const double share = hits == &m_loudRises ? overBassLineRisesShare : overBassLineShare;
        if (double(over.size()) >= share * double(hits->size()) && followedShares(over, bpm, followed)
            && spacing(over, followed, over.size(), bpm) == 4 && slowerCountUnderBackbeat(over, bpm))
            return 4;
    }
    return 0;
}

bool CountedTempo::slowerCountUnderBackbeat(const std::vector<Onset>& accents, double bpm) const
{
    return kicksHoldSlowerCount(bpm / 2.0, true)
        || (offBeatsSilent(bpm) && OnsetPeriodicity(m_beats, m_sampleRate, bpm).accented())
        || kicksBetweenSlowBackbeat(accents, bpm) || kicksSyncopateBackbeat(accents, bpm);
}

int CountedTempo::softRisesTwoBeatsApart(double bpm) const
{
    // A clap as loud in the middle band as the chords held over it lifts the
    // band too little for a rise: its smaller rises away from the kicks still
    // keep the backbeat. Only two beats apart, between the kicks, do they say
    // the count: a chord's swing or a pad's notes keep no such spacing.
    double followed[beatSpacings] = {};
    if (!followedShares(m_softRisesApart, bpm, followed))
        return 0;
    return spacing(m_softRisesApart, followed, m_softRisesApart.size(), bpm) == 2 ? 2 : 0;
}

bool CountedTempo::kicksBetweenSlowBackbeat(const std::vector<Onset>& accents, double bpm) const
{
    // Kicks between these beats under a hit every four of them are a half-time
    // groove at this count or the eighths of a backbeat at the slower one. A
    // slower count's kick on its 1 and 3, heard in the middle band with the
    // snare, leaves the band's loudest hits on every other beat of this count; a
    // half-time groove's kick next to its own beat or the snare puts them on
    // neighbouring beats.
    if (m_beats.size() < 2 || !kicksBetweenBeats(bpm))
        return false;
    // A snare the bass band's onsets all but hide leaves a few stray hits apart
    // from them, however regular: a backbeat sounds in most spans of four beats.
    const double fourBeats = 4.0 * m_sampleRate * 60.0 / bpm;
    const double bars = double(m_beats.back().position - m_beats.front().position) / fourBeats;
    if (double(accents.size()) < backbeatBarsShare * bars)
        return false;
    double middle[beatSpacings] = {};
    return followedShares(m_accents, bpm, middle) && middle[0] <= rareShare;
}

bool CountedTempo::kicksSyncopateBackbeat(const std::vector<Onset>& accents, double bpm) const
{
    // kicksHoldSlowerCount() takes the strongest kicks for the beat; a kick struck
    // into the ring of the one before it reads louder than any alone (a long kick
    // on 3 and another on its "and"). The backbeat says where the slower count's
    // beats are: its places, whatever kick rings loudest there.
    if (accents.size() < 8 || m_kicks.size() < 8)
        return false;
    std::vector<BeatMap::Beat> hits;
    for (const Onset& accent : accents)
        hits.push_back({accent.position, accent.energy, BeatMap::TYPE_MEDIUM});
    int parity[2] = {};
    for (double u : beatCoordinates(hits, bpm))
        ++parity[(std::llround(u) % 2 + 2) % 2];
    const int onBackbeat = parity[1] > parity[0] ? 1 : 0;
    // The kicks in sixteenths of the slower count from its beats: 0 on them, 2 between.
    int sixteenths[4] = {};
    const std::vector<double> coordinates = beatCoordinates(m_kicks, bpm);
    std::vector<int> place(m_kicks.size(), -1);
    for (size_t i = 0; i < coordinates.size(); ++i) {
        const double s = (coordinates[i] - onBackbeat) * 2.0;
        if (std::abs(s - std::round(s)) > sixteenthReach)
            continue;
        place[i] = int((std::llround(s) % 4 + 4) % 4);
        ++sixteenths[place[i]];
    }
    const double on = sixteenths[0];
    const double off = sixteenths[2];
    const double kicks = double(m_kicks.size());
    // Most kicks on the beats, too: a pattern with as many kicks between the
    // slower count's beats as on them plays this count's beats.
    const int between = sixteenths[1] + sixteenths[2] + sixteenths[3];
    if (off < syncopatingShare * (on + off) || on <= double(between) || on + between < patternShare * kicks)
        return false;
    const double half = m_sampleRate * 60.0 / bpm;
    int runOn = 0;
    for (size_t i = 0; i < m_kicks.size(); ++i) {
        if (place[i] != 2)
            continue;
        const double next = m_kicks[i].position + half;
        const auto follower =
            std::lower_bound(m_kicks.begin(), m_kicks.end(), next - half / 4.0,
                             [](const BeatMap::Beat& k, double position) { return k.position < position; });
        if (follower != m_kicks.end() && follower->position <= next + half / 4.0)
            ++runOn;
    }
    return runOn < runOnShare * off;
}

int CountedTempo::highSpacing(const std::vector<Onset>& accents, size_t lonelyAccents, double bpm) const
{
    double followed[beatSpacings] = {};
    if (!followedShares(accents, bpm, followed))
        return 0;
    const int found = spacing(accents, followed, lonelyAccents, bpm);
    // A crash on one, as loud there as a snare, comes with the kick every time; a
    // snare meets a kick now and then (a syncopated one, or its own body in the
    // bass band) but stands alone in a good share of its hits.
    if (found == 4 && double(lonelyAccents) < aloneShare * double(accents.size()))
        return 0;
    // Nor does one whose kick the ring of the kick before it masks: it still
    // rings on long after a snare would have died away.
    if (found == 4
        && mostlyCymbals(std::count_if(accents.begin(), accents.end(), ringsLikeCymbal), long(accents.size())))
        return 0;
    // A hit every four beats over hats on every eighth is a half-time groove at
    // this count (or a sound of its own), not the backbeat of the slower one.
    if (found == 4 && highOnEveryEighth(bpm))
        return 0;
    return found;
}

bool CountedTempo::highOnEveryEighth(double bpm) const
{
    // The eighths counted in pairs: which of the two in a beat an onset falls on
    // does not depend on which of them the coordinates take for the beat.
    int onEighth[2] = {};
    for (double u : beatCoordinates(m_high, bpm)) {
        const double eighths = 2.0 * u;
        if (std::abs(eighths - std::round(eighths)) <= 0.25)
            ++onEighth[(std::llround(eighths) % 2 + 2) % 2];
    }
    const int fuller = std::max(onEighth[0], onEighth[1]);
    return fuller > 0 && std::min(onEighth[0], onEighth[1]) >= evenEighths * fuller;
}

bool CountedTempo::followedShares(const std::vector<Onset>& accents, double bpm, double (&followed)[beatSpacings]) const
{
    const double length = m_sampleRate * 60.0 / bpm;
    if (accents.size() < 8 || !(length > 0.0))
        return false;
    for (int k = 0; k < beatSpacings; ++k)
        if (shareFollowed(accents, (k + 1) * length, 0.12 * length, followed[k]) < 8)
            return false;
    return true;
}

int CountedTempo::spacing(const std::vector<Onset>& accents, const double (&followed)[beatSpacings],
                          size_t lonelyAccents, double bpm) const
{
    // The share of accents followed by another one 1 to 4 beats later. A
    // backbeat repeats at its spacing and leaves the half of it to the kick; an
    // accent on most eighths repeats at every spacing and says nothing.
    if (followed[0] >= regularShare)
        return 1;
    // Two beats apart, a backbeat stands between the kicks; accents that come with
    // the kicks are their own attack, or a snare doubled by a kick on every beat
    // of the slower count, and leave the count to the kicks.
    if (followed[1] >= regularShare && followed[0] <= rareShare)
        return 2 * lonelyAccents >= accents.size() ? 2 : 0;
    // Four beats apart, a backbeat is alone in its four beats: nothing as loud
    // one, two or three beats later, and about as few accents as the spacing
    // gives. A cymbal on 1 and a hit on 2, or a second accent in every bar, is no backbeat.
    const double fourBeats = 4.0 * m_sampleRate * 60.0 / bpm;
    const double spans = double(accents.back().position - accents.front().position) / fourBeats;
    if (followed[3] >= regularShare && followed[0] <= rareShare && followed[1] <= rareShare && followed[2] <= rareShare
        && double(accents.size()) <= accentsInFourBeats * spans)
        return 4;
    return 0;
}

bool CountedTempo::offBeatsSilent(double bpm) const
{
    // Hats, snares and claps sound in the middle and high bands. What the bass
    // band alone adds between the beats (a long kick swelling and fading against
    // a sub bass, a held note beating) is no hit of the groove, and a kick
    // pattern there is kicksBetweenBeats()'s to read; the merged beats would
    // count it, and sometimes move a hit to the bass band's later swell.
    const std::vector<double> coordinates = beatCoordinates(m_upperBands, bpm);
    if (coordinates.size() < 16)
        return false;
    const auto between = std::count_if(coordinates.begin(), coordinates.end(),
                                       [](double u) { return std::abs(u - std::round(u)) >= 0.25; });
    return double(between) <= 0.05 * double(coordinates.size());
}

bool CountedTempo::kicksBetweenBeats(double bpm) const
{
    // A kick pattern keeps to the eighths of bpm; a bass line on every sixteenth,
    // or free of the grid, is no pattern.
    const std::vector<double> coordinates = beatCoordinates(m_kicks, bpm);
    if (coordinates.size() < 8)
        return false;
    int onBeats = 0;
    int between = 0;
    for (double u : coordinates) {
        const double offset = std::abs(u - std::round(u));
        if (offset <= 0.125)
            ++onBeats;
        else if (offset >= 0.375)
            ++between;
    }
    const double kicks = double(coordinates.size());
    return onBeats + between >= 0.8 * kicks && between >= 4 && between >= 0.15 * kicks;
}

bool CountedTempo::kicksHoldSlowerCount(double bpm, bool loose) const
{
    // Eighth-beat phase bins of the kicks at this tempo, the strongest kicks' bin
    // taken as the beat. Kicks that keep off the off-beats, mostly on the beat and
    // as hard on every beat, play four on the floor at this tempo. Kicks on some
    // off-beats (clearly fewer than beats, unless loose), and off-beat kicks that
    // stand alone (no kick half a beat later), syncopate it. Off-beat kicks that
    // run on in half beats are the beats of the double tempo, however many of them
    // the bass band missed.
    const std::vector<BeatMap::Beat>& kicks = m_kicks;
    const double length = m_sampleRate * 60.0 / bpm;
    if (kicks.size() < 8 || !(length > 0.0))
        return false;
    // The phase of the faster count, whose eighths hold these beats' sixteenths.
    const std::vector<double> coordinates = kickSixteenths(bpm);
    constexpr int bins = 8;
    double strength[bins] = {};
    int count[bins] = {};
    std::vector<int> binOf(kicks.size());
    for (size_t i = 0; i < kicks.size(); ++i) {
        const double phase = coordinates[i] + 0.5 / bins;
        binOf[i] = std::min(bins - 1, int((phase - std::floor(phase)) * bins));
        strength[binOf[i]] += kicks[i].strength;
        ++count[binOf[i]];
    }
    const int beat = int(std::max_element(strength, strength + bins) - strength);
    const int offBeat = (beat + bins / 2) % bins;
    const double on = count[beat];
    const double off = count[offBeat];
    if (off < 0.1 * (on + off)) {
        // Every beat, and as hard on the odd beats as on the even ones: a weaker
        // low thump on every other beat is the snare of a half-time groove,
        // unless a snare just before them is what weakens them.
        const std::vector<double> beats = countedFrom(coordinates, double(beat) / bins);
        double parity[2] = {};
        for (size_t i = 0; i < kicks.size(); ++i)
            if (binOf[i] == beat)
                parity[(std::llround(beats[i]) % 2 + 2) % 2] += kicks[i].strength;
        return on >= 0.8 * double(kicks.size())
            && (std::min(parity[0], parity[1]) >= 0.5 * std::max(parity[0], parity[1])
                || weakerKicksAfterSnare(kicks, beats, binOf, beat, parity[0] < parity[1] ? 0 : 1, length))
            && OnsetPeriodicity(kicks, m_sampleRate, bpm).regular() >= 0.6;
    }
    if (off < 0.15 * (on + off) || off > (loose ? 1.5 : 0.7) * on)
        return false;
    const int onSixteenths = count[beat] + count[(beat + 2) % bins] + count[offBeat] + count[(beat + 6) % bins];
    if (loose && onSixteenths < 0.8 * double(kicks.size()))
        return false;
    int runOn = 0;
    for (size_t i = 0; i < kicks.size(); ++i) {
        if (binOf[i] != offBeat)
            continue;
        const double next = kicks[i].position + length / 2.0;
        const auto follower =
            std::lower_bound(kicks.begin(), kicks.end(), next - length / bins,
                             [](const BeatMap::Beat& k, double position) { return k.position < position; });
        if (follower != kicks.end() && follower->position <= next + length / bins)
            ++runOn;
    }
    return runOn < 0.25 * off;
}

bool CountedTempo::kicksUnderOffBeatBass(double bpm) const
{
    // A bass note on every off-beat between kicks on every beat runs on in half
    // beats with them, as the faster count's kicks would, but strikes the bass
    // band far more softly than they do: its hits are the bass line's.
    const double length = m_sampleRate * 60.0 / bpm;
    if (m_kicks.size() < 16 || !(length > 0.0))
        return false;
    const std::vector<double> coordinates = kickSixteenths(bpm);
    std::vector<double> halves;
    halves.reserve(coordinates.size());
    for (double u : coordinates)
        halves.push_back(2.0 * u);
    int count[2] = {};
    const std::vector<int> halfOf = halfBeatsKept(halves, count);
    const int elsewhere = int(m_kicks.size()) - count[0] - count[1];
    double strength[2] = {};
    for (size_t i = 0; i < m_kicks.size(); ++i)
        if (halfOf[i] >= 0)
            strength[halfOf[i]] += m_kicks[i].strength;
    const int on = strength[0] >= strength[1] ? 0 : 1;
    const int off = 1 - on;
    if (count[on] == 0 || count[off] == 0)
        return false;
    double parity[2] = {};
    for (size_t i = 0; i < m_kicks.size(); ++i)
        if (halfOf[i] == on)
            parity[(std::llround(std::floor(coordinates[i] + 0.25)) % 2 + 2) % 2] += m_kicks[i].strength;
    const double onMean = strength[on] / count[on];
    const double offMean = strength[off] / count[off];
    return double(elsewhere) <= offBeatBassStrays * double(m_kicks.size())
        && double(count[off]) >= offBeatBassShare * double(count[on]) && offMean < offBeatBassLevel * onMean
        && std::min(parity[0], parity[1]) >= offBeatBassEvenBeats * std::max(parity[0], parity[1])
        && OnsetPeriodicity(m_kicks, m_sampleRate, 2.0 * bpm).regular() >= offBeatBassRegular;
}

bool CountedTempo::kickClicksOverOffBeatBass(double bpm) const
{
    // A bass note as loud in the bass band as the kick leaves kicksUnderOffBeatBass()
    // nothing to tell them by; the kick's click still sounds in the middle band, on
    // the beats alone, where a bass note starts without one.
    const double length = m_sampleRate * 60.0 / bpm;
    if (m_kicks.size() < 16 || !(length > 0.0))
        return false;
    const auto halves = [this, bpm](const std::vector<BeatMap::Beat>& hits, int(&count)[2]) {
        return halfBeatsKept(beatCoordinates(hits, 2.0 * bpm), count);
    };
    int kicks[2] = {};
    int clicks[2] = {};
    halves(m_kicks, kicks);
    halves(m_middle, clicks);
    const int beats = clicks[0] >= clicks[1] ? 0 : 1;
    const int offBeats = 1 - beats;
    const double strays = double(m_kicks.size() - size_t(kicks[0] + kicks[1]));
    // The high band on either half: hats alike on both, a snare or a clap louder on its own.
    int highCount[2] = {};
    const std::vector<int> highHalf = halves(m_high, highCount);
    double highEnergy[2] = {};
    int ringing[2] = {};
    for (size_t i = 0; i < m_high.size(); ++i)
        if (highHalf[i] >= 0) {
            highEnergy[highHalf[i]] += m_high[i].strength;
            ringing[highHalf[i]] += m_highRinging[i] ? 1 : 0;
        }
    const auto alike = [](double a, double b, double share) { return std::min(a, b) >= share * std::max(a, b); };
    return clicks[beats] >= 16
        && double(m_middle.size() - size_t(clicks[beats])) <= clickAloneShare * double(m_middle.size())
        && double(std::min(highCount[0], highCount[1])) >= hatsOnHalvesShare * double(kicks[beats])
        && double(kicks[beats]) >= clickedKicksShare * double(clicks[beats])
        && double(kicks[offBeats]) >= offBeatBassMost * double(kicks[beats])
        && strays <= clickedBassStrays * double(m_kicks.size()) && alike(highEnergy[0], highEnergy[1], hatsAlikeLevel)
        && alike(ringing[0], ringing[1], hatsAlikeRinging);
}

bool CountedTempo::weakerKicksAfterSnare(const std::vector<BeatMap::Beat>& kicks,
                                         const std::vector<double>& coordinates, const std::vector<int>& binOf,
                                         int beat, int weaker, double length) const
{
    // A kick a sixteenth after a snare still ringing rises less above the band,
    // however hard it is played. The snare is among the middle band's loudest
    // hits or rises away from the kicks.
    int weakerKicks = 0;
    int afterSnare = 0;
    for (size_t i = 0; i < kicks.size(); ++i) {
        if (binOf[i] != beat || (std::llround(coordinates[i]) % 2 + 2) % 2 != weaker)
            continue;
        ++weakerKicks;
        const double from = kicks[i].position - sixteenthBeforeEarliest * length;
        const double to = kicks[i].position - sixteenthBeforeLatest * length;
        for (const std::vector<Onset>* hits : {&m_accentsApart, &m_risesApart}) {
            const auto hit = firstFrom(*hits, from);
            if (hit != hits->end() && hit->position <= to) {
                ++afterSnare;
                break;
            }
        }
    }
    return weakerKicks > 0 && double(afterSnare) >= afterSnareShare * double(weakerKicks);
}

double CountedTempo::octave(double tempo, double minimum) const
{
    const double slower = tempo / 2.0;
    if (!(slower >= minimum) || !std::isfinite(tempo) || !timed())
        return tempo;
    int backbeat = backbeatSpacing(tempo);
    // A snare drowned among the cymbals and guitars keeps no spacing any band's
    // loudest onsets show, the middle band's chords on every eighth among them;
    // where the middle band's rises keep it two beats apart, it is at this count.
    if (backbeat == 0 && !risesTwoBeatsApart(tempo) && drownedBackbeat(tempo))
        backbeat = 4;
    // Kicks on every beat of the slower count under a bass note on every off-beat:
    // the bass notes' rises, or the notes as loud as the kicks, read as a backbeat
    // or a kick at this count.
    if (backbeat != 4 && kickClicksOverOffBeatBass(slower))
        return slower;
    switch (backbeat) {
    case 2:
        // On 2 and 4 of this count.
        return tempo;
    case 4:
        // On 2 and 4 of the slower count, or on 3 of a half-time groove at this one.
        // The slower count where its kicks syncopate it or play between these
        // beats, or where nothing sounds between these beats and they alternate
        // (kick or snare, then hat): they are its eighths.
        return kicksHoldSlowerCount(slower, true) || kicksBetweenBeats(tempo)
                || (offBeatsSilent(tempo) && OnsetPeriodicity(m_beats, m_sampleRate, tempo).accented())
                || kicksSyncopateBackbeat(m_accentsApart, tempo)
            ? slower
            : tempo;
    default:
        // No backbeat (techno, house) or one on every beat: the kicks decide.
        return kicksHoldSlowerCount(slower, false) || kicksUnderOffBeatBass(slower) ? slower : tempo;
    }
}
