// The beat grid on grooves played by people, whose tempo moves: wandering around
// the tempo, drifting over the track, stepping up halfway by 3 to 25 % or moving
// from one tempo to another over eight bars (a DJ's transition edit). The markers
// the deck draws and snaps to (fillBeatTable) follow the beats all through the
// track, the bars start on beat one, the tempo read lies within the tempi played,
// and the grid is the same wherever the track starts; with every drum kit, with and
// without a crash on each bar's one. And the real cuts of the development and check
// sets played live: each bar stretched by its own few percent, or the whole cut
// drifting, their declared beats moved with the music.
#include "audiofiles/analysis/BeatDetector.h"
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/audiofiles/support/BeatGridLiveTempoMisses.h"
#include "tests/audiofiles/support/DeclaredBeats.h"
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
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace BeatGridLiveTempoTest_cpp {

class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

using drum_kit::Kind;
using drum_kit::Kit;
using grid_placement::Placement;
using groove_library::Timing;
using SyntheticTracks::Track;

constexpr int rate = 44100;
constexpr double trackSeconds = 180.0;
constexpr double leadInSeconds = 0.37;
// Each track is also read from three more starts, half a beat apart from its first
// beat on, each cut to the end of the track: with the track itself, four starts.
constexpr int moreStarts = 3;

// ---------------------------------------------------------------------------------------
// Generated grooves whose tempo moves.

enum class Groove
{
    /** Kicks on every beat, an open hi-hat on every "and". */
    FourOnTheFloor,
    /** Kicks on every beat, open hi-hats on the "and"s, a clap on 2 and 4. */
    Disco,
    /** Kicks on 1, the "and" of 2 and the "and" of 3, snares on 2 and 4, hi-hats on the eighths. */
    Rock,
};

const char* grooveName(Groove groove)
{
    switch (groove) {
    case Groove::FourOnTheFloor: return "FourOnTheFloor";
    case Groove::Disco: return "Disco";
    case Groove::Rock: return "Rock";
    }
    return "";
}

/** The beats after which the groove repeats itself without its crash. */
int periodOf(Groove groove)
{
    switch (groove) {
    case Groove::FourOnTheFloor: return 1;
    case Groove::Disco: return 2;
    case Groove::Rock: return 4;
    }
    return 4;
}

/** How the tempo moves. */
enum class Curve
{
    /** Around the tempo by up to 1 % either way, as a smooth random walk. */
    Wander,
    /** Rising evenly by 1 % from the start to the end. */
    Drift1,
    /** Rising evenly by 2 % from the start to the end. */
    Drift2,
    /** From the tempo to another at the bar nearest the middle, at once. */
    Step,
    /** From the tempo to another over the eight bars from the bar nearest the middle,
        evenly faster beat by beat: a transition edit. */
    Transition,
};

const char* curveName(Curve curve)
{
    switch (curve) {
    case Curve::Wander: return "Wander";
    case Curve::Drift1: return "Drift1";
    case Curve::Drift2: return "Drift2";
    case Curve::Step: return "Step";
    case Curve::Transition: return "Transition";
    }
    return "";
}

struct Case
{
    Groove groove;
    Curve curve;
    double bpm; // where the curve starts or wanders around
    /** Where a step or a transition goes. */
    double to = 0.0;
    std::uint32_t seed = 1u;
    Timing timing = Timing::Exact;
    /** With a crash on each bar's one. */
    bool marked = true;
    Kind kit = Kind::Project;
};

/** The tempo along the track: a curve given at one-second knots. */
class TempoCurve
{
public:
    TempoCurve(const Case& c, double seconds)
    {
        const int knots = int(seconds) + 2;
        m_knots.assign(size_t(knots), c.bpm);
        if (c.curve == Curve::Wander) {
            // A random walk smoothed over eight seconds, scaled to reach 1 % at its furthest.
            SyntheticTracks::Noise noise(c.seed);
            std::vector<double> walk(size_t(knots), 0.0);
            for (size_t i = 1; i < walk.size(); ++i)
                walk[i] = walk[i - 1] + noise.next();
            std::vector<double> smooth(walk.size(), 0.0);
            for (size_t i = 0; i < walk.size(); ++i) {
                double sum = 0.0;
                int n = 0;
                for (long long j = (long long)i - 4; j <= (long long)i + 4; ++j) {
                    if (j >= 0 && j < (long long)walk.size()) {
                        sum += walk[size_t(j)];
                        ++n;
                    }
                }
                smooth[i] = sum / n;
            }
            double mean = 0.0;
            for (double w : smooth)
                mean += w / double(smooth.size());
            double furthest = 0.0;
            for (double& w : smooth) {
                w -= mean;
                furthest = std::max(furthest, std::abs(w));
            }
            for (size_t i = 0; i < smooth.size(); ++i)
                m_knots[i] = c.bpm * (1.0 + 0.01 * smooth[i] / furthest);
        } else if (c.curve == Curve::Drift1 || c.curve == Curve::Drift2) {
            const double drift = c.curve == Curve::Drift1 ? 0.01 : 0.02;
            for (size_t i = 0; i < m_knots.size(); ++i)
                m_knots[i] = c.bpm * (1.0 + drift * std::min(1.0, double(i) / seconds));
        }
    }

    double at(double seconds) const
    {
        const double clamped = std::clamp(seconds, 0.0, double(m_knots.size() - 1));
        const size_t i = std::min(m_knots.size() - 2, size_t(clamped));
        const double f = clamped - double(i);
        return (1.0 - f) * m_knots[i] + f * m_knots[i + 1];
    }

private:
    std::vector<double> m_knots;
};

/** A groove and where its beats are, in samples; every fourth from the first starts a bar. */
struct Played
{
    Track track;
    std::vector<double> beats;
    double slowest = 0.0;
    double fastest = 0.0;
};

Played play(const Case& c)
{
    Played out;
    out.track = drum_kit::silence(trackSeconds, rate);
    const TempoCurve curve(c, trackSeconds);
    // The beats one after the other, each as long as the tempo where it starts;
    // a step or a transition starts on the bar line nearest to the middle of the track.
    std::vector<double> beats {leadInSeconds * rate};
    const double end = double(out.track.length()) - rate;
    size_t changedAt = 0;
    for (;;) {
        const double here = beats.back();
        double bpm = curve.at(here / rate);
        if (c.curve == Curve::Step || c.curve == Curve::Transition) {
            if (changedAt == 0 && beats.size() % 4 == 1
                && here >= 0.5 * trackSeconds * rate - 2.0 * 60.0 / c.bpm * rate)
                changedAt = beats.size();
            bpm = c.bpm;
            if (changedAt != 0) {
                const double share =
                    c.curve == Curve::Step ? 1.0 : std::min(1.0, double(beats.size() - changedAt) / 32.0);
                bpm = share == 1.0 ? c.to : c.bpm + share * (c.to - c.bpm);
            }
        }
        beats.push_back(here + 60.0 / bpm * rate);
        if (beats.back() > end)
            break;
    }
    // Whole bars only, and the beat after the last one to end its hits.
    const size_t bars = (beats.size() - 1) / 4;
    out.beats.assign(beats.begin(), beats.begin() + long(4 * bars));
    out.slowest = 1e9;
    for (size_t k = 0; k + 1 < 4 * bars + 1; ++k) {
        const double bpm = 60.0 * rate / (beats[k + 1] - beats[k]);
        out.slowest = std::min(out.slowest, bpm);
        out.fastest = std::max(out.fastest, bpm);
    }

    Kit kit(out.track, c.kit);
    SyntheticTracks::Noise timing(c.seed + 777u);
    for (size_t k = 0; k < 4 * bars; ++k) {
        const int inBar = int(k % 4);
        double velocity = 1.0;
        const auto at = [&](double fraction) {
            double moved = 0.0;
            velocity = 1.0;
            if (c.timing == Timing::Played) {
                moved = 0.008 * rate * timing.next();
            } else if (c.timing == Timing::Humanised) {
                moved = 0.003 * rate * (timing.next() + timing.next());
                velocity = 0.9 + 0.1 * timing.next();
            }
            return beats[k] + fraction * (beats[k + 1] - beats[k]) + moved;
        };
        if (inBar == 0 && c.marked) {
            const double crash = at(0.0);
            kit.crash(crash, velocity);
        }
        const auto kick = [&](double fraction) {
            const double place = at(fraction);
            kit.kick(place, velocity);
        };
        const auto openHat = [&](double fraction) {
            const double place = at(fraction);
            kit.openHat(place, velocity);
        };
        switch (c.groove) {
        case Groove::FourOnTheFloor:
            kick(0.0);
            openHat(0.5);
            break;
        case Groove::Disco:
            kick(0.0);
            openHat(0.5);
            if (inBar % 2 == 1) {
                const double place = at(0.0);
                kit.clap(place, velocity);
            }
            break;
        case Groove::Rock:
            if (inBar == 0)
                kick(0.0);
            if (inBar == 1 || inBar == 2)
                kick(0.5);
            if (inBar % 2 == 1) {
                const double place = at(0.0);
                kit.snare(place, velocity);
            }
            for (double fraction : {0.0, 0.5}) {
                const double place = at(fraction);
                kit.hat(place, velocity);
            }
            break;
        }
    }
    return out;
}

/** The groove, its tempo and timing: the row of the table, whatever the kit. */
std::string rowName(const Case& c)
{
    std::ostringstream name;
    name << grooveName(c.groove) << curveName(c.curve) << groove_library::bpmName(c.bpm);
    if (c.curve == Curve::Step || c.curve == Curve::Transition)
        name << "To" << groove_library::bpmName(c.to);
    if (c.seed != 1u)
        name << "Seed" << c.seed;
    name << groove_library::timingName(c.timing) << (c.marked ? "" : "NoCrash");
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

std::vector<Case> cases()
{
    std::vector<Case> all;
    const std::pair<Groove, double> grooves[] = {
        {Groove::FourOnTheFloor, 124.0}, {Groove::Disco, 118.0}, {Groove::Rock, 126.0}};
    for (bool marked : {true, false}) {
        for (const auto& [groove, bpm] : grooves) {
            for (Curve curve : {Curve::Wander, Curve::Drift1, Curve::Drift2})
                all.push_back({groove, curve, bpm, 0.0, 1u, Timing::Exact, marked});
            all.push_back({groove, Curve::Step, 120.0, 126.0, 1u, Timing::Exact, marked});
        }
    }
    // Steps of 3, 5, 7 and 25 % and a transition edit, humanised, with every kit.
    for (Kind kit : drum_kit::allKinds()) {
        for (bool marked : {true, false}) {
            for (Groove groove : {Groove::Disco, Groove::Rock}) {
                for (double to : {123.6, 126.0, 128.4, 150.0})
                    all.push_back({groove, Curve::Step, 120.0, to, 1u, Timing::Humanised, marked, kit});
                all.push_back({groove, Curve::Transition, 100.0, 128.0, 1u, Timing::Humanised, marked, kit});
            }
        }
    }
    return all;
}

// A quantised cue, loop or sync lands on the marker: within about 10 ms of the
// beat it sounds on it, while 20 to 30 ms is where two hits start to be heard as
// a flam. The grid follows the played beats as closely as a steady grid lies on
// a steady groove's (the grooves table holds those within 10 to 15 ms), and no
// marker strays past the flam.
constexpr double medianBoundMs = 10.0;
constexpr double worstBoundMs = 25.0;

/** What the analysis read for one case. */
struct Result
{
    Placement placement;
    int beats = 0;
    double slowest = 0.0;
    double fastest = 0.0;
    /** Whether the other starts agree with the track read from its start. */
    invariance::Verdict sameEverywhere;
};

bool followed(const Result& r)
{
    const Placement& p = r.placement;
    return p.bpm >= r.slowest && p.bpm <= r.fastest && p.markers == r.beats && p.missed == 0
        && p.medianMs <= medianBoundMs && p.worstMs <= worstBoundMs && p.barsAmiss == 0
        && std::abs(p.firstBeatOut) <= worstBoundMs / 1000.0 * rate;
}

/** The first thing wrong with a placement, in a few words. */
std::string whatIsWrong(const Result& r)
{
    const Placement& p = r.placement;
    std::ostringstream out;
    out << std::fixed << std::setprecision(1);
    if (p.bpm < r.slowest || p.bpm > r.fastest)
        out << "reads " << p.bpm;
    else if (std::abs(p.beatsOut) > 0.25)
        out << std::lround(p.beatsOut * 4.0) / 4.0 << " beats out";
    else if (p.markers != r.beats || p.missed != 0)
        out << p.markers << " of " << r.beats << " markers, " << p.missed << " beats missed";
    else if (p.barsAmiss != 0)
        out << "bars misnumbered";
    else
        out << "median " << std::lround(p.medianMs) << " ms, worst " << std::lround(p.worstMs) << " ms";
    return out.str();
}

const std::vector<known_misses::Entry>& knownMisfollowings = known_misses::beat_grid_live_tempo::misfollowings;
const std::vector<known_misses::Entry>& knownDisagreements = known_misses::beat_grid_live_tempo::disagreements;

Result readEverywhere(const Case& c)
{
    Result result;
    const Played played = play(c);
    result.beats = int(played.beats.size());
    result.slowest = played.slowest;
    result.fastest = played.fastest;
    const int period = c.marked ? 4 : periodOf(c.groove);
    const zem::refptr<BeatDetector> detector = analysis_test::analyseWholeTrack(played.track, 60, 250);
    result.placement = grid_placement::place(*detector, played.beats, rate, period);
    const invariance::Reading main =
        invariance::read(*detector, played.beats, 0.0, double(played.track.length()), rate);
    const double beat = played.beats[1] - played.beats[0];
    for (int k = 1; k <= moreStarts && result.sameEverywhere.agrees; ++k) {
        const int from = int(std::lround(played.beats[0] + 0.5 * k * beat));
        const int count = played.track.length() - from;
        const zem::refptr<BeatDetector> cut = analysis_test::analyseCut(played.track, from, count, 60, 250);
        const invariance::Verdict verdict =
            invariance::compare(main, invariance::read(*cut, played.beats, from, count, rate), c.bpm, period);
        if (!verdict.agrees)
            result.sameEverywhere = {false, "from beat " + groove_library::bpmName(0.5 * k) + ": " + verdict.what};
    }
    return result;
}

class LiveTempo : public ::testing::TestWithParam<Case>
{
protected:
    // The cases this run selects are played and analysed together, a few at a time.
    static void SetUpTestSuite()
    {
        LogCapture log;
        const std::set<std::string> toRun = analysis_test::testsToRun();
        analysis_test::keepFreedMemory();
        std::vector<Case> selected;
        for (const Case& c : cases())
            if (toRun.count("MarkersFollowTheBeatsAndBarsStartOnOneFromEveryStart/" + caseName(c)) != 0)
                selected.push_back(c);
        std::vector<Result> results(selected.size());
        analysis_test::inParallel(selected.size(), [&](size_t i) { results[i] = readEverywhere(selected[i]); });
        for (size_t i = 0; i < selected.size(); ++i)
            s_results[caseName(selected[i])] = results[i];
    }
    static void TearDownTestSuite() { s_results.clear(); }

    static std::map<std::string, Result> s_results;
};

std::map<std::string, Result> LiveTempo::s_results;

TEST_P(LiveTempo, MarkersFollowTheBeatsAndBarsStartOnOneFromEveryStart)
{
    const Case c = GetParam();
    const auto found = s_results.find(caseName(c));
    ASSERT_NE(found, s_results.end());
    const Result& result = found->second;
    const Placement& placement = result.placement;
    if (!known_misses::heldAsListed(knownMisfollowings, c.kit, rowName(c), followed(result), whatIsWrong(result))) {
        SCOPED_TRACE(placement.describe());
        SCOPED_TRACE(known_misses::lineToList(c.kit, rowName(c), whatIsWrong(result)));
        EXPECT_GE(placement.bpm, result.slowest);
        EXPECT_LE(placement.bpm, result.fastest);
        EXPECT_EQ(placement.markers, result.beats);
        EXPECT_EQ(placement.missed, 0);
        EXPECT_LE(placement.medianMs, medianBoundMs);
        EXPECT_LE(placement.worstMs, worstBoundMs);
        EXPECT_EQ(placement.barsAmiss, 0);
        EXPECT_LE(std::abs(placement.firstBeatOut), worstBoundMs / 1000.0 * rate);
    }
    const invariance::Verdict& verdict = result.sameEverywhere;
    if (!known_misses::heldAsListed(knownDisagreements, c.kit, rowName(c), verdict.agrees, verdict.what)) {
        EXPECT_TRUE(verdict.agrees) << verdict.what << "\n"
                                    << known_misses::lineToList(c.kit, rowName(c), verdict.what);
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, LiveTempo, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return caseName(info.param); });

TEST(LiveTempoKnownMisses, NameRowsTheTablePlays)
{
    std::set<std::string> played;
    for (const Case& c : cases())
        played.insert(std::string(drum_kit::kindName(c.kit)) + " " + rowName(c));
    for (const auto* list : {&knownMisfollowings, &knownDisagreements})
        EXPECT_EQ(known_misses::strayEntries(*list, played), std::vector<std::string>());
}

// ---------------------------------------------------------------------------------------
// The real cuts played live.

/** How a cut is played live. */
enum class Liveness
{
    /** Each bar (from one declared beat one to the next) stretched by its own factor
        within 2 % either way. */
    BarByBar,
    /** The tempo rising evenly by 2 % from the cut's start to its end. */
    Drifting,
};

struct LiveCut
{
    declared_beats::Cut cut;
    Liveness liveness;
};

std::string stemOf(const std::string& file)
{
    return file.substr(0, file.rfind('.'));
}

std::string liveName(const LiveCut& c)
{
    return c.liveness == Liveness::BarByBar ? "BarByBar" : "Drifting";
}

std::string liveCaseName(const LiveCut& c)
{
    std::string name = stemOf(c.cut.file) + "_" + liveName(c);
    std::replace(name.begin(), name.end(), '-', '_');
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

void PrintTo(const LiveCut& c, std::ostream* out)
{
    *out << liveCaseName(c);
}

std::vector<LiveCut> liveCuts()
{
    std::vector<LiveCut> all;
    for (const char* table : {"development-set.tsv", "check-set.tsv"})
        for (const declared_beats::Cut& cut : declared_beats::readCuts(table))
            for (Liveness liveness : {Liveness::BarByBar, Liveness::Drifting})
                all.push_back({cut, liveness});
    return all;
}

/** The cut as the program decodes it; an empty track where it cannot be read. */
Track decode(const juce::File& file)
{
    Track track;
    FModAudioFormat format;
    std::unique_ptr<FModAudioFormatReader> reader(format.createReaderFor(file));
    if (!reader || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return track;
    constexpr int block = 4096;
    reader->setMaxReadingBufferSize(block);
    const int length = int(reader->lengthInSamples);
    track.sampleRate = int(reader->sampleRate);
    track.left.resize(size_t(length));
    track.right.resize(size_t(length));
    juce::AudioBuffer<float> buffer(2, block);
    for (int at = 0; at < length; at += block) {
        const int count = std::min(block, length - at);
        if (!reader->read(&buffer, 0, count, at, true, true))
            return Track();
        std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + count, track.left.begin() + at);
        std::copy(buffer.getReadPointer(1), buffer.getReadPointer(1) + count, track.right.begin() + at);
    }
    return track;
}

/** A time warp: where each moment of the cut sounds once it is played live, and back. */
class Warp
{
public:
    /** Each bar its own factor: bar lines at the declared beat ones, and at the cut's ends. */
    Warp(const declared_beats::Cut& cut, double seconds, Liveness liveness)
        : m_liveness(liveness)
        , m_seconds(seconds)
    {
        if (liveness == Liveness::Drifting)
            return;
        m_in.push_back(0.0);
        for (const declared_beats::DeclaredBeat& beat : cut.beats)
            if (beat.beatInBar == 1 && beat.seconds > m_in.back())
                m_in.push_back(beat.seconds);
        if (m_in.back() < seconds)
            m_in.push_back(seconds);
        std::uint32_t seed = 2166136261u;
        for (char ch : cut.file)
            seed = (seed ^ std::uint8_t(ch)) * 16777619u;
        SyntheticTracks::Noise noise(seed & 0x7fffffffu);
        m_out.push_back(0.0);
        for (size_t i = 1; i < m_in.size(); ++i)
            m_out.push_back(m_out.back() + (m_in[i] - m_in[i - 1]) * (1.0 + 0.02 * noise.next()));
    }

    /** Where a moment of the cut (seconds) sounds live. */
    double live(double seconds) const
    {
        if (m_liveness == Liveness::Drifting)
            return m_seconds / drift * std::log1p(drift * seconds / m_seconds);
        return map(m_in, m_out, seconds);
    }

    /** The moment of the cut that sounds at a live time. */
    double original(double seconds) const
    {
        if (m_liveness == Liveness::Drifting)
            return m_seconds / drift * std::expm1(drift * seconds / m_seconds);
        return map(m_out, m_in, seconds);
    }

private:
    /** The tempo's rise over a drifting cut. */
    static constexpr double drift = 0.02;

    static double map(const std::vector<double>& from, const std::vector<double>& to, double seconds)
    {
        size_t i = size_t(std::upper_bound(from.begin(), from.end(), seconds) - from.begin());
        i = std::clamp(i, size_t(1), from.size() - 1) - 1;
        return to[i] + (seconds - from[i]) * (to[i + 1] - to[i]) / (from[i + 1] - from[i]);
    }

    Liveness m_liveness;
    double m_seconds;
    std::vector<double> m_in;  // bar lines in the cut
    std::vector<double> m_out; // and where they sound live
};

/** The cut played through the warp: each live sample read from the cut at its moment,
    between the cut's samples by a cubic through the four around it (which keeps an
    onset as sharp as it was: the warp moves the samples by a few percent of their
    spacing at most). */
Track playLive(const Track& cut, const Warp& warp)
{
    Track live;
    live.sampleRate = cut.sampleRate;
    const double seconds = cut.seconds();
    const size_t length = size_t(warp.live(seconds) * cut.sampleRate);
    live.left.resize(length);
    live.right.resize(length);
    const long long last = (long long)cut.left.size() - 1;
    for (size_t n = 0; n < length; ++n) {
        const double x = warp.original(double(n) / cut.sampleRate) * cut.sampleRate;
        const long long i = (long long)std::floor(x);
        const double t = x - double(i);
        // Catmull-Rom weights of the samples at i - 1, i, i + 1 and i + 2.
        const double w[4] = {((-0.5 * t + 1.0) * t - 0.5) * t, (1.5 * t - 2.5) * t * t + 1.0,
                             ((-1.5 * t + 2.0) * t + 0.5) * t, (0.5 * t - 0.5) * t * t};
        double left = 0.0;
        double right = 0.0;
        for (int k = 0; k < 4; ++k) {
            const size_t at = size_t(std::clamp(i - 1 + k, 0LL, last));
            left += w[k] * cut.left[at];
            right += w[k] * cut.right[at];
        }
        live.left[n] = float(left);
        live.right[n] = float(right);
    }
    return live;
}

/** The level of a track's mono sum over 1 ms, in steps of half a millisecond. */
std::vector<double> levelOf(const Track& track)
{
    const int step = track.sampleRate / 2000;
    const int window = 2 * step;
    std::vector<double> energy(size_t(track.length()) + 1, 0.0); // summed up to each sample
    for (size_t n = 0; n < size_t(track.length()); ++n) {
        const double mono = 0.5 * (double(track.left[n]) + track.right[n]);
        energy[n + 1] = energy[n] + mono * mono;
    }
    std::vector<double> level;
    for (int at = 0; at + window <= track.length(); at += step)
        level.push_back(std::sqrt(std::max(0.0, energy[size_t(at + window)] - energy[size_t(at)]) / window));
    return level;
}

/** How far (ms, the median over the beats) the sound of the cut played live lies from
    where the warp moves it: around each declared beat (an eighth of a beat either way),
    the lag within 10 ms at which the live cut's level best matches the cut's own
    around the moved beat. A warp that kept the onsets where it moves the beats gives
    none. */
double soundMovedMs(const Track& cut, const Track& live, const Warp& warp, const declared_beats::Cut& declared)
{
    constexpr double step = 0.0005;
    constexpr int lags = 20;
    const std::vector<double> before = levelOf(cut);
    const std::vector<double> after = levelOf(live);
    const int reach = int(60.0 / declared.bpm / 8.0 / step);
    std::vector<double> distances;
    for (const declared_beats::DeclaredBeat& beat : declared.beats) {
        const long long in = std::llround(beat.seconds / step) - reach;
        const long long out = std::llround(warp.live(beat.seconds) / step) - reach;
        if (in < 0 || out - lags < 0 || in + 2 * reach >= (long long)before.size()
            || out + 2 * reach + lags >= (long long)after.size())
            continue;
        double mean = 0.0;
        for (int i = 0; i <= 2 * reach; ++i)
            mean += before[size_t(in + i)] / (2 * reach + 1);
        int bestLag = 0;
        double best = -1e300;
        for (int lag = -lags; lag <= lags; ++lag) {
            double match = 0.0;
            for (int i = 0; i <= 2 * reach; ++i)
                match += (before[size_t(in + i)] - mean) * after[size_t(out + lag + i)];
            if (match > best) {
                best = match;
                bestLag = lag;
            }
        }
        distances.push_back(std::abs(bestLag) * step * 1000.0);
    }
    if (distances.empty())
        return 0.0;
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    return distances[distances.size() / 2];
}

/** The offset the cut's beat file says its audio sits at from its declared beats (its
    audio check); the cuts whose audio sits more than onTheBeatMs away are not held to
    their beats by the sets' tables, nor here. */
double declaredAudioOffset(const declared_beats::Cut& cut)
{
    std::ifstream in(real_music::musicFixture("beats/" + stemOf(cut.file) + ".tsv").getFullPathName().toStdString());
    std::string line;
    while (std::getline(in, line)) {
        const size_t check = line.find("Audio check:");
        const size_t median = line.find("median ", check);
        if (check != std::string::npos && median != std::string::npos)
            return std::stod(line.substr(median + 7));
    }
    return 0.0;
}

/** What a cut played live reads. */
struct LiveResult
{
    /** Why the cut could not be played, if it could not. */
    std::string error;
    /** How far the live cut's sound lies from where the warp moves the cut's (ms). */
    double soundMoved = 0.0;
    /** The cut with its beats moved as played live, and how it reads. */
    declared_beats::Cut live;
    declared_beats::Reading reading;
};

LiveResult readLive(const LiveCut& c, const Track& cut)
{
    LiveResult result;
    if (cut.length() == 0) {
        result.error = "cannot decode " + c.cut.file;
        return result;
    }
    const Warp warp(c.cut, cut.seconds(), c.liveness);
    const Track live = playLive(cut, warp);
    result.soundMoved = soundMovedMs(cut, live, warp, c.cut);
    result.live = c.cut;
    for (declared_beats::DeclaredBeat& beat : result.live.beats)
        beat.seconds = warp.live(beat.seconds);
    if (result.live.beats.size() > 1)
        result.live.bpm = 60.0 * double(result.live.beats.size() - 1)
            / (result.live.beats.back().seconds - result.live.beats.front().seconds);
    const zem::refptr<BeatDetector> detector = analysis_test::analyseWholeTrack(live, 60, 250);
    std::vector<int> table(size_t(3 * (int(live.seconds() * 260.0 / 60.0) + 64)));
    int written = 0;
    detector->fillBeatTable(table.data(), int(table.size()), &written);
    std::vector<declared_beats::Marker> markers;
    for (int i = 0; i < written; ++i)
        markers.push_back({double(table[size_t(3 * i)]) / live.sampleRate, table[size_t(3 * i + 1)]});
    std::sort(markers.begin(), markers.end());
    result.reading = declared_beats::grade(result.live, detector->getEstimatedBPM(), markers);
    return result;
}

const std::vector<known_misses::Entry>& knownLiveMisses = known_misses::beat_grid_live_tempo::liveCuts;

/** Whether the cut played live reads as the sets' tables hold a cut: the tempo, the
    markers on the beats where its audio sits on them, the bars where they are declared. */
bool readRight(const LiveCut& c, const LiveResult& r)
{
    const bool onItsBeats = std::abs(declaredAudioOffset(c.cut)) <= declared_beats::onTheBeatMs;
    return r.reading.tempoRight && (!onItsBeats || r.reading.onTheBeat)
        && (!onItsBeats || !c.cut.barDeclared || r.reading.barsRight);
}

std::string whatItReads(const LiveResult& r)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << "reads " << r.reading.bpm << " (played " << r.live.bpm
        << "), markers a median " << r.reading.medianMs << " ms off, " << r.reading.misnumbered << " of "
        << r.reading.matched << " misnumbered";
    return out.str();
}

class PlayedLive : public ::testing::TestWithParam<LiveCut>
{
protected:
    // The selected cuts are decoded once for both ways of playing them live.
    static void SetUpTestSuite()
    {
        LogCapture log;
        const std::set<std::string> toRun = analysis_test::testsToRun();
        std::vector<LiveCut> selected;
        for (const LiveCut& c : liveCuts())
            if (toRun.count("MarkersFollowTheBeatsAndBarsStartOnOne/" + liveCaseName(c)) != 0)
                selected.push_back(c);
        std::map<std::string, Track> decoded;
        for (const LiveCut& c : selected)
            decoded[c.cut.file];
        std::vector<std::string> files;
        for (const auto& entry : decoded)
            files.push_back(entry.first);
        std::vector<Track> tracks(files.size());
        analysis_test::inParallel(files.size(),
                                  [&](size_t i) { tracks[i] = decode(real_music::musicFixture(files[i])); });
        for (size_t i = 0; i < files.size(); ++i)
            decoded[files[i]] = std::move(tracks[i]);
        std::vector<LiveResult> results(selected.size());
        const std::map<std::string, Track>& cuts = decoded;
        analysis_test::inParallel(selected.size(),
                                  [&](size_t i) { results[i] = readLive(selected[i], cuts.at(selected[i].cut.file)); });
        for (size_t i = 0; i < selected.size(); ++i)
            s_results[liveCaseName(selected[i])] = results[i];
    }
    static void TearDownTestSuite() { s_results.clear(); }

    static std::map<std::string, LiveResult> s_results;
};

std::map<std::string, LiveResult> PlayedLive::s_results;

TEST_P(PlayedLive, MarkersFollowTheBeatsAndBarsStartOnOne)
{
    const LiveCut c = GetParam();
    const auto found = s_results.find(liveCaseName(c));
    ASSERT_NE(found, s_results.end());
    const LiveResult& result = found->second;
    ASSERT_EQ(result.error, "");
    // Played live, the cut's onsets lie where the warp moved them, as its beats do.
    ASSERT_LE(result.soundMoved, 1.0) << "the cut played live does not sound where the warp moves it";
    const bool right = readRight(c, result);
    const std::string stem = stemOf(c.cut.file);
    if (known_misses::heldAsListed(knownLiveMisses, liveName(c), stem, right, whatItReads(result)))
        return;
    EXPECT_TRUE(right) << whatItReads(result) << "\n"
                       << known_misses::lineToList(liveName(c), stem, whatItReads(result));
}

INSTANTIATE_TEST_SUITE_P(Cuts, PlayedLive, ::testing::ValuesIn(liveCuts()),
                         [](const auto& info) { return liveCaseName(info.param); });

TEST(PlayedLiveKnownMisses, NameCutsTheTablePlays)
{
    std::set<std::string> played;
    for (const LiveCut& c : liveCuts())
        played.insert(liveName(c) + " " + stemOf(c.cut.file));
    EXPECT_EQ(known_misses::strayEntries(knownLiveMisses, played), std::vector<std::string>());
}

} // namespace BeatGridLiveTempoTest_cpp
