// The beat grid on grooves played by people, whose tempo moves: wandering around
// the tempo, drifting over the track or stepping up halfway. The markers the deck
// draws and snaps to (fillBeatTable) follow the beats all through the track, the
// bars start on beat one, and the tempo read lies within the tempi played.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/audiofiles/support/DrumKit.h"
#include "tests/audiofiles/support/GridPlacement.h"
#include "tests/audiofiles/support/WholeTrackAnalysis.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace BeatGridLiveTempoTest_cpp {

using drum_kit::Kit;
using grid_placement::Placement;
using SyntheticTracks::Track;

constexpr int rate = 44100;
constexpr double trackSeconds = 180.0;
constexpr double leadInSeconds = 0.37;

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

/** How the tempo moves. */
enum class Curve
{
    /** Around the tempo by up to 1 % either way, as a smooth random walk. */
    Wander,
    /** Rising evenly by 1 % from the start to the end. */
    Drift1,
    /** Rising evenly by 2 % from the start to the end. */
    Drift2,
    /** 120 BPM, then 126 from the bar nearest the middle on. */
    Step,
};

const char* curveName(Curve curve)
{
    switch (curve) {
    case Curve::Wander: return "Wander";
    case Curve::Drift1: return "Drift1";
    case Curve::Drift2: return "Drift2";
    case Curve::Step: return "Step";
    }
    return "";
}

struct Case
{
    Groove groove;
    Curve curve;
    double bpm; // where the curve starts or wanders around (a step starts at 120)
    std::uint32_t seed = 1u;
    bool humanised = false;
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
    // the step comes on the bar line nearest to the middle of the track.
    std::vector<double> beats {leadInSeconds * rate};
    const double end = double(out.track.length()) - rate;
    bool stepped = false;
    for (;;) {
        const double here = beats.back();
        double bpm = curve.at(here / rate);
        if (c.curve == Curve::Step) {
            if (!stepped && beats.size() % 4 == 1 && here >= 0.5 * trackSeconds * rate - 2.0 * 60.0 / 120.0 * rate)
                stepped = true;
            bpm = stepped ? 126.0 : 120.0;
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

    Kit kit(out.track);
    SyntheticTracks::Noise timing(c.seed + 777u);
    for (size_t k = 0; k < 4 * bars; ++k) {
        const int inBar = int(k % 4);
        const auto at = [&](double fraction) {
            const double moved = c.humanised ? 0.008 * rate * timing.next() : 0.0;
            return beats[k] + fraction * (beats[k + 1] - beats[k]) + moved;
        };
        if (inBar == 0)
            kit.crash(at(0.0));
        switch (c.groove) {
        case Groove::FourOnTheFloor:
            kit.kick(at(0.0));
            kit.openHat(at(0.5));
            break;
        case Groove::Disco:
            kit.kick(at(0.0));
            kit.openHat(at(0.5));
            if (inBar % 2 == 1)
                kit.clap(at(0.0));
            break;
        case Groove::Rock:
            if (inBar == 0)
                kit.kick(at(0.0));
            if (inBar == 1 || inBar == 2)
                kit.kick(at(0.5));
            if (inBar % 2 == 1)
                kit.snare(at(0.0));
            kit.hat(at(0.0));
            kit.hat(at(0.5));
            break;
        }
    }
    return out;
}

std::string caseName(const Case& c)
{
    std::ostringstream name;
    name << grooveName(c.groove) << curveName(c.curve) << int(c.bpm);
    if (c.seed != 1u)
        name << "Seed" << c.seed;
    if (c.humanised)
        name << "Played";
    return name.str();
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
    for (const auto& [groove, bpm] : grooves) {
        for (Curve curve : {Curve::Wander, Curve::Drift1, Curve::Drift2})
            all.push_back({groove, curve, bpm});
        all.push_back({groove, Curve::Step, 120.0});
    }
    return all;
}

class LiveTempo : public ::testing::TestWithParam<Case>
{
protected:
    LogCapture log;
};

// A quantised cue, loop or sync lands on the marker: within about 10 ms of the
// beat it sounds on it, while 20 to 30 ms is where two hits start to be heard as
// a flam. The grid follows the played beats as closely as a steady grid lies on
// a steady groove's (the grooves table holds those within 10 to 15 ms), and no
// marker strays past the flam.
constexpr double medianBoundMs = 10.0;
constexpr double worstBoundMs = 25.0;

TEST_P(LiveTempo, MarkersFollowTheBeatsAndBarsStartOnOne)
{
    const Case c = GetParam();
    const Played played = play(c);
    const zem::refptr<BeatDetector> detector = analysis_test::analyseWholeTrack(played.track, 60, 250);
    const Placement placement = grid_placement::place(*detector, played.beats, rate);
    SCOPED_TRACE(placement.describe());
    EXPECT_GE(placement.bpm, played.slowest);
    EXPECT_LE(placement.bpm, played.fastest);
    EXPECT_EQ(placement.markers, int(played.beats.size()));
    EXPECT_EQ(placement.missed, 0);
    EXPECT_LE(placement.medianMs, medianBoundMs);
    EXPECT_LE(placement.worstMs, worstBoundMs);
    EXPECT_EQ(placement.barsAmiss, 0);
    EXPECT_LE(std::abs(placement.firstBeatOut), worstBoundMs / 1000.0 * rate);
}

INSTANTIATE_TEST_SUITE_P(Generated, LiveTempo, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return caseName(info.param); });

} // namespace BeatGridLiveTempoTest_cpp
