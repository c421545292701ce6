// The tempo a DJ counts, on generated dance, rock and pop, metal, hip-hop and R&B,
// breakbeat, half-time, drum and bass, tresillo and click tracks, with closed hi-hats on the
// eighths or sixteenths (straight or swung) or open ones on the off-beats, played
// exactly, by a drummer or drifting, and on trip-hop, reggae, ska, samba, salsa, a
// shuffle, 6/8 and 12/8 and busy kicks played by a drummer with and without a crash
// on each bar's one, each with every drum kit: in the full tempo range the analysis
// reports that tempo, never its double or half nor another relative (3/2, 4/3, 5/4),
// and the same tempo, markers and bars wherever the track starts and over a whole
// track; the named musical styles keep the results their narrower ranges give.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/audiofiles/support/DrumKit.h"
#include "tests/audiofiles/support/GrooveLibrary.h"
#include "tests/audiofiles/support/Invariance.h"
#include "tests/audiofiles/support/KnownMisses.h"
#include "tests/audiofiles/support/TempoOctaveMisses.h"
#include "tests/audiofiles/support/WholeTrackAnalysis.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace TempoOctaveTest_cpp {

using drum_kit::Kind;
using drum_kit::Kit;
using SyntheticTracks::Track;

constexpr int rate = 44100;
constexpr double trackSeconds = 64.0;
// Each groove is also read from four starts half a beat apart, cut from the same track:
// thirty seconds each, as long as the real cuts.
constexpr int starts = 4;
constexpr double cutSeconds = 30.0;
// And repeated to the length of a whole track, with one kit for each row (the kits take
// turns): every kit's would cost as much again as the rest of the table.
constexpr double wholeSeconds = 180.0;

enum class Pattern
{
    /** A kick on every beat. */
    FourOnTheFloorKick,
    /** A kick on every beat, a hi-hat and a bass note on every off-beat. */
    FourOnTheFloorFull,
    /** Kick on 1, snare on 3 and hi-hats on the eighths of the counted tempo. */
    HalfTime,
    /** Kicks on 1 and 3 and after 3, snares on 2 and 4, hi-hats on the eighths. */
    HipHop,
    /** One click per beat. */
    Clicks,
    /** A kick on every beat, a closed hi-hat on every eighth. */
    KickEighthHats,
    /** A kick on every beat, a closed hi-hat on every sixteenth. */
    KickSixteenthHats,
    /** A kick on every beat, hi-hats on the sixteenths, a bass note on every off-beat. */
    KickSixteenthHatsBass,
    /** A kick on every beat, an open hi-hat on every off-beat. */
    KickOpenHat,
    /** The hip-hop kicks and snares under hi-hats on the sixteenths. */
    HipHopSixteenths,
    /** Kicks on 1, a sixteenth before 2, on 3 and after 3, snares on 2 and 4, hi-hats on the sixteenths. */
    RnBSixteenths,
    /** Kicks on 1, after 1 and after 3, snares on 2 and 4, hi-hats on the eighths. */
    Breakbeat,
    /** The two-step: kicks on 1 and after 3, snares on 2 and 4, hi-hats on the eighths. */
    DrumAndBass,
    /** The rock and pop backbeat: kicks on 1 and 3, snares on 2 and 4, hi-hats on the eighths. */
    Backbeat,
    /** The backbeat under a loop of four held chords (C, A minor, F, G), one a bar. */
    BackbeatChords,
    /** The backbeat with a bass note on each kick. */
    BackbeatBassOnKicks,
    /** The backbeat with a bass note on every beat. */
    BackbeatBassOnBeats,
    /** The backbeat with a bass note on every eighth. */
    BackbeatBassOnEighths,
    /** Rock with a kick on every beat, snares on 2 and 4, hi-hats on the eighths. */
    RockKickOnEveryBeat,
    /** Hip-hop whose off-beat kicks outnumber the beat's: kicks on 1, the "a" of 2 and
        the "and" of 3, snares on 2 and 4, hi-hats on the eighths. */
    HipHopOffBeatKicks,
    /** As many off-beat kicks as beat kicks: on 1, the "and" of 2, 3 and the "a" of 3. */
    HipHopEvenKicks,
    /** R&B with kicks on 1, the "a" of 1, the "e" of 3 and the "and" of 3, snares on 2
        and 4, hi-hats on the sixteenths. */
    RnBOffBeatKicks,
    /** Kicks in sixteenth pairs (1 and its "e", 3 and its "e"), snares on 2 and 4,
        hi-hats on the sixteenths. */
    SixteenthPairKicks,
    /** The two-step drum and bass with a long sub bass note under each kick. */
    DrumAndBassSubBass,
    /** Metal: a double kick on every eighth, snares on 2 and 4, a crash on every bar
        and a closed hi-hat on every beat. */
    Metal,
    /** A kick on every beat, the snare on the tresillo (3 + 3 + 2 sixteenths from 1
        and from 3), an open hi-hat on every off-beat; the first kick half a beat
        into the track. */
    TresilloClap,
};

const char* patternName(Pattern pattern)
{
    switch (pattern) {
    case Pattern::FourOnTheFloorKick: return "FourOnTheFloorKick";
    case Pattern::FourOnTheFloorFull: return "FourOnTheFloorKickHatBass";
    case Pattern::HalfTime: return "HalfTime";
    case Pattern::HipHop: return "HipHop";
    case Pattern::Clicks: return "Clicks";
    case Pattern::KickEighthHats: return "KickEighthHats";
    case Pattern::KickSixteenthHats: return "KickSixteenthHats";
    case Pattern::KickSixteenthHatsBass: return "KickSixteenthHatsBass";
    case Pattern::KickOpenHat: return "KickOpenHat";
    case Pattern::HipHopSixteenths: return "HipHopSixteenths";
    case Pattern::RnBSixteenths: return "RnBSixteenths";
    case Pattern::Breakbeat: return "Breakbeat";
    case Pattern::DrumAndBass: return "DrumAndBass";
    case Pattern::Backbeat: return "Backbeat";
    case Pattern::BackbeatChords: return "BackbeatChords";
    case Pattern::BackbeatBassOnKicks: return "BackbeatBassOnKicks";
    case Pattern::BackbeatBassOnBeats: return "BackbeatBassOnBeats";
    case Pattern::BackbeatBassOnEighths: return "BackbeatBassOnEighths";
    case Pattern::RockKickOnEveryBeat: return "RockKickOnEveryBeat";
    case Pattern::HipHopOffBeatKicks: return "HipHopOffBeatKicks";
    case Pattern::HipHopEvenKicks: return "HipHopEvenKicks";
    case Pattern::RnBOffBeatKicks: return "RnBOffBeatKicks";
    case Pattern::SixteenthPairKicks: return "SixteenthPairKicks";
    case Pattern::DrumAndBassSubBass: return "DrumAndBassSubBass";
    case Pattern::Metal: return "Metal";
    case Pattern::TresilloClap: return "TresilloClap";
    }
    return "";
}

/** How the hits keep time. */
enum class Timing
{
    /** Every hit exactly on its place. */
    Exact,
    /** Each hit moved at random by up to 8 ms, as a drummer plays. */
    Drummer,
    /** The tempo rising evenly by 1 % from the track's start to its end, around the
        tempo named (a live band, an old record). */
    Drifting,
};

/** The sample position of beat k and a fraction of a beat at the counted tempo. */
class Clock
{
public:
    Clock(double bpm, Timing timing, double seconds)
        : m_bpm(bpm)
        , m_beat(60.0 / bpm * rate)
        , m_timing(timing)
        , m_seconds(seconds)
        , m_jitter(20240611u)
    {
    }

    double at(int k, double fraction)
    {
        if (m_timing == Timing::Exact)
            return k * m_beat + fraction * m_beat;
        if (m_timing == Timing::Drummer)
            return k * m_beat + fraction * m_beat + m_jitter.next() * 0.008 * rate;
        // The tempo at time t is bpm (1 + drift (t / T - 1/2)); the beats counted by
        // then its integral, solved here for t.
        const double a = drift / (2.0 * m_seconds);
        const double b = 1.0 - drift / 2.0;
        const double c = -60.0 * (k + fraction) / m_bpm;
        return (-b + std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a) * rate;
    }

    /** How far the tempo rises from the start of a drifting track to its end, as a share of it. */
    static constexpr double drift = 0.01;

private:
    double m_bpm;
    double m_beat;
    Timing m_timing;
    double m_seconds;
    SyntheticTracks::Noise m_jitter;
};

/** A track of the pattern at the counted tempo bpm played with a kit, its hits placed as timing says. */
Track generate(Pattern pattern, double bpm, Timing timing = Timing::Exact, bool swung = false,
               Kind kind = Kind::Project, double seconds = trackSeconds)
{
    Track track = drum_kit::silence(seconds, rate);
    Kit kit(track, kind);
    Clock clock(bpm, timing, seconds);
    const double beatSeconds = 60.0 / bpm;
    const double end = double(track.length());
    const double chords[4][3] = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    for (int k = 0; clock.at(k, 0.0) < end; ++k) {
        const auto kick = [&](double f) { kit.kick(clock.at(k, f)); };
        const auto snare = [&](double f) { kit.snare(clock.at(k, f)); };
        const auto hat = [&](double f) { kit.hat(clock.at(k, f)); };
        const auto bass = [&](double f, double beats) { kit.bass(clock.at(k, f), beats * beatSeconds); };
        // Swung, the second eighth of a beat (or of each eighth) comes late, on a triplet.
        const auto eighths = [&] {
            hat(0.0);
            hat(swung ? 2.0 / 3.0 : 0.5);
        };
        const auto sixteenths = [&] {
            for (int s = 0; s < 4; ++s)
                hat(swung && s % 2 == 1 ? (s - 1) / 4.0 + 1.0 / 3.0 : s / 4.0);
        };
        const auto backbeat = [&] {
            if (k % 2 == 0)
                kick(0.0);
            else
                snare(0.0);
            eighths();
        };
        switch (pattern) {
        case Pattern::FourOnTheFloorKick: kick(0.0); break;
        case Pattern::FourOnTheFloorFull:
            kick(0.0);
            hat(0.5);
            bass(0.5, 0.35);
            break;
        case Pattern::HalfTime:
            if (k % 4 == 0)
                kick(0.0);
            if (k % 4 == 2)
                snare(0.0);
            eighths();
            break;
        case Pattern::HipHop:
            if (k % 2 == 0)
                kick(0.0);
            else
                snare(0.0);
            if (k % 4 == 2)
                kick(0.5);
            eighths();
            break;
        case Pattern::Clicks: kit.click(clock.at(k, 0.0)); break;
        case Pattern::KickEighthHats:
            kick(0.0);
            eighths();
            break;
        case Pattern::KickSixteenthHats:
            kick(0.0);
            sixteenths();
            break;
        case Pattern::KickSixteenthHatsBass:
            kick(0.0);
            sixteenths();
            bass(0.5, 0.35);
            break;
        case Pattern::KickOpenHat:
            kick(0.0);
            kit.openHat(clock.at(k, 0.5));
            break;
        case Pattern::HipHopSixteenths:
            if (k % 2 == 0)
                kick(0.0);
            else
                snare(0.0);
            if (k % 4 == 2)
                kick(0.5);
            sixteenths();
            break;
        case Pattern::RnBSixteenths:
            if (k % 2 == 1)
                snare(0.0);
            if (k % 2 == 0)
                kick(0.0);
            if (k % 4 == 0)
                kick(0.75);
            if (k % 4 == 2)
                kick(0.5);
            sixteenths();
            break;
        case Pattern::Breakbeat:
            if (k % 2 == 1)
                snare(0.0);
            if (k % 4 == 0) {
                kick(0.0);
                kick(0.5);
            }
            if (k % 4 == 2)
                kick(0.5);
            eighths();
            break;
        case Pattern::DrumAndBass:
        case Pattern::DrumAndBassSubBass:
            if (k % 2 == 1)
                snare(0.0);
            if (k % 4 == 0)
                kick(0.0);
            if (k % 4 == 2)
                kick(0.5);
            eighths();
            if (pattern == Pattern::DrumAndBassSubBass) {
                if (k % 4 == 0)
                    bass(0.0, 2.4);
                if (k % 4 == 2)
                    bass(0.5, 1.4);
            }
            break;
        case Pattern::Backbeat: backbeat(); break;
        case Pattern::BackbeatChords:
            backbeat();
            if (k % 4 == 0)
                for (double frequency : chords[(k / 4) % 4])
                    kit.note(clock.at(k, 0.0), 4.0 * beatSeconds, frequency);
            break;
        case Pattern::BackbeatBassOnKicks:
            backbeat();
            if (k % 2 == 0)
                bass(0.0, 0.9);
            break;
        case Pattern::BackbeatBassOnBeats:
            backbeat();
            bass(0.0, 0.9);
            break;
        case Pattern::BackbeatBassOnEighths:
            backbeat();
            bass(0.0, 0.4);
            bass(0.5, 0.4);
            break;
        case Pattern::RockKickOnEveryBeat:
            kick(0.0);
            if (k % 2 == 1)
                snare(0.0);
            eighths();
            break;
        case Pattern::HipHopOffBeatKicks:
        case Pattern::HipHopEvenKicks:
            if (k % 2 == 1)
                snare(0.0);
            if (k % 4 == 0)
                kick(0.0);
            if (pattern == Pattern::HipHopOffBeatKicks) {
                if (k % 4 == 1)
                    kick(0.75);
                if (k % 4 == 2)
                    kick(0.5);
            } else {
                if (k % 4 == 1)
                    kick(0.5);
                if (k % 4 == 2) {
                    kick(0.0);
                    kick(0.75);
                }
            }
            eighths();
            break;
        case Pattern::RnBOffBeatKicks:
            if (k % 2 == 1)
                snare(0.0);
            if (k % 4 == 0) {
                kick(0.0);
                kick(0.75);
            }
            if (k % 4 == 2) {
                kick(0.25);
                kick(0.5);
            }
            sixteenths();
            break;
        case Pattern::SixteenthPairKicks:
            if (k % 2 == 0) {
                kick(0.0);
                kick(0.25);
            } else {
                snare(0.0);
            }
            sixteenths();
            break;
        case Pattern::Metal:
            kick(0.0);
            kick(0.5);
            if (k % 2 == 1)
                snare(0.0);
            if (k % 4 == 0)
                kit.crash(clock.at(k, 0.0));
            hat(0.0);
            break;
        case Pattern::TresilloClap:
            // The first kick half a beat in: where a track starts is no beat.
            kick(0.5);
            if (k % 2 == 0) {
                snare(0.5);
                snare(1.25);
            } else {
                snare(1.0);
            }
            kit.openHat(clock.at(k, 1.0));
            break;
        }
    }
    return track;
}

/** The tempo the whole analysis finds for the track with the given tempo limits. */
double analyse(const Track& track, int minBpm, int maxBpm)
{
    return analysis_test::analyseWholeTrack(track, minBpm, maxBpm)->getEstimatedBPM();
}

/** Where the pattern's beats lie in its track: every beat of the counted tempo, the
    first at the track's start (the tresillo's half a beat in), as the timing plays them
    before a drummer moves each hit. Every fourth from the first starts a bar. */
std::vector<double> beatsOf(Pattern pattern, double bpm, Timing timing, double seconds)
{
    Clock clock(bpm, timing == Timing::Drummer ? Timing::Exact : timing, seconds);
    const double offset = pattern == Pattern::TresilloClap ? 0.5 : 0.0;
    std::vector<double> beats;
    for (int k = 0; clock.at(k, offset) < seconds * rate; ++k)
        beats.push_back(clock.at(k, offset));
    return beats;
}

/** The beats after which the pattern repeats itself: where it is shorter than a bar, nothing
    tells its bar's one from beat 3, or from any beat. */
int periodOf(Pattern pattern)
{
    switch (pattern) {
    case Pattern::FourOnTheFloorKick:
    case Pattern::FourOnTheFloorFull:
    case Pattern::Clicks:
    case Pattern::KickEighthHats:
    case Pattern::KickSixteenthHats:
    case Pattern::KickSixteenthHatsBass:
    case Pattern::KickOpenHat: return 1;
    case Pattern::Backbeat:
    case Pattern::BackbeatBassOnKicks:
    case Pattern::BackbeatBassOnBeats:
    case Pattern::BackbeatBassOnEighths:
    case Pattern::RockKickOnEveryBeat:
    case Pattern::SixteenthPairKicks:
    case Pattern::TresilloClap: return 2;
    default: return 4;
    }
}

struct Case
{
    Pattern pattern;
    double bpm;
    Timing timing = Timing::Exact;
    /** Hi-hats swung rather than straight. */
    bool swung = false;
    Kind kit = Kind::Project;
    /** A groove of bars played humanised in place of the pattern, with or without its crash. */
    const groove_library::Groove* groove = nullptr;
    bool marked = true;
    /** Also played as a whole track. */
    bool whole = false;
};

/** The groove, its tempo and timing: the row of the table, whatever the kit. */
std::string rowName(const Case& c)
{
    if (c.groove != nullptr)
        return std::string(c.groove->name) + groove_library::bpmName(c.bpm) + "Humanised" + (c.marked ? "" : "NoCrash");
    static const char* const timings[] = {"", "Drummer", "Drifting"};
    return std::string(patternName(c.pattern)) + (c.swung ? "Swung" : "") + std::to_string(int(c.bpm))
        + timings[int(c.timing)];
}

std::string caseName(const Case& c)
{
    return std::string(drum_kit::kindName(c.kit)) + "_" + rowName(c);
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << caseName(c);
}

/** The name a groove goes by in the counts: its pattern's or its groove's. */
std::string grooveOf(const Case& c)
{
    return c.groove != nullptr ? c.groove->name : patternName(c.pattern);
}

std::vector<Case> allStylesCases()
{
    std::vector<Case> cases;
    for (double bpm : {100.0, 110.0, 118.0, 120.0, 124.0, 128.0, 133.0, 140.0}) {
        cases.push_back({Pattern::FourOnTheFloorKick, bpm});
        cases.push_back({Pattern::FourOnTheFloorFull, bpm});
    }
    for (double bpm : {170.0, 172.0, 174.0, 176.0})
        cases.push_back({Pattern::HalfTime, bpm});
    for (double bpm : {85.0, 88.0, 90.0, 93.0, 95.0})
        cases.push_back({Pattern::HipHop, bpm});
    for (double bpm : {100.0, 110.0, 120.0, 128.0, 130.0})
        cases.push_back({Pattern::Clicks, bpm});
    // The hi-hats a DJ hears over a four-on-the-floor kick.
    for (double bpm : {96.0, 100.0, 110.0, 118.0, 120.0, 124.0, 128.0, 132.0}) {
        cases.push_back({Pattern::KickEighthHats, bpm});
        cases.push_back({Pattern::KickSixteenthHats, bpm});
        cases.push_back({Pattern::KickSixteenthHatsBass, bpm});
        cases.push_back({Pattern::KickOpenHat, bpm});
    }
    for (double bpm : {70.0, 75.0, 80.0, 85.0, 90.0, 95.0, 100.0}) {
        cases.push_back({Pattern::HipHopSixteenths, bpm});
        cases.push_back({Pattern::RnBSixteenths, bpm});
    }
    // Under the four on the floor's range a bass note on every off-beat falls on the
    // beats of the double tempo, as loud as the kick there with some kits.
    for (double bpm : {86.0, 90.0})
        cases.push_back({Pattern::KickSixteenthHatsBass, bpm});
    for (double bpm : {120.0, 130.0, 135.0, 140.0})
        cases.push_back({Pattern::Breakbeat, bpm});
    cases.push_back({Pattern::HalfTime, 140.0});
    for (double bpm : {170.0, 172.0, 174.0, 176.0})
        cases.push_back({Pattern::DrumAndBass, bpm});

    // Played exactly, by a drummer and with a drifting tempo.
    const auto played = [&cases](Pattern pattern, double bpm, bool swung = false) {
        for (Timing timing : {Timing::Exact, Timing::Drummer, Timing::Drifting}) {
            const Case c {pattern, bpm, timing, swung};
            if (std::none_of(cases.begin(), cases.end(),
                             [&](const Case& other) { return caseName(other) == caseName(c); }))
                cases.push_back(c);
        }
    };
    // Rock and pop on the backbeat, the drums alone, under held chords and under a bass line, and metal.
    for (double bpm : {70.0, 75.0, 80.0, 87.0, 90.0, 96.0, 100.0, 110.0, 120.0, 124.0, 128.0, 135.0, 140.0, 150.0,
                       157.0, 165.0, 172.0, 180.0, 190.0}) {
        played(Pattern::Backbeat, bpm);
        played(Pattern::BackbeatChords, bpm);
        played(Pattern::BackbeatBassOnKicks, bpm);
    }
    for (double bpm : {80.0, 90.0, 100.0}) {
        played(Pattern::BackbeatBassOnBeats, bpm);
        played(Pattern::BackbeatBassOnEighths, bpm);
    }
    for (double bpm : {85.0, 90.0, 95.0, 100.0})
        played(Pattern::RockKickOnEveryBeat, bpm);
    for (double bpm : {130.0, 150.0, 160.0, 165.0, 170.0, 180.0, 190.0})
        played(Pattern::Metal, bpm);
    // Hip-hop and R&B whose off-beat kicks are as many as the beat's or more, under
    // straight and swung hi-hats.
    for (double bpm : {75.0, 80.0, 87.0, 100.0})
        played(Pattern::HipHop, bpm);
    for (double bpm : {75.0, 82.0, 88.0, 94.0, 100.0}) {
        for (bool swung : {false, true}) {
            played(Pattern::HipHopOffBeatKicks, bpm, swung);
            played(Pattern::HipHopEvenKicks, bpm, swung);
            played(Pattern::RnBOffBeatKicks, bpm, swung);
            played(Pattern::SixteenthPairKicks, bpm, swung);
        }
    }
    // The two-step of drum and bass, with and without a sub bass.
    for (double bpm : {160.0, 165.0, 170.0, 174.0, 177.0, 180.0}) {
        played(Pattern::DrumAndBass, bpm);
        played(Pattern::DrumAndBassSubBass, bpm);
    }
    // The tresillo clap over kicks on every beat: every other kick comes a
    // sixteenth after a clap, the rest with one.
    for (double bpm : {88.0, 92.0})
        played(Pattern::TresilloClap, bpm);
    // Slow backbeats, reggae, latin, the shuffle, 6/8 and 12/8, busy kicks and the
    // two-step as drum and bass is played now, each counted as its groove says,
    // humanised, with and without a crash on each bar's one.
    for (const groove_library::Row& row : groove_library::countedRows())
        for (bool marked : {true, false})
            cases.push_back({Pattern::Clicks, row.bpm, Timing::Drummer, false, Kind::Project, row.groove, marked});
    return cases;
}

std::vector<Case> allKitsCases()
{
    const std::vector<Case> rows = allStylesCases();
    const std::vector<Kind>& kinds = drum_kit::allKinds();
    std::vector<Case> cases;
    for (Kind kind : kinds) {
        for (Case c : rows) {
            c.kit = kind;
            c.whole = kind == invariance::wholeTrackKit(rowName(c));
            cases.push_back(c);
        }
    }
    return cases;
}

const std::vector<known_misses::Entry>& knownMisreadings = known_misses::tempo_octave::misreadings;
const std::vector<known_misses::Entry>& knownDisagreements = known_misses::tempo_octave::disagreements;

/** What the analysis found for one case. */
struct Finding
{
    double bpm = 0.0;
    /** Whether the analysis read its tempo table out of bounds. */
    bool outOfBounds = false;
    /** Whether every start and the whole track agree with the track read from its start,
        and where the first that does not differs. */
    invariance::Verdict sameEverywhere;
    /** Why the track could not be played, if it could not. */
    std::string error;
};

thread_local bool* g_outOfBounds = nullptr;

void noteOutOfBounds(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_outOfBounds != nullptr && message.contains("INDEX OUT OF BOUNDS"))
        *g_outOfBounds = true;
}

/** The case's track and its true beats, at the given length. */
invariance::Repeated trackOf(const Case& c, double seconds)
{
    if (c.groove != nullptr) {
        groove_library::Played played =
            groove_library::play(*c.groove, c.bpm, seconds, groove_library::Timing::Humanised, c.marked, 0.0, c.kit);
        std::vector<double> beats = played.beatPositions();
        return {std::move(played.track), std::move(beats)};
    }
    return {generate(c.pattern, c.bpm, c.timing, c.swung, c.kit, seconds),
            beatsOf(c.pattern, c.bpm, c.timing, seconds)};
}

Finding analyseCase(const Case& c)
{
    Finding finding;
    try {
        const invariance::Repeated track = trackOf(c, trackSeconds);
        g_outOfBounds = &finding.outOfBounds;
        const zem::refptr<BeatDetector> detector = analysis_test::analyseWholeTrack(track.track, 60, 250);
        finding.bpm = detector->getEstimatedBPM();
        const invariance::Reading main =
            invariance::read(*detector, track.beats, 0.0, double(track.track.length()), rate);
        const int period = c.groove != nullptr ? (c.marked ? 4 : c.groove->period) : periodOf(c.pattern);
        const auto agrees = [&](const invariance::Reading& other, const std::string& where) {
            const invariance::Verdict verdict = invariance::compare(main, other, c.bpm, period);
            if (!verdict.agrees && finding.sameEverywhere.agrees)
                finding.sameEverywhere = {false, where + ": " + verdict.what};
        };
        const double beat = track.beats[1] - track.beats[0];
        for (int k = 0; k < starts && finding.sameEverywhere.agrees; ++k) {
            const int from = int(std::lround(track.beats[0] + 0.5 * k * beat));
            const int count = int(cutSeconds * rate);
            const zem::refptr<BeatDetector> cut = analysis_test::analyseCut(track.track, from, count, 60, 250);
            agrees(invariance::read(*cut, track.beats, from, count, rate),
                   "from beat " + groove_library::bpmName(0.5 * k));
        }
        if (c.whole && finding.sameEverywhere.agrees) {
            // A drifting tempo goes on drifting over the whole track; the other grooves repeat their bars.
            thread_local invariance::Repeated whole;
            if (c.groove == nullptr && c.timing == Timing::Drifting)
                whole = trackOf(c, wholeSeconds);
            else
                invariance::repeatBars(track.track, track.beats, wholeSeconds, whole);
            const zem::refptr<BeatDetector> all = analysis_test::analyseWholeTrack(whole.track, 60, 250);
            agrees(invariance::read(*all, whole.beats, 0.0, double(whole.track.length()), rate), "whole track");
        }
        g_outOfBounds = nullptr;
    } catch (const std::exception& e) {
        g_outOfBounds = nullptr;
        finding.error = e.what();
    }
    return finding;
}

/** The tolerance the case's timing allows. */
double tolerance(const Case& c)
{
    // A drummer's timing moves the grid's tempo a little; a drifting track is read
    // at its mean tempo, the one a grid fitted to the whole track keeps.
    return c.timing == Timing::Exact ? 0.1 : 0.5;
}

class AllStyles : public ::testing::TestWithParam<Case>
{
protected:
    // The cases this run selects are analysed together, a few at a time, before
    // the first of them is checked.
    static void SetUpTestSuite()
    {
        const std::set<std::string> toRun = analysis_test::testsToRun();
        analysis_test::keepFreedMemory();
        std::vector<Case> selected;
        for (const Case& c : allKitsCases())
            if (toRun.count("ReportsTheCountedTempoFromEveryStart/" + caseName(c)) != 0)
                selected.push_back(c);
        const QtMessageHandler previous = qInstallMessageHandler(noteOutOfBounds);
        std::vector<Finding> findings(selected.size());
        analysis_test::inParallel(selected.size(), [&](size_t i) { findings[i] = analyseCase(selected[i]); });
        qInstallMessageHandler(previous);
        for (size_t i = 0; i < selected.size(); ++i)
            s_findings[caseName(selected[i])] = findings[i];
        s_selected = selected;
    }

    // How many rows each kit reads right, in all and by groove, and how the others read.
    static void TearDownTestSuite()
    {
        struct Count
        {
            int right = 0;
            int rows = 0;
            int same = 0;                     // read alike from every start
            std::map<std::string, int> wrong; // by how they relate to the counted tempo
        };
        std::map<std::string, Count> byKit;
        std::map<std::string, std::map<std::string, Count>> byPattern;
        for (const Case& c : s_selected) {
            const Finding& finding = s_findings[caseName(c)];
            const bool right = finding.error.empty() && std::abs(finding.bpm - c.bpm) <= tolerance(c);
            for (Count* count :
                 {&byKit[drum_kit::kindName(c.kit)], &byPattern[grooveOf(c)][drum_kit::kindName(c.kit)]}) {
                ++count->rows;
                if (right)
                    ++count->right;
                else
                    ++count->wrong[analysis_test::tempoRelation(finding.bpm, c.bpm)];
                if (finding.error.empty() && finding.sameEverywhere.agrees)
                    ++count->same;
            }
        }
        std::ostringstream out;
        out << "Tempo read right, by kit (rows right / rows; the wrong ones by what they read; rows read alike from "
               "every start):\n";
        for (const auto& [kit, count] : byKit) {
            out << "  " << kit << ": " << count.right << " / " << count.rows;
            for (const auto& [name, wrong] : count.wrong)
                out << ", " << name << " " << wrong;
            out << ", alike " << count.same << "\n";
        }
        out << "by groove (right/rows, alike):\n";
        for (const auto& [pattern, kits] : byPattern) {
            out << "  " << pattern << ":";
            for (const auto& [kit, count] : kits)
                out << " " << kit << " " << count.right << "/" << count.rows << " " << count.same;
            out << "\n";
        }
        std::fputs(out.str().c_str(), stdout);
        s_findings.clear();
        s_selected.clear();
    }

    static std::map<std::string, Finding> s_findings;
    static std::vector<Case> s_selected;
};

std::map<std::string, Finding> AllStyles::s_findings;
std::vector<Case> AllStyles::s_selected;

void expectCountedTempo(const Case& c, const Finding& finding)
{
    const bool right = std::abs(finding.bpm - c.bpm) <= tolerance(c);
    std::ostringstream reads;
    reads << "reads " << std::fixed << std::setprecision(1) << finding.bpm;
    if (!right)
        reads << " (" << analysis_test::tempoRelation(finding.bpm, c.bpm) << ")";
    if (known_misses::heldAsListed(knownMisreadings, c.kit, rowName(c), right, reads.str()))
        return;
    EXPECT_NEAR(finding.bpm, c.bpm, tolerance(c)) << known_misses::lineToList(c.kit, rowName(c), reads.str());
}

void expectSameEverywhere(const Case& c, const Finding& finding)
{
    const invariance::Verdict& verdict = finding.sameEverywhere;
    if (known_misses::heldAsListed(knownDisagreements, c.kit, rowName(c), verdict.agrees, verdict.what))
        return;
    EXPECT_TRUE(verdict.agrees) << verdict.what << "\n" << known_misses::lineToList(c.kit, rowName(c), verdict.what);
}

TEST_P(AllStyles, ReportsTheCountedTempoFromEveryStart)
{
    const Case c = GetParam();
    const auto found = s_findings.find(caseName(c));
    ASSERT_NE(found, s_findings.end());
    const Finding& finding = found->second;
    ASSERT_EQ(finding.error, "");
    EXPECT_FALSE(finding.outOfBounds);
    expectCountedTempo(c, finding);
    expectSameEverywhere(c, finding);
}

INSTANTIATE_TEST_SUITE_P(Tracks, AllStyles, ::testing::ValuesIn(allKitsCases()),
                         [](const auto& info) { return caseName(info.param); });

TEST(AllStylesKnownMisses, NameRowsTheTablePlays)
{
    std::set<std::string> played;
    for (const Case& c : allKitsCases())
        played.insert(std::string(drum_kit::kindName(c.kit)) + " " + rowName(c));
    for (const auto* list : {&knownMisreadings, &knownDisagreements})
        EXPECT_EQ(known_misses::strayEntries(*list, played), std::vector<std::string>());
}

// The results the analysis gave for the named styles' narrower ranges before the
// full range learnt to find the counted tempo: they stay as they were, whatever
// octave a narrow range forces on a track.
TEST(NamedStyles, KeepTheirResults)
{
    struct Row
    {
        const char* style;
        int low;
        int high;
        Case track;
        double expected;
    };
    const std::vector<Row> rows = {
        {"Hip-Hop / Urban", 70, 118, {Pattern::FourOnTheFloorFull, 118.0}, 117.999215},
        {"Electronica / Acid-Jazz", 69, 139, {Pattern::FourOnTheFloorFull, 118.0}, 117.999215},
        {"House / Deep-House", 110, 133, {Pattern::FourOnTheFloorFull, 118.0}, 117.999215},
        {"Trance", 125, 150, {Pattern::FourOnTheFloorFull, 118.0}, 134.861921},
        {"Drum & Bass / Jungle", 150, 220, {Pattern::FourOnTheFloorFull, 118.0}, 188.219695},
        {"Dub", 60, 110, {Pattern::FourOnTheFloorFull, 118.0}, 94.2454775},
        {"Pop / Top40", 80, 155, {Pattern::FourOnTheFloorFull, 118.0}, 117.999215},
        {"Hardcore", 135, 230, {Pattern::FourOnTheFloorFull, 118.0}, 188.219695},
        {"Hip-Hop / Urban", 70, 118, {Pattern::HalfTime, 174.0}, 87.0012553},
        {"Electronica / Acid-Jazz", 69, 139, {Pattern::HalfTime, 174.0}, 87.0012553},
        {"House / Deep-House", 110, 133, {Pattern::HalfTime, 174.0}, 110},
        {"Trance", 125, 150, {Pattern::HalfTime, 174.0}, 125},
        {"Drum & Bass / Jungle", 150, 220, {Pattern::HalfTime, 174.0}, 174.00409},
        {"Dub", 60, 110, {Pattern::HalfTime, 174.0}, 87.0012553},
        {"Pop / Top40", 80, 155, {Pattern::HalfTime, 174.0}, 87.0012553},
        {"Hardcore", 135, 230, {Pattern::HalfTime, 174.0}, 174.00409},
        {"Hip-Hop / Urban", 70, 118, {Pattern::HipHop, 90.0}, 90.0009006},
        {"Electronica / Acid-Jazz", 69, 139, {Pattern::HipHop, 90.0}, 90.0009006},
        {"House / Deep-House", 110, 133, {Pattern::HipHop, 90.0}, 110},
        {"Trance", 125, 150, {Pattern::HipHop, 90.0}, 144.00003},
        {"Drum & Bass / Jungle", 150, 220, {Pattern::HipHop, 90.0}, 179.92971},
        {"Dub", 60, 110, {Pattern::HipHop, 90.0}, 90.0009006},
        {"Pop / Top40", 80, 155, {Pattern::HipHop, 90.0}, 90.0009006},
        {"Hardcore", 135, 230, {Pattern::HipHop, 90.0}, 179.92971},
        {"Hip-Hop / Urban", 70, 118, {Pattern::Clicks, 120.0}, 70},
        {"Electronica / Acid-Jazz", 69, 139, {Pattern::Clicks, 120.0}, 69},
        {"House / Deep-House", 110, 133, {Pattern::Clicks, 120.0}, 110},
        {"Trance", 125, 150, {Pattern::Clicks, 120.0}, 125},
        {"Drum & Bass / Jungle", 150, 220, {Pattern::Clicks, 120.0}, 150},
        {"Dub", 60, 110, {Pattern::Clicks, 120.0}, 60},
        {"Pop / Top40", 80, 155, {Pattern::Clicks, 120.0}, 80},
        {"Hardcore", 135, 230, {Pattern::Clicks, 120.0}, 135},
    };
    LogCapture quiet;
    Track track;
    Case generated {Pattern::Clicks, 0.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.style) + " " + caseName(row.track));
        if (row.track.pattern != generated.pattern || row.track.bpm != generated.bpm) {
            generated = row.track;
            track = generate(generated.pattern, generated.bpm);
        }
        EXPECT_NEAR(analyse(track, row.low, row.high), row.expected, 1e-5);
    }
}

} // namespace TempoOctaveTest_cpp
