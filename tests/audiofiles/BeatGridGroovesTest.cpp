// The beat grid on generated grooves whose beats and bars are known, through
// the markers the deck draws and snaps to (fillBeatTable): they lie on the
// beats, not half a beat off, when the kicks fall off the beat and the snare
// on 2 and 4 says where the beat is or hats louder than it fill the "and"s,
// and not a sixteenth early when the kicks mark every beat under a snare a
// sixteenth before 2 and 4 (a dembow, a tresillo); the bars start on beat
// one; whatever drum kit plays the groove; and on a six-minute groove the grid
// still lies on the last beats.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/audiofiles/support/DrumKit.h"
#include "tests/audiofiles/support/GridPlacement.h"
#include "tests/audiofiles/support/KnownMisses.h"
#include "tests/audiofiles/support/WholeTrackAnalysis.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace BeatGridGroovesTest_cpp {

using drum_kit::Kind;
using drum_kit::Kit;
using SyntheticTracks::Track;

constexpr int rate = 44100;
// The groove starts after a short silence, so the grid's phase is not given by the track's start.
constexpr double leadInSeconds = 0.37;

enum class Groove
{
    /** Kicks on the "and" of 1 and of 3, a bass note on every "and", hi-hats on the beats. */
    Pushed,
    /** Drum and bass: kicks on 1 and the "and" of 3, hi-hats on the eighths. */
    TwoStep,
    /** Hip-hop: kicks after the beat (the "and" of 1, the last sixteenth of 2, the "and" of 3), hi-hats on the eighths. */
    HipHopLate,
    /** Rock: kicks on 1, the "and" of 2 and the "and" of 3, hi-hats on the eighths. */
    Rock,
    /** Kicks on every beat, an open hi-hat on every "and". */
    FourOnTheFloor,
    /** Reggaeton's dembow: kicks on every beat, the snare on the last sixteenth
        of 1 and the "and" of 2 (and of 3 and 4), hi-hats on the eighths. */
    Dembow,
    /** Kicks on every beat, the snare on the tresillo (3 + 3 + 2 sixteenths
        from 1 and from 3), an open hi-hat on every "and". */
    TresilloClap,
    /** Hip-hop: kicks on 1, 3 and the "and" of 3, hi-hats on the "and"s alone,
        louder than the snare on 2 and 4 in the high band. */
    OffBeatHats,
    /** OffBeatHats with its hats twice as loud again: as loud as the snare
        in the middle band too. */
    OffBeatHatsLoud,
};

const char* grooveName(Groove groove)
{
    switch (groove) {
    case Groove::Pushed: return "Pushed";
    case Groove::TwoStep: return "TwoStep";
    case Groove::HipHopLate: return "HipHopLate";
    case Groove::Rock: return "Rock";
    case Groove::FourOnTheFloor: return "FourOnTheFloor";
    case Groove::Dembow: return "Dembow";
    case Groove::TresilloClap: return "TresilloClap";
    case Groove::OffBeatHats: return "OffBeatHats";
    case Groove::OffBeatHatsLoud: return "OffBeatHatsLoud";
    }
    return "";
}

enum class Sound
{
    Kick,
    Snare,
    Hat,
    OpenHat,
    Crash,
    Bass,
    LongBass,
};

struct Hit
{
    double beat; // in the bar, from 0
    Sound sound;
};

/** One bar of the groove. Every groove has a crash (hip-hop: a long bass note)
    on 1, and all but the dembow and the tresillo the snare on 2 and 4. */
std::vector<Hit> bar(Groove groove)
{
    std::vector<Hit> hits;
    const auto add = [&](std::initializer_list<double> beats, Sound sound) {
        for (double beat : beats)
            hits.push_back({beat, sound});
    };
    const auto eighthHats = [&] { add({0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5}, Sound::Hat); };
    if (groove != Groove::Dembow && groove != Groove::TresilloClap)
        add({1.0, 3.0}, Sound::Snare);
    switch (groove) {
    case Groove::Pushed:
        add({0.5, 2.5}, Sound::Kick);
        add({0.5, 1.5, 2.5, 3.5}, Sound::Bass);
        add({0.0, 1.0, 2.0, 3.0}, Sound::Hat);
        add({0.0}, Sound::Crash);
        break;
    case Groove::TwoStep:
        add({0.0, 2.5}, Sound::Kick);
        eighthHats();
        add({0.0}, Sound::Crash);
        break;
    case Groove::HipHopLate:
        add({0.5, 1.75, 2.5}, Sound::Kick);
        eighthHats();
        add({0.0}, Sound::LongBass);
        break;
    case Groove::Rock:
        add({0.0, 1.5, 2.5}, Sound::Kick);
        eighthHats();
        add({0.0}, Sound::Crash);
        break;
    case Groove::FourOnTheFloor:
        add({0.0, 1.0, 2.0, 3.0}, Sound::Kick);
        add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat);
        add({0.0}, Sound::Crash);
        break;
    case Groove::Dembow:
        add({0.0, 1.0, 2.0, 3.0}, Sound::Kick);
        add({0.75, 1.5, 2.75, 3.5}, Sound::Snare);
        eighthHats();
        add({0.0}, Sound::Crash);
        break;
    case Groove::TresilloClap:
        add({0.0, 1.0, 2.0, 3.0}, Sound::Kick);
        add({0.0, 0.75, 1.5, 2.0, 2.75, 3.5}, Sound::Snare);
        add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat);
        add({0.0}, Sound::Crash);
        break;
    case Groove::OffBeatHats:
    case Groove::OffBeatHatsLoud:
        add({0.0, 2.0, 2.5}, Sound::Kick);
        // Two hats at once: twice as loud as one; the loud groove plays four.
        for (int layer = 0; layer < (groove == Groove::OffBeatHatsLoud ? 4 : 2); ++layer)
            add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat);
        add({0.0}, Sound::LongBass);
        break;
    }
    return hits;
}

/** A groove and where its beats are. */
struct Groovy
{
    Track track;
    double firstBeat = 0.0; // samples
    double beatLength = 0.0;
    int beats = 0;
};

/** The groove at bpm for the given length played with a kit, starting leadIn
    seconds in; humanised moves every hit by up to 8 ms. */
Groovy play(Groove groove, double bpm, double seconds, bool humanised, double leadIn = leadInSeconds,
            Kind kind = Kind::Project)
{
    Groovy out;
    out.track = drum_kit::silence(seconds, rate);
    out.firstBeat = leadIn * rate;
    out.beatLength = 60.0 / bpm * rate;
    Kit kit(out.track, kind);
    SyntheticTracks::Noise timing(777u);
    const std::vector<Hit> hits = bar(groove);
    const double end = double(out.track.length());
    // The last bar is left whole, and a second of sound after it rings out.
    const int bars = int((end - out.firstBeat - rate) / (4.0 * out.beatLength));
    out.beats = 4 * bars;
    for (int b = 0; b < bars; ++b) {
        for (const Hit& hit : hits) {
            double at = out.firstBeat + (4.0 * b + hit.beat) * out.beatLength;
            if (humanised)
                at += 0.008 * rate * timing.next();
            switch (hit.sound) {
            case Sound::Kick: kit.kick(at); break;
            case Sound::Snare: kit.snare(at); break;
            case Sound::Hat: kit.hat(at); break;
            case Sound::OpenHat: kit.openHat(at); break;
            case Sound::Crash: kit.crash(at); break;
            case Sound::Bass: kit.bass(at, 0.35 * out.beatLength / rate); break;
            case Sound::LongBass: kit.bass(at, 0.9 * out.beatLength / rate); break;
            }
        }
    }
    return out;
}

using grid_placement::Placement;

Placement analyse(const Groovy& groove)
{
    const zem::refptr<BeatDetector> detector = analysis_test::analyseWholeTrack(groove.track, 60, 250);
    std::vector<double> beats;
    for (int k = 0; k < groove.beats; ++k)
        beats.push_back(groove.firstBeat + k * groove.beatLength);
    return grid_placement::place(*detector, beats, rate);
}

struct Case
{
    Groove groove;
    double bpm;
    bool humanised;
    Kind kit = Kind::Project;
};

/** The groove, its tempo and timing: the row of the table, whatever the kit. */
std::string rowName(const Case& c)
{
    std::ostringstream name;
    name << grooveName(c.groove) << int(c.bpm) << (c.humanised ? "Played" : "");
    return name.str();
}

std::string caseName(const Case& c)
{
    return std::string(drum_kit::kindName(c.kit)) + "_" + rowName(c);
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << caseName(c);
}

std::vector<Case> grooveCases()
{
    std::vector<Case> cases;
    for (bool humanised : {false, true}) {
        for (double bpm : {90.0, 95.0, 97.0, 100.0, 110.0, 122.0, 130.0})
            cases.push_back({Groove::Pushed, bpm, humanised});
        for (double bpm : {170.0, 174.0})
            cases.push_back({Groove::TwoStep, bpm, humanised});
        for (double bpm : {85.0, 87.0, 90.0, 96.0, 98.0, 100.0, 104.0, 108.0})
            cases.push_back({Groove::HipHopLate, bpm, humanised});
        for (double bpm : {90.0, 100.0, 126.0, 150.0, 186.0})
            cases.push_back({Groove::Rock, bpm, humanised});
        for (double bpm : {120.0, 128.0})
            cases.push_back({Groove::FourOnTheFloor, bpm, humanised});
        for (double bpm : {85.0, 92.0, 96.0, 100.0, 105.0, 110.0})
            cases.push_back({Groove::Dembow, bpm, humanised});
        for (double bpm : {87.0, 105.0, 108.0, 110.0})
            cases.push_back({Groove::TresilloClap, bpm, humanised});
        for (double bpm : {84.0, 87.0, 91.0, 95.0})
            cases.push_back({Groove::OffBeatHats, bpm, humanised});
    }
    return cases;
}

class Grooves : public ::testing::TestWithParam<Case>
{
protected:
    // The cases this run selects are played and analysed together, a few at a
    // time, before the first of them is checked.
    static void SetUpTestSuite();
    // How many rows each kit places right, in all and by groove.
    static void TearDownTestSuite();

    struct Result
    {
        Placement placement;
        int beats = 0;
        /** Why the groove could not be played, if it could not. */
        std::string error;
    };
    static std::map<std::string, Result> s_results;
    static std::vector<Case> s_selected;
};

std::map<std::string, Grooves::Result> Grooves::s_results;
std::vector<Case> Grooves::s_selected;

std::vector<Case> allKitsCases()
{
    return known_misses::everyKit(grooveCases());
}

// The pairs placed wrong today, with what they read when listed.
const std::vector<known_misses::Entry> knownMisplacements = {
    {"SquareSynth", "Pushed90", "-0.5 beats out"},
    {"SquareSynth", "Pushed100", "-0.5 beats out"},
    {"SquareSynth", "Pushed110", "-0.5 beats out"},
    {"SquareSynth", "Pushed122", "-0.5 beats out"},
    {"SquareSynth", "HipHopLate87", "reads 174.0 (double)"},
    {"SquareSynth", "HipHopLate90", "reads 180.0 (double)"},
    {"SquareSynth", "Dembow85", "bars misnumbered"},
    {"SquareSynth", "Pushed90Played", "-0.5 beats out"},
    {"SquareSynth", "Pushed95Played", "-0.5 beats out"},
    {"SquareSynth", "Pushed97Played", "-0.5 beats out"},
    {"SquareSynth", "Pushed100Played", "-0.5 beats out"},
    {"SquareSynth", "Pushed110Played", "-0.5 beats out"},
    {"SquareSynth", "Pushed122Played", "-0.5 beats out"},
    {"SquareSynth", "HipHopLate85Played", "reads 170.0 (double)"},
    {"SquareSynth", "HipHopLate87Played", "reads 174.0 (double)"},
    {"SquareSynth", "HipHopLate90Played", "reads 180.0 (double)"},
};

bool rightTempo(const Case& c, const Placement& placement)
{
    return std::abs(placement.bpm - c.bpm) <= 0.1;
}

/** Whether the markers lie on the groove's beats and the bars start on one. */
bool placedRight(const Case& c, const Placement& placement, int beats)
{
    return rightTempo(c, placement) && placement.markers == beats && placement.worstMs <= (c.humanised ? 15.0 : 10.0)
        && placement.barsAmiss == 0 && std::abs(placement.firstBeatOut) <= (c.humanised ? 0.015 : 0.010) * rate;
}

/** The first thing wrong with a placement, in a few words. */
std::string whatIsWrong(const Case& c, const Placement& placement, int beats)
{
    std::ostringstream out;
    if (!rightTempo(c, placement))
        out << "reads " << std::fixed << std::setprecision(1) << placement.bpm << " ("
            << analysis_test::tempoRelation(placement.bpm, c.bpm) << ")";
    else if (std::abs(placement.beatsOut) > 0.25)
        out << std::lround(placement.beatsOut * 4.0) / 4.0 << " beats out";
    else if (placement.markers != beats)
        out << placement.markers << " of " << beats << " markers";
    else if (placement.barsAmiss != 0)
        out << "bars misnumbered";
    else
        out << "worst " << std::lround(placement.worstMs) << " ms, first beat "
            << std::lround(placement.firstBeatOut * 1000.0 / rate) << " ms out";
    return out.str();
}

void Grooves::SetUpTestSuite()
{
    LogCapture log;
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    std::set<std::string> toRun;
    for (int i = 0; suite != nullptr && i < suite->total_test_count(); ++i)
        if (suite->GetTestInfo(i)->should_run())
            toRun.insert(suite->GetTestInfo(i)->name());
    std::vector<Case> selected;
    for (const Case& c : allKitsCases())
        if (toRun.count("MarkersLieOnTheBeatsAndBarsStartOnOne/" + caseName(c)) != 0)
            selected.push_back(c);
    std::vector<Result> results(selected.size());
    std::atomic<size_t> next {0};
    const auto work = [&] {
        for (size_t i = next++; i < selected.size(); i = next++) {
            const Case& c = selected[i];
            try {
                const Groovy groove = play(c.groove, c.bpm, 40.0, c.humanised, leadInSeconds, c.kit);
                results[i].placement = analyse(groove);
                results[i].beats = groove.beats;
            } catch (const std::exception& e) {
                results[i].error = e.what();
            }
        }
    };
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    for (size_t i = 0; i < selected.size(); ++i)
        s_results[caseName(selected[i])] = results[i];
    s_selected = selected;
}

void Grooves::TearDownTestSuite()
{
    struct Count
    {
        int right = 0;
        int rows = 0;
        int tempo = 0; // of those wrong, read at another tempo
    };
    std::map<std::string, Count> byKit;
    std::map<std::string, std::map<std::string, Count>> byGroove;
    for (const Case& c : s_selected) {
        const Result& result = s_results[caseName(c)];
        const bool right = result.error.empty() && placedRight(c, result.placement, result.beats);
        for (Count* count :
             {&byKit[drum_kit::kindName(c.kit)], &byGroove[grooveName(c.groove)][drum_kit::kindName(c.kit)]}) {
            ++count->rows;
            if (right)
                ++count->right;
            else if (!rightTempo(c, result.placement))
                ++count->tempo;
        }
    }
    std::ostringstream out;
    out << "Markers on the beats and bars from one, by kit (rows right / rows; of the wrong ones, those read at "
           "another tempo):\n";
    for (const auto& [kit, count] : byKit)
        out << "  " << kit << ": " << count.right << " / " << count.rows << ", at another tempo " << count.tempo
            << "\n";
    out << "by groove:\n";
    for (const auto& [groove, kits] : byGroove) {
        out << "  " << groove << ":";
        for (const auto& [kit, count] : kits)
            out << " " << kit << " " << count.right << "/" << count.rows;
        out << "\n";
    }
    std::fputs(out.str().c_str(), stdout);
    s_results.clear();
    s_selected.clear();
}

TEST_P(Grooves, MarkersLieOnTheBeatsAndBarsStartOnOne)
{
    const Case c = GetParam();
    const auto found = s_results.find(caseName(c));
    ASSERT_NE(found, s_results.end());
    const Result& result = found->second;
    ASSERT_EQ(result.error, "");
    const Placement& placement = result.placement;
    const bool right = placedRight(c, placement, result.beats);
    if (known_misses::heldAsListed(knownMisplacements, c.kit, rowName(c), right,
                                   right ? "" : whatIsWrong(c, placement, result.beats)))
        return;
    SCOPED_TRACE(placement.describe());
    SCOPED_TRACE(known_misses::lineToList(c.kit, rowName(c), whatIsWrong(c, placement, result.beats)));
    ASSERT_NEAR(placement.bpm, c.bpm, 0.1) << "the phase is checked at the right tempo only";
    EXPECT_EQ(placement.markers, result.beats);
    EXPECT_LE(placement.worstMs, c.humanised ? 15.0 : 10.0);
    EXPECT_EQ(placement.barsAmiss, 0);
    EXPECT_LE(std::abs(placement.firstBeatOut), (c.humanised ? 0.015 : 0.010) * rate);
}

INSTANTIATE_TEST_SUITE_P(Generated, Grooves, ::testing::ValuesIn(allKitsCases()),
                         [](const auto& info) { return caseName(info.param); });

TEST(LouderOffBeatHats, MarkersLieOnTheBeatsAndBarsStartOnOne)
{
    // Open hats on the "and"s as loud as the clap in the middle band fill the
    // places between the beats there: the clap still marks the beat (not the
    // hats half a beat off it) and its pair of beats.
    LogCapture log;
    const Case cases[] = {
        {Groove::OffBeatHatsLoud, 96.0, false, Kind::TightSynth},
        {Groove::OffBeatHatsLoud, 104.0, false, Kind::TightSynth},
        {Groove::OffBeatHatsLoud, 112.0, false, Kind::TightSynth},
        {Groove::OffBeatHatsLoud, 104.0, true, Kind::TightSynth},
        {Groove::OffBeatHatsLoud, 84.0, false, Kind::DeepSynth},
        {Groove::OffBeatHatsLoud, 100.0, false, Kind::Recorded808},
        {Groove::OffBeatHatsLoud, 100.0, false, Kind::Project},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(caseName(c));
        const Groovy groove = play(c.groove, c.bpm, 40.0, c.humanised, leadInSeconds, c.kit);
        const Placement placement = analyse(groove);
        SCOPED_TRACE(placement.describe());
        EXPECT_TRUE(placedRight(c, placement, groove.beats)) << whatIsWrong(c, placement, groove.beats);
    }
}

TEST(GroovesFromTheFirstSample, KeepTheirFirstBeatAndBarAtSampleZero)
{
    // Onsets are found at the start of their 5 ms chunk, so the fitted beat of
    // a groove that starts at once may come out a little before sample 0; the
    // grid still has its first marker, a bar start, on the first sample.
    LogCapture log;
    const Case cases[] = {
        {Groove::FourOnTheFloor, 128.0, false}, {Groove::FourOnTheFloor, 120.0, false}, {Groove::Rock, 126.0, false},
        {Groove::Pushed, 122.0, false},         {Groove::TwoStep, 174.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rowName(c));
        const Groovy groove = play(c.groove, c.bpm, 40.0, c.humanised, 0.0);
        const Placement placement = analyse(groove);
        SCOPED_TRACE(placement.describe());
        ASSERT_NEAR(placement.bpm, c.bpm, 0.1);
        EXPECT_EQ(placement.markers, groove.beats);
        EXPECT_LE(placement.worstMs, 10.0);
        EXPECT_EQ(placement.barsAmiss, 0);
        EXPECT_LE(std::abs(placement.firstBeatOut), 0.010 * rate);
    }
}

/** The drums under a chord loop. */
enum class Drums
{
    // Kicks on 1 and 3, the snare on 2 and 4: the drums alone cannot tell 1 from 3.
    EvenKicks,
    // A kick on every beat, no snare: nor any beat from another.
    FourOnTheFloor,
    // A kick on 1, the snare on 3 alone: a backbeat on the wrong pair of beats.
    HalfTime,
};

/** The drums with hi-hats on the eighths; over them a loop of four chords (C,
    A minor, F, G), each held for barsAChord bars, changing on the drums' beat
    changeOn and coming in early beats before it (an anticipation). The bars
    start where the chords change. */
Groovy chordsOverDrums(double bpm, double seconds, Drums drums, int changeOn, int barsAChord, double early = 0.0)
{
    Groovy out;
    out.track = drum_kit::silence(seconds, rate);
    out.beatLength = 60.0 / bpm * rate;
    const double drumsFrom = leadInSeconds * rate;
    out.firstBeat = drumsFrom + changeOn * out.beatLength;
    Kit kit(out.track);
    const double chords[4][3] = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    const double end = double(out.track.length());
    const int bars = int((end - out.firstBeat - rate) / (4.0 * out.beatLength));
    out.beats = 4 * bars;
    for (int b = 0; b < bars + 1; ++b) {
        for (int beat = 0; beat < 4; ++beat) {
            const double at = drumsFrom + (4.0 * b + beat) * out.beatLength;
            if (at + out.beatLength > end - rate)
                break;
            switch (drums) {
            case Drums::EvenKicks: (beat % 2 == 0 ? kit.kick(at) : kit.snare(at)); break;
            case Drums::FourOnTheFloor: kit.kick(at); break;
            case Drums::HalfTime:
                if (beat == 0)
                    kit.kick(at);
                else if (beat == 2)
                    kit.snare(at);
                break;
            }
            kit.hat(at);
            kit.hat(at + 0.5 * out.beatLength);
        }
    }
    for (int b = 0; b < bars; b += barsAChord) {
        const double from = std::max(drumsFrom, out.firstBeat + (4.0 * b - early) * out.beatLength);
        const double to =
            out.firstBeat + 4.0 * std::min(b + barsAChord, bars) * out.beatLength - early * out.beatLength;
        for (double frequency : chords[(b / barsAChord) % 4])
            kit.note(from, (to - from) / rate, frequency);
    }
    return out;
}

TEST(ChordsOverDrums, BarsStartWhereTheChordsChange)
{
    LogCapture log;
    struct Progression
    {
        Drums drums;
        int changeOn;
        int barsAChord;
        double early;
        double bpm;
    };
    // The drums' beat the chords change on moved, other tempi, chords coming in
    // half or a quarter of a beat early, and a half-time snare on 3 alone.
    const Progression progressions[] = {
        {Drums::EvenKicks, 0, 1, 0.0, 100.0},      {Drums::EvenKicks, 0, 1, 0.0, 110.0},
        {Drums::EvenKicks, 2, 1, 0.0, 100.0},      {Drums::EvenKicks, 2, 1, 0.0, 110.0},
        {Drums::EvenKicks, 2, 2, 0.0, 100.0},      {Drums::EvenKicks, 2, 2, 0.0, 110.0},
        {Drums::EvenKicks, 0, 2, 0.0, 128.0},      {Drums::EvenKicks, 2, 1, 0.0, 174.0},
        {Drums::EvenKicks, 0, 1, 0.5, 110.0},      {Drums::EvenKicks, 2, 1, 0.5, 140.0},
        {Drums::FourOnTheFloor, 0, 1, 0.0, 124.0}, {Drums::FourOnTheFloor, 1, 1, 0.0, 124.0},
        {Drums::FourOnTheFloor, 3, 2, 0.0, 140.0}, {Drums::FourOnTheFloor, 0, 1, 0.5, 124.0},
        {Drums::FourOnTheFloor, 2, 1, 0.5, 140.0}, {Drums::FourOnTheFloor, 1, 2, 0.5, 128.0},
        {Drums::FourOnTheFloor, 0, 1, 0.5, 96.0},  {Drums::FourOnTheFloor, 0, 1, 0.25, 96.0},
        {Drums::HalfTime, 0, 1, 0.0, 100.0},       {Drums::HalfTime, 0, 1, 0.0, 110.0},
        {Drums::HalfTime, 0, 1, 0.0, 120.0},       {Drums::HalfTime, 0, 2, 0.0, 128.0},
        {Drums::HalfTime, 0, 1, 0.0, 150.0},
    };
    for (const Progression& p : progressions) {
        SCOPED_TRACE(testing::Message() << p.bpm << " BPM, "
                                        << (p.drums == Drums::EvenKicks      ? "even kicks"
                                                : p.drums == Drums::HalfTime ? "half time"
                                                                             : "four on the floor")
                                        << ", a chord every " << p.barsAChord << " bars, changing on the drums' beat "
                                        << p.changeOn + 1 << ", " << p.early << " beats early");
        const Groovy groove = chordsOverDrums(p.bpm, 40.0, p.drums, p.changeOn, p.barsAChord, p.early);
        const Placement placement = analyse(groove);
        SCOPED_TRACE(placement.describe());
        ASSERT_NEAR(placement.bpm, p.bpm, 0.1);
        EXPECT_EQ(placement.markers, groove.beats);
        EXPECT_LE(placement.worstMs, 10.0);
        EXPECT_EQ(placement.barsAmiss, 0);
    }
}

/** A rock groove whose hi-hats change where in the beat they play their second
    eighth at each section: swung (on the last triplet) for sectionBeats beats,
    then straight, and so on. */
Groovy swingInSections(double bpm, double seconds, int sectionBeats, bool swungFirst)
{
    Groovy out;
    out.track = drum_kit::silence(seconds, rate);
    out.firstBeat = leadInSeconds * rate;
    out.beatLength = 60.0 / bpm * rate;
    Kit kit(out.track);
    const double end = double(out.track.length());
    const int bars = int((end - out.firstBeat - rate) / (4.0 * out.beatLength));
    out.beats = 4 * bars;
    for (int k = 0; k < out.beats; ++k) {
        const double at = out.firstBeat + k * out.beatLength;
        const bool swung = ((k / sectionBeats) % 2 == 0) == swungFirst;
        (k % 2 == 0 ? kit.kick(at) : kit.snare(at));
        kit.hat(at);
        kit.openHat(at + (swung ? 2.0 / 3.0 : 0.5) * out.beatLength);
    }
    return out;
}

TEST(SwingInSections, TheGridHoldsTheBeatsAcrossTheSections)
{
    // Where in the beat the onsets gather moves with the swing at each section
    // start, eight bars in: the beat length comes from how the onsets of the
    // whole track line up, not from how that place moves from window to window.
    LogCapture log;
    for (const double bpm : {104.0, 128.0, 145.0}) {
        for (const bool swungFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << bpm << " BPM, " << (swungFirst ? "swung" : "straight") << " first");
            const Groovy groove = swingInSections(bpm, 30.0, 32, swungFirst);
            const Placement placement = analyse(groove);
            SCOPED_TRACE(placement.describe());
            EXPECT_NEAR(placement.bpm, bpm, 0.1);
            EXPECT_EQ(placement.markers, groove.beats);
            EXPECT_LE(placement.worstMs, 10.0);
        }
    }
}

class SixMinutes : public ::testing::TestWithParam<Case>
{
protected:
    LogCapture log;
};

TEST_P(SixMinutes, TheGridHoldsToTheLastBeat)
{
    const Case c = GetParam();
    const Groovy groove = play(c.groove, c.bpm, 360.0, c.humanised);
    const Placement placement = analyse(groove);
    SCOPED_TRACE(placement.describe());
    EXPECT_NEAR(placement.bpm, c.bpm, 0.01);
    EXPECT_EQ(placement.markers, groove.beats);
    EXPECT_LE(placement.lastMs, 10.0);
    EXPECT_LE(placement.worstMs, c.humanised ? 15.0 : 10.0);
    EXPECT_EQ(placement.barsAmiss, 0);
}

// Rock and drum and bass: grooves whose kicks do not mark every beat.
const Case sixMinuteCases[] = {
    {Groove::Rock, 127.3, false},
    {Groove::Rock, 139.97, false},
    {Groove::TwoStep, 127.3, true},
    {Groove::TwoStep, 139.97, true},
};

INSTANTIATE_TEST_SUITE_P(Generated, SixMinutes, ::testing::ValuesIn(sixMinuteCases), [](const auto& info) {
    return std::string(grooveName(info.param.groove)) + "At" + std::to_string(std::lround(info.param.bpm * 100))
        + (info.param.humanised ? "Played" : "");
});

} // namespace BeatGridGroovesTest_cpp
