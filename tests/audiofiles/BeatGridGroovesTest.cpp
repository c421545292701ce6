// The beat grid on generated grooves whose beats and bars are known, through
// the markers the deck draws and snaps to (fillBeatTable): they lie on the
// beats, not half a beat off, when the kicks fall off the beat and the snare
// on 2 and 4 says where the beat is or hats louder than it fill the "and"s,
// and not a sixteenth early when the kicks mark every beat under a snare a
// sixteenth before 2 and 4 (a dembow, a tresillo); the bars start on beat
// one; whatever drum kit plays the groove, with or without a crash on each
// bar's one; also where a burst of damaged samples sits in the groove; the
// same grid wherever the track starts and over a whole track; and on a
// six-minute groove the grid still lies on the last beats.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/audiofiles/support/BeatGridGroovesMisses.h"
#include "tests/audiofiles/support/DrumKit.h"
#include "tests/audiofiles/support/GridPlacement.h"
#include "tests/audiofiles/support/GrooveLibrary.h"
#include "tests/audiofiles/support/Invariance.h"
#include "tests/audiofiles/support/KnownMisses.h"
#include "tests/audiofiles/support/WholeTrackAnalysis.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace BeatGridGroovesTest_cpp {

using drum_kit::Kind;
using drum_kit::Kit;
using groove_library::Groove;
using groove_library::Played;
using groove_library::Timing;
using SyntheticTracks::Track;

constexpr int rate = 44100;
// The groove starts after a short silence, so the grid's phase is not given by the track's start.
constexpr double leadInSeconds = 0.37;
constexpr double trackSeconds = 40.0;
// Each groove is also read from four starts half a beat apart, cut from the same track
// (the first where its first beat sounds): thirty seconds each, as long as the real cuts.
constexpr int starts = 4;
constexpr double cutSeconds = 30.0;
// And repeated to the length of a whole track, with one kit for each row (the kits take
// turns): every kit's would cost as much again as the rest of the table.
constexpr double wholeSeconds = 180.0;

/** Samples no sound has: a burst of them inside the groove must leave the grid where it is. */
enum class Damage
{
    None,
    /** Values from 64 up to 3e38 (evenly spread in decibels), positive or negative at random. */
    Huge,
    NotANumber,
    /** Positive or negative infinity at random. */
    Infinite,
};

const char* damageName(Damage damage)
{
    switch (damage) {
    case Damage::None: return "";
    case Damage::Huge: return "HugeBurst";
    case Damage::NotANumber: return "NaNBurst";
    case Damage::Infinite: return "InfBurst";
    }
    return "";
}

/** 45 ms of the damage at 20.3 s into the track, on both channels. */
void damage(Track& track, Damage kind)
{
    if (kind == Damage::None)
        return;
    const int from = int(20.3 * rate);
    const int count = int(0.045 * rate);
    SyntheticTracks::Noise noise(4500u);
    for (int n = 0; n < count && from + n < track.length(); ++n) {
        const double sign = noise.next() < 0.0f ? -1.0 : 1.0;
        const double share = 0.5 * (noise.next() + 1.0);
        float value = 0.0f;
        switch (kind) {
        case Damage::None: break;
        case Damage::Huge: value = float(sign * 64.0 * std::pow(3e38 / 64.0, share)); break;
        case Damage::NotANumber: value = std::numeric_limits<float>::quiet_NaN(); break;
        case Damage::Infinite: value = float(sign) * std::numeric_limits<float>::infinity(); break;
        }
        track.left[size_t(from + n)] = value;
        track.right[size_t(from + n)] = value;
    }
}

struct Case
{
    const Groove* groove;
    double bpm;
    Timing timing = Timing::Exact;
    /** With the crash (hip-hop: the long bass note) on each bar's one. */
    bool marked = true;
    Damage damage = Damage::None;
    Kind kit = Kind::Project;
    /** Also played as a whole track. */
    bool whole = false;
};

/** The beats a groove repeats itself after, where only its marks tell bar one. */
int period(const Case& c)
{
    return c.marked ? 4 : c.groove->period;
}

/** The groove, its tempo and timing: the row of the table, whatever the kit. */
std::string rowName(const Case& c)
{
    return std::string(c.groove->name) + groove_library::bpmName(c.bpm) + groove_library::timingName(c.timing)
        + damageName(c.damage) + (c.marked ? "" : "NoCrash");
}

std::string caseName(const Case& c)
{
    return std::string(drum_kit::kindName(c.kit)) + "_" + rowName(c);
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << caseName(c);
}

Played play(const Case& c, double seconds, double leadIn = leadInSeconds)
{
    Played played = groove_library::play(*c.groove, c.bpm, seconds, c.timing, c.marked, leadIn, c.kit);
    damage(played.track, c.damage);
    return played;
}

using grid_placement::Placement;

Placement analyse(const Played& groove, int period = 4)
{
    const zem::refptr<BeatDetector> detector = analysis_test::analyseWholeTrack(groove.track, 60, 250);
    return grid_placement::place(*detector, groove.beatPositions(), rate, period);
}

std::vector<Case> grooveCases()
{
    namespace gl = groove_library;
    std::vector<Case> cases;
    const auto rows = [&cases](const Groove& groove, Timing timing, std::initializer_list<double> tempi,
                               Damage damage = Damage::None) {
        for (double bpm : tempi)
            for (bool marked : {true, false})
                cases.push_back({&groove, bpm, timing, marked, damage});
    };
    for (Timing timing : {Timing::Exact, Timing::Played}) {
        rows(gl::pushed(), timing, {90.0, 95.0, 97.0, 100.0, 110.0, 122.0, 130.0});
        rows(gl::twoStep(), timing, {170.0, 174.0});
        rows(gl::hipHopLate(), timing, {85.0, 87.0, 90.0, 96.0, 98.0, 100.0, 104.0, 108.0});
        rows(gl::rock(), timing, {90.0, 100.0, 126.0, 150.0, 186.0});
        rows(gl::fourOnTheFloor(), timing, {120.0, 128.0});
        rows(gl::dembow(), timing, {85.0, 92.0, 96.0, 100.0, 105.0, 110.0});
        rows(gl::tresilloClap(), timing, {87.0, 105.0, 108.0, 110.0});
        rows(gl::offBeatHats(), timing, {84.0, 87.0, 91.0, 95.0});
    }
    // Humanised: a drummer's timing and velocities.
    const Timing humanised = Timing::Humanised;
    rows(gl::dembow(), humanised, {90.0, 95.0, 100.0, 105.0, 110.0});
    rows(gl::moombahton(), humanised, {90.0, 95.0, 100.0, 105.0, 110.0});
    rows(gl::tresilloHats(), humanised, {90.0, 95.0, 100.0, 105.0, 110.0});
    rows(gl::kickOneAndThree(), humanised, {96.0, 104.0, 112.0, 120.0, 128.0, 140.0});
    rows(gl::fourOnTheFloorBackbeat(), humanised,
         {118.0, 120.0, 122.0, 124.0, 126.0, 128.0, 130.0, 132.0, 134.0, 136.0, 138.0, 140.0});
    rows(gl::metalRuns(), humanised, {112.0, 120.0, 128.0});
    rows(gl::popNoSnare(), humanised, {116.0, 120.0, 124.0});
    for (const gl::Row& row : gl::countedRows())
        rows(*row.groove, humanised, {row.bpm});
    for (Damage kind : {Damage::Huge, Damage::NotANumber, Damage::Infinite})
        rows(gl::rock(), humanised, {126.0}, kind);
    return cases;
}

/** What the analysis read for one case. */
struct Result
{
    Placement placement;
    int beats = 0;
    /** Whether every start and the whole track agree with the track read from its
        start, and where the first that does not differs. */
    invariance::Verdict sameEverywhere;
    /** Why the groove could not be played, if it could not. */
    std::string error;
};

class Grooves : public ::testing::TestWithParam<Case>
{
protected:
    // The cases this run selects are played and analysed together, a few at a
    // time, before the first of them is checked.
    static void SetUpTestSuite();
    // How many rows each kit places right, in all and by groove.
    static void TearDownTestSuite();

    static std::map<std::string, Result> s_results;
    static std::vector<Case> s_selected;
};

std::map<std::string, Result> Grooves::s_results;
std::vector<Case> Grooves::s_selected;

std::vector<Case> allKitsCases()
{
    const std::vector<Case> rows = grooveCases();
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

const std::vector<known_misses::Entry>& knownMisplacements = known_misses::beat_grid_grooves::misplacements;
const std::vector<known_misses::Entry>& knownDisagreements = known_misses::beat_grid_grooves::disagreements;

bool rightTempo(const Case& c, const Placement& placement)
{
    return std::abs(placement.bpm - c.bpm) <= 0.1;
}

bool exact(const Case& c)
{
    return c.timing == Timing::Exact;
}

/** Whether the markers lie on the groove's beats and the bars start on one. */
bool placedRight(const Case& c, const Placement& placement, int beats)
{
    return rightTempo(c, placement) && placement.markers == beats && placement.worstMs <= (exact(c) ? 10.0 : 15.0)
        && placement.barsAmiss == 0 && std::abs(placement.firstBeatOut) <= (exact(c) ? 0.010 : 0.015) * rate;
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

/** Plays the case, reads it from its start, from the other starts and as a whole track. */
Result readEverywhere(const Case& c)
{
    Result result;
    const Played groove = play(c, trackSeconds);
    const std::vector<double> beats = groove.beatPositions();
    {
        const zem::refptr<BeatDetector> detector = analysis_test::analyseWholeTrack(groove.track, 60, 250);
        result.placement = grid_placement::place(*detector, beats, rate, period(c));
        result.beats = groove.beats;
        const invariance::Reading main = invariance::read(*detector, beats, 0.0, double(groove.track.length()), rate);
        const auto agrees = [&](const invariance::Reading& other, const std::string& where) {
            const invariance::Verdict verdict = invariance::compare(main, other, c.bpm, period(c));
            if (!verdict.agrees && result.sameEverywhere.agrees)
                result.sameEverywhere = {false, where + ": " + verdict.what};
        };
        for (int k = 0; k < starts && result.sameEverywhere.agrees; ++k) {
            const int from = int(std::lround(groove.firstBeat + 0.5 * k * groove.beatLength));
            const int count = int(cutSeconds * rate);
            const zem::refptr<BeatDetector> cut = analysis_test::analyseCut(groove.track, from, count, 60, 250);
            agrees(invariance::read(*cut, beats, from, count, rate), "from beat " + groove_library::bpmName(0.5 * k));
        }
        if (c.whole && result.sameEverywhere.agrees) {
            thread_local invariance::Repeated whole;
            invariance::repeatBars(groove.track, beats, wholeSeconds, whole);
            const zem::refptr<BeatDetector> all = analysis_test::analyseWholeTrack(whole.track, 60, 250);
            agrees(invariance::read(*all, whole.beats, 0.0, double(whole.track.length()), rate), "whole track");
        }
    }
    return result;
}

void Grooves::SetUpTestSuite()
{
    LogCapture log;
    const std::set<std::string> toRun = analysis_test::testsToRun();
    analysis_test::keepFreedMemory();
    std::vector<Case> selected;
    for (const Case& c : allKitsCases())
        if (toRun.count("MarkersLieOnTheBeatsAndBarsStartOnOneFromEveryStart/" + caseName(c)) != 0)
            selected.push_back(c);
    std::vector<Result> results(selected.size());
    analysis_test::inParallel(selected.size(), [&](size_t i) {
        try {
            results[i] = readEverywhere(selected[i]);
        } catch (const std::exception& e) {
            results[i].error = e.what();
        }
    });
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
        int same = 0;  // read alike from every start
    };
    std::map<std::string, Count> byKit;
    std::map<std::string, std::map<std::string, Count>> byGroove;
    for (const Case& c : s_selected) {
        const Result& result = s_results[caseName(c)];
        const bool right = result.error.empty() && placedRight(c, result.placement, result.beats);
        for (Count* count : {&byKit[drum_kit::kindName(c.kit)], &byGroove[c.groove->name][drum_kit::kindName(c.kit)]}) {
            ++count->rows;
            if (right)
                ++count->right;
            else if (!rightTempo(c, result.placement))
                ++count->tempo;
            if (result.error.empty() && result.sameEverywhere.agrees)
                ++count->same;
        }
    }
    std::ostringstream out;
    out << "Markers on the beats and bars from one, by kit (rows right / rows; of the wrong ones, those read at "
           "another tempo; rows read alike from every start):\n";
    for (const auto& [kit, count] : byKit)
        out << "  " << kit << ": " << count.right << " / " << count.rows << ", at another tempo " << count.tempo
            << ", alike " << count.same << "\n";
    out << "by groove (right/rows, alike):\n";
    for (const auto& [groove, kits] : byGroove) {
        out << "  " << groove << ":";
        for (const auto& [kit, count] : kits)
            out << " " << kit << " " << count.right << "/" << count.rows << " " << count.same;
        out << "\n";
    }
    std::fputs(out.str().c_str(), stdout);
    s_results.clear();
    s_selected.clear();
}

void expectPlacedRight(const Case& c, const Result& result)
{
    const Placement& placement = result.placement;
    const bool right = placedRight(c, placement, result.beats);
    if (known_misses::heldAsListed(knownMisplacements, c.kit, rowName(c), right,
                                   right ? "" : whatIsWrong(c, placement, result.beats)))
        return;
    SCOPED_TRACE(placement.describe());
    SCOPED_TRACE(known_misses::lineToList(c.kit, rowName(c), whatIsWrong(c, placement, result.beats)));
    ASSERT_NEAR(placement.bpm, c.bpm, 0.1) << "the phase is checked at the right tempo only";
    EXPECT_EQ(placement.markers, result.beats);
    EXPECT_LE(placement.worstMs, exact(c) ? 10.0 : 15.0);
    EXPECT_EQ(placement.barsAmiss, 0);
    EXPECT_LE(std::abs(placement.firstBeatOut), (exact(c) ? 0.010 : 0.015) * rate);
}

void expectSameEverywhere(const Case& c, const Result& result)
{
    const invariance::Verdict& verdict = result.sameEverywhere;
    if (known_misses::heldAsListed(knownDisagreements, c.kit, rowName(c), verdict.agrees, verdict.what))
        return;
    EXPECT_TRUE(verdict.agrees) << verdict.what << "\n" << known_misses::lineToList(c.kit, rowName(c), verdict.what);
}

TEST_P(Grooves, MarkersLieOnTheBeatsAndBarsStartOnOneFromEveryStart)
{
    const Case c = GetParam();
    const auto found = s_results.find(caseName(c));
    ASSERT_NE(found, s_results.end());
    const Result& result = found->second;
    ASSERT_EQ(result.error, "");
    expectPlacedRight(c, result);
    expectSameEverywhere(c, result);
}

INSTANTIATE_TEST_SUITE_P(Generated, Grooves, ::testing::ValuesIn(allKitsCases()),
                         [](const auto& info) { return caseName(info.param); });

TEST(GroovesKnownMisses, NameRowsTheTablePlays)
{
    std::set<std::string> played;
    for (const Case& c : allKitsCases())
        played.insert(std::string(drum_kit::kindName(c.kit)) + " " + rowName(c));
    for (const auto* list : {&knownMisplacements, &knownDisagreements})
        EXPECT_EQ(known_misses::strayEntries(*list, played), std::vector<std::string>());
}

TEST(LouderOffBeatHats, MarkersLieOnTheBeatsAndBarsStartOnOne)
{
    // Open hats on the "and"s as loud as the clap in the middle band fill the
    // places between the beats there: the clap still marks the beat (not the
    // hats half a beat off it) and its pair of beats.
    LogCapture log;
    const Groove* loud = &groove_library::offBeatHatsLoud();
    const Case cases[] = {
        {loud, 96.0, Timing::Exact, true, Damage::None, Kind::TightSynth},
        {loud, 104.0, Timing::Exact, true, Damage::None, Kind::TightSynth},
        {loud, 112.0, Timing::Exact, true, Damage::None, Kind::TightSynth},
        {loud, 104.0, Timing::Played, true, Damage::None, Kind::TightSynth},
        {loud, 84.0, Timing::Exact, true, Damage::None, Kind::DeepSynth},
        {loud, 100.0, Timing::Exact, true, Damage::None, Kind::Recorded808},
        {loud, 100.0, Timing::Exact, true, Damage::None, Kind::Project},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(caseName(c));
        const Played groove = play(c, trackSeconds);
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
    namespace gl = groove_library;
    const Case cases[] = {
        {&gl::fourOnTheFloor(), 128.0}, {&gl::fourOnTheFloor(), 120.0}, {&gl::rock(), 126.0},
        {&gl::pushed(), 122.0},         {&gl::twoStep(), 174.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rowName(c));
        const Played groove = play(c, trackSeconds, 0.0);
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
    // A kick on every eighth: the drums cannot tell the beat from its "and".
    EvenEighths,
};

/** The drums with hi-hats on the eighths; over them a loop of four chords (C,
    A minor, F, G), each held for barsAChord bars, changing on the drums' beat
    changeOn and coming in early beats before it (an anticipation). The bars
    start where the chords change. */
Played chordsOverDrums(double bpm, double seconds, Drums drums, int changeOn, int barsAChord, double early = 0.0)
{
    Played out;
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
            case Drums::EvenEighths:
                kit.kick(at);
                kit.kick(at + 0.5 * out.beatLength);
                break;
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
        {Drums::HalfTime, 0, 1, 0.0, 150.0},       {Drums::EvenEighths, 0, 1, 0.0, 80.0},
        {Drums::EvenEighths, 0, 1, 0.0, 90.0},     {Drums::EvenEighths, 0, 2, 0.0, 100.0},
    };
    for (const Progression& p : progressions) {
        SCOPED_TRACE(testing::Message() << p.bpm << " BPM, "
                                        << (p.drums == Drums::EvenKicks         ? "even kicks"
                                                : p.drums == Drums::HalfTime    ? "half time"
                                                : p.drums == Drums::EvenEighths ? "kicks on the eighths"
                                                                                : "four on the floor")
                                        << ", a chord every " << p.barsAChord << " bars, changing on the drums' beat "
                                        << p.changeOn + 1 << ", " << p.early << " beats early");
        const Played groove = chordsOverDrums(p.bpm, 40.0, p.drums, p.changeOn, p.barsAChord, p.early);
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
Played swingInSections(double bpm, double seconds, int sectionBeats, bool swungFirst)
{
    Played out;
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
            const Played groove = swingInSections(bpm, 30.0, 32, swungFirst);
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
    const Played groove = play(c, 360.0);
    const Placement placement = analyse(groove);
    SCOPED_TRACE(placement.describe());
    EXPECT_NEAR(placement.bpm, c.bpm, 0.01);
    EXPECT_EQ(placement.markers, groove.beats);
    EXPECT_LE(placement.lastMs, 10.0);
    EXPECT_LE(placement.worstMs, exact(c) ? 10.0 : 15.0);
    EXPECT_EQ(placement.barsAmiss, 0);
}

// Rock and drum and bass: grooves whose kicks do not mark every beat.
const Case sixMinuteCases[] = {
    {&groove_library::rock(), 127.3, Timing::Exact},
    {&groove_library::rock(), 139.97, Timing::Exact},
    {&groove_library::twoStep(), 127.3, Timing::Played},
    {&groove_library::twoStep(), 139.97, Timing::Played},
};

INSTANTIATE_TEST_SUITE_P(Generated, SixMinutes, ::testing::ValuesIn(sixMinuteCases), [](const auto& info) {
    return std::string(info.param.groove->name) + "At" + std::to_string(std::lround(info.param.bpm * 100))
        + groove_library::timingName(info.param.timing);
});

} // namespace BeatGridGroovesTest_cpp
