#include "audiofiles/analysis/CountedTempo.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Long enough to hold a few bars at any tempo, short enough that a tempo drifting
// by a few percent over a track stays in phase within it.
constexpr double coherenceWindowSeconds = 4.0;
// Beats per window of the local phase.
constexpr int phaseWindowBeats = 8;

bool probing()
{
    static const bool on = std::getenv("ZORVANE_TEMPO_PROBE") != nullptr;
    return on;
}

/** The value moved by octaves into [lowest, 2 lowest). */
double intoOctave(double value, double lowest)
{
    while (value >= 2.0 * lowest)
        value /= 2.0;
    while (value < lowest)
        value *= 2.0;
    return value;
}

} // namespace

CountedTempo::CountedTempo(double sampleRate, std::vector<BeatMap::Beat> beats, std::vector<Onset> bass,
                           std::vector<Onset> middle)
    : m_sampleRate(sampleRate)
    , m_beats(std::move(beats))
    , m_bass(std::move(bass))
    , m_middle(std::move(middle))
{
    for (const BeatMap::Beat& beat : m_beats)
        if (beat.type & BeatMap::TYPE_BASS)
            m_kicks.push_back(beat);
    if (!m_middle.empty()) {
        std::vector<double> energies;
        for (const Onset& onset : m_middle)
            energies.push_back(onset.energy);
        const size_t high = energies.size() * 9 / 10;
        std::nth_element(energies.begin(), energies.begin() + long(high), energies.end());
        const double threshold = 0.4 * energies[high];
        for (const Onset& onset : m_middle)
            if (onset.energy >= threshold)
                m_accents.push_back(onset);
    }
}

double CountedTempo::coherence(const std::vector<Onset>& onsets, double period) const
{
    if (onsets.size() < 8 || !(period > 0.0))
        return 0.0;
    const double window = coherenceWindowSeconds * m_sampleRate;
    double total = 0.0;
    std::complex<double> sum;
    long long current = -1;
    for (const Onset& onset : onsets) {
        const long long w = (long long)(onset.position / window);
        if (w != current) {
            total += std::abs(sum);
            sum = 0.0;
            current = w;
        }
        sum += std::polar(1.0, 2.0 * M_PI * onset.position / period);
    }
    total += std::abs(sum);
    return total / double(onsets.size());
}

double CountedTempo::family(double estimate, double lowest) const
{
    const double base = intoOctave(estimate, lowest);
    if (!(estimate > 0.0))
        return estimate;
    std::vector<Onset> all;
    for (const BeatMap::Beat& beat : m_beats)
        all.push_back({beat.position, 1.0});
    std::vector<Onset> strong = m_bass;
    strong.insert(strong.end(), m_accents.begin(), m_accents.end());
    std::sort(strong.begin(), strong.end(), [](const Onset& a, const Onset& b) { return a.position < b.position; });
    // The relatives a histogram of intervals confuses with the tempo, within its octave.
    const double ratios[] = {1.0, 5.0 / 4.0, 4.0 / 5.0, 4.0 / 3.0, 3.0 / 4.0, 3.0 / 2.0, 2.0 / 3.0};
    double best = base;
    double bestScore = -1.0;
    double baseScore = 0.0;
    for (double ratio : ratios) {
        const double candidate = intoOctave(estimate * ratio, lowest);
        const double beat = m_sampleRate * 60.0 / candidate;
        double levels[2][3];
        for (int level = 0; level < 3; ++level) {
            levels[0][level] = coherence(all, beat / (1 << level));
            levels[1][level] = coherence(strong, beat / (1 << level));
        }
        const double score = (levels[0][0] + levels[0][1] + 2.0 * levels[0][2] + levels[1][0] + levels[1][1]
                              + 2.0 * levels[1][2])
            / 8.0;
        if (probing())
            std::fprintf(stderr, "family %.3f: all %.3f %.3f %.3f strong %.3f %.3f %.3f score %.3f\n", candidate,
                         levels[0][0], levels[0][1], levels[0][2], levels[1][0], levels[1][1], levels[1][2], score);
        if (ratio == 1.0)
            baseScore = score;
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    if (bestScore > baseScore + 0.1 && bestScore > 1.3 * baseScore)
        return best;
    return base;
}

namespace {

/** The phase of each window of events at period (window centre, phase in periods),
    unwrapped from window to window; weight gives each event's weight. */
template <typename Event, typename Weight>
std::vector<std::pair<double, double>> windowPhases(const std::vector<Event>& events, double period, double window,
                                                    Weight weight)
{
    std::vector<std::pair<double, double>> phases;
    std::complex<double> sum;
    long long current = -1;
    const auto close = [&] {
        if (current < 0 || std::abs(sum) <= 0.0)
            return;
        double phase = std::arg(sum) / (2.0 * M_PI);
        if (!phases.empty())
            phase = phases.back().second + std::remainder(phase - phases.back().second, 1.0);
        phases.emplace_back((double(current) + 0.5) * window, phase);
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

} // namespace

double CountedTempo::refine(double bpm) const
{
    // The phase moves window by window as far as bpm misses the tempo: the slope
    // of a line through the windows' phases gives the mean tempo over the track.
    // The phase is that of the level (beat, eighth or sixteenth) the onsets keep
    // to most closely.
    const double length = m_sampleRate * 60.0 / bpm;
    std::vector<Onset> all;
    for (const BeatMap::Beat& beat : m_beats)
        all.push_back({beat.position, 1.0});
    double period = length;
    double best = -1.0;
    for (int level = 0; level < 3; ++level) {
        const double c = coherence(all, length / (1 << level));
        if (c > best + 0.05) {
            best = c;
            period = length / (1 << level);
        }
    }
    const std::vector<std::pair<double, double>> phases =
        ::windowPhases(all, period, coherenceWindowSeconds * m_sampleRate, [](const Onset&) { return 1.0; });
    if (phases.size() < 4)
        return bpm;
    double meanX = 0.0;
    double meanY = 0.0;
    for (const auto& [centre, phase] : phases) {
        meanX += centre / period;
        meanY += phase;
    }
    meanX /= double(phases.size());
    meanY /= double(phases.size());
    double xy = 0.0;
    double xx = 0.0;
    for (const auto& [centre, phase] : phases) {
        xy += (centre / period - meanX) * (phase - meanY);
        xx += (centre / period - meanX) * (centre / period - meanX);
    }
    if (!(xx > 0.0))
        return bpm;
    const double slope = xy / xx;
    const double refined = bpm / (1.0 + slope);
    if (probing())
        std::fprintf(stderr, "refine %.4f -> %.4f (period %.1f, coherence %.3f)\n", bpm, refined, period, best);
    return std::abs(refined / bpm - 1.0) < 0.01 ? refined : bpm;
}

std::vector<double> CountedTempo::beatCoordinates(const std::vector<BeatMap::Beat>& beats, double bpm) const
{
    // The phase of the eighths, window by window, from the strongest onsets:
    // kicks on beats and off-beats alike keep it, where on beats alone they would
    // cancel out.
    const double eighth = m_sampleRate * 30.0 / bpm;
    const std::vector<std::pair<double, double>> phases = windowPhases(
        m_beats, eighth, 2 * phaseWindowBeats * eighth, [](const BeatMap::Beat& beat) { return beat.strength; });
    const auto eighths = [&phases, eighth](double position) {
        double phase = 0.0;
        const auto after = std::lower_bound(phases.begin(), phases.end(), position,
                                            [](const auto& window, double p) { return window.first < p; });
        if (after == phases.begin())
            phase = phases.empty() ? 0.0 : phases.front().second;
        else if (after == phases.end())
            phase = phases.back().second;
        else
            phase = std::prev(after)->second
                + (after->second - std::prev(after)->second) * (position - std::prev(after)->first)
                    / (after->first - std::prev(after)->first);
        return position / eighth - phase;
    };
    // Which eighths are beats: those of the backbeat where there is one, else
    // those of the stronger onsets.
    double parity[2] = {};
    if (m_accents.size() >= 8) {
        for (const Onset& accent : m_accents)
            parity[(std::llround(eighths(accent.position)) % 2 + 2) % 2] += accent.energy;
    } else {
        for (const BeatMap::Beat& beat : m_beats)
            parity[(std::llround(eighths(beat.position)) % 2 + 2) % 2] += beat.strength;
    }
    const int beatParity = parity[1] > parity[0] ? 1 : 0;
    std::vector<double> coordinates;
    coordinates.reserve(beats.size());
    for (const BeatMap::Beat& beat : beats)
        coordinates.push_back((eighths(beat.position) - beatParity) / 2.0);
    return coordinates;
}

int CountedTempo::backbeatSpacing(double bpm) const
{
    // The share of accents followed by another one 1, 2 and 4 beats later. A
    // backbeat repeats at its spacing and leaves the half of it empty (the kick's
    // place); an accent on most eighths repeats at every spacing.
    const double length = m_sampleRate * 60.0 / bpm;
    if (m_accents.size() < 8 || !(length > 0.0))
        return 0;
    const double last = m_accents.back().position;
    double followedAt[3] = {};
    for (int k = 0; k < 3; ++k) {
        const double distance = (1 << k) * length;
        const double tolerance = 0.12 * length;
        int considered = 0;
        int followed = 0;
        for (const Onset& accent : m_accents) {
            const double expected = accent.position + distance;
            if (expected + tolerance > last)
                break;
            ++considered;
            const auto follower = std::lower_bound(
                m_accents.begin(), m_accents.end(), expected - tolerance,
                [](const Onset& onset, double position) { return onset.position < position; });
            if (follower != m_accents.end() && follower->position <= expected + tolerance)
                ++followed;
        }
        if (considered < 8)
            return 0;
        followedAt[k] = double(followed) / considered;
    }
    if (probing())
        std::fprintf(stderr, "backbeat at %.3f: followed after 1, 2, 4 beats %.2f %.2f %.2f\n", bpm, followedAt[0],
                     followedAt[1], followedAt[2]);
    if (followedAt[0] >= 0.6)
        return 1;
    if (followedAt[1] >= 0.6 && followedAt[0] <= 0.3)
        return 2;
    if (followedAt[2] >= 0.6 && followedAt[1] <= 0.3)
        return 4;
    return 0;
}

bool CountedTempo::offBeatsSilent(double bpm) const
{
    const std::vector<double> coordinates = beatCoordinates(m_beats, bpm);
    if (coordinates.size() < 16)
        return false;
    const auto between = std::count_if(coordinates.begin(), coordinates.end(),
                                       [](double u) { return std::abs(u - std::round(u)) >= 0.25; });
    if (probing())
        std::fprintf(stderr, "off-beats of %.3f: %ld of %zu\n", bpm, long(between), coordinates.size());
    return double(between) <= 0.05 * double(coordinates.size());
}

bool CountedTempo::kicksBetweenBeats(double bpm) const
{
    // A kick pattern keeps to the eighths of bpm; a bass line that plays on every
    // sixteenth, or free of the grid, is no pattern.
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
    if (probing())
        std::fprintf(stderr, "kicks at %.3f: %d on beats, %d between of %zu\n", bpm, onBeats, between,
                     coordinates.size());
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
    // the bass band missed. The phase is that of the faster count, window by window.
    const std::vector<BeatMap::Beat>& kicks = m_kicks;
    const double length = m_sampleRate * 60.0 / bpm;
    if (kicks.size() < 8 || !(length > 0.0))
        return false;
    std::vector<double> coordinates = beatCoordinates(kicks, 2.0 * bpm);
    for (double& u : coordinates)
        u /= 2.0;
    constexpr int bins = 8;
    double strength[bins] = {};
    int count[bins] = {};
    std::vector<int> binOf(kicks.size());
    for (size_t i = 0; i < kicks.size(); ++i) {
        double phase = std::fmod(coordinates[i] + 0.5 / bins, 1.0);
        if (phase < 0.0)
            phase += 1.0;
        binOf[i] = std::min(bins - 1, int(phase * bins));
        strength[binOf[i]] += kicks[i].strength;
        ++count[binOf[i]];
    }
    const int beat = int(std::max_element(strength, strength + bins) - strength);
    const int offBeat = (beat + bins / 2) % bins;
    const double on = count[beat];
    const double off = count[offBeat];
    if (probing())
        std::fprintf(stderr, "kicks at %.3f: bins %d %d %d %d %d %d %d %d, beat %d\n", bpm, count[0], count[1],
                     count[2], count[3], count[4], count[5], count[6], count[7], beat);
    if (off < 0.1 * (on + off)) {
        // Every beat, and as hard on the odd beats as on the even ones: a weaker
        // low thump on every other beat is the snare of a half-time groove.
        double parity[2] = {};
        for (size_t i = 0; i < kicks.size(); ++i)
            if (binOf[i] == beat)
                parity[((std::llround(coordinates[i]) % 2) + 2) % 2] += kicks[i].strength;
        return on >= 0.8 * double(kicks.size())
            && std::min(parity[0], parity[1]) >= 0.5 * std::max(parity[0], parity[1])
            && OnsetPeriodicity(kicks, m_sampleRate, bpm).regular() >= 0.6;
    }
    if (off < 0.15 * (on + off) || off > (loose ? 1.5 : 0.7) * on)
        return false;
    // Loose, the kicks still keep to a pattern on the sixteenths, not a bass line
    // everywhere.
    if (loose && count[beat] + count[(beat + 2) % bins] + count[offBeat] + count[(beat + 6) % bins]
            < 0.8 * double(kicks.size()))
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

double CountedTempo::octave(double tempo, double minimum) const
{
    const double slower = tempo / 2.0;
    if (slower < minimum)
        return tempo;
    const int spacing = backbeatSpacing(tempo);
    bool slow = false;
    switch (spacing) {
    case 2:
        // On 2 and 4 of this count.
        slow = false;
        break;
    case 4:
        // On 2 and 4 of the slower count, or on 3 of a half-time groove at this
        // one: the slower count where its kicks syncopate it or play between
        // these beats, or where nothing sounds between them but the beats alternate.
        slow = kicksHoldSlowerCount(slower, true) || kicksBetweenBeats(tempo)
            || (offBeatsSilent(tempo) && OnsetPeriodicity(m_beats, m_sampleRate, tempo).accented());
        break;
    default:
        // No backbeat (techno, house) or one on every beat: the kicks decide.
        slow = kicksHoldSlowerCount(slower, false);
        break;
    }
    if (probing())
        std::fprintf(stderr, "octave of %.3f: backbeat every %d, %s\n", tempo, spacing, slow ? "slower" : "this");
    return slow ? slower : tempo;
}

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
