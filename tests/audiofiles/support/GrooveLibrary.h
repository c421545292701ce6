#pragma once
// Grooves written as bars of hits, played with any drum kit at any tempo: exactly, by a
// drummer who moves each hit by up to 8 ms, or humanised (a drummer's few milliseconds
// and velocities that vary), with or without the crash (in hip-hop a long bass note)
// that marks each bar's one. Each groove says the tempo a DJ counts it at and where its
// beats and bar one are: the beats of the bars below are counted beats, bar one starts
// at beat 0. The tempo and the beat-grid tables both play them.
#include "tests/audiofiles/support/DrumKit.h"
#include "tests/common/SyntheticTracks.h"

#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace groove_library {

using drum_kit::Kind;
using drum_kit::Kit;
using SyntheticTracks::Track;

enum class Sound
{
    Kick,
    Snare,
    /** A side stick, a clave or a tamborim: the kit's click. */
    SideStick,
    Clap,
    Hat,
    OpenHat,
    /** A ride, or a cowbell. */
    Ride,
    Crash,
    /** A tom or a conga. */
    Tom,
    Bass,
    /** A guitar's or an organ's short chord (A minor). */
    Chord,
};

struct Hit
{
    /** Counted beats from the groove's start. */
    double beat;
    Sound sound;
    double velocity = 1.0;
    /** A bass note's or a chord's length, in beats. */
    double length = 0.0;
    /** The hit that marks a bar's one (a crash, in hip-hop a long bass note): left out
        where the groove plays without it. */
    bool mark = false;
};

struct Groove
{
    const char* name;
    /** The counted beats after which the groove repeats itself without its marks: 4 where
        every beat of the bar sounds its own, 2 or 1 where nothing but a mark tells the bar's
        one from beat 3, or from every beat. */
    int period = 4;
    /** How many bars of four counted beats the hits span. */
    int bars = 1;
    std::vector<Hit> hits;
};

/** Hits added a few at a time. */
class Bars
{
public:
    Bars& add(std::initializer_list<double> beats, Sound sound, double velocity = 1.0, double length = 0.0)
    {
        for (double beat : beats)
            m_hits.push_back({beat, sound, velocity, length, false});
        return *this;
    }
    /** Closed hats on the eighths, the off-beats at a velocity. */
    Bars& eighthHats(double offBeat = 1.0)
    {
        for (int e = 0; e < 8; ++e)
            m_hits.push_back({0.5 * e, Sound::Hat, e % 2 == 0 ? 1.0 : offBeat, 0.0, false});
        return *this;
    }
    /** Closed hats on the sixteenths, at the velocities of the four in a beat. */
    Bars& sixteenthHats(double one, double e, double and_, double a, int beats = 4)
    {
        const double velocities[4] = {one, e, and_, a};
        for (int s = 0; s < 4 * beats; ++s)
            m_hits.push_back({0.25 * s, Sound::Hat, velocities[s % 4], 0.0, false});
        return *this;
    }
    /** The crash on the one of every bar the hits span. */
    Bars& crash(int bars = 1)
    {
        for (int b = 0; b < bars; ++b)
            m_hits.push_back({4.0 * b, Sound::Crash, 1.0, 0.0, true});
        return *this;
    }
    /** A long bass note on each bar's one, hip-hop's mark. */
    Bars& longBass()
    {
        m_hits.push_back({0.0, Sound::Bass, 1.0, 0.9, true});
        return *this;
    }
    std::vector<Hit> hits() const { return m_hits; }

private:
    std::vector<Hit> m_hits;
};

// ---------------------------------------------------------------------------------------
// Grooves of bars of four beats, counted at the tempo they are played at; bar one at 0.

/** Kicks on the "and" of 1 and of 3, a bass note on every "and", hi-hats on the beats,
    the snare on 2 and 4. */
inline const Groove& pushed()
{
    static const Groove groove {"Pushed", 2, 1,
                                Bars()
                                    .add({1.0, 3.0}, Sound::Snare)
                                    .add({0.5, 2.5}, Sound::Kick)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::Bass, 1.0, 0.35)
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Hat)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Drum and bass: kicks on 1 and the "and" of 3, the snare on 2 and 4, hi-hats on the eighths. */
inline const Groove& twoStep()
{
    static const Groove groove {
        "TwoStep", 4, 1, Bars().add({1.0, 3.0}, Sound::Snare).add({0.0, 2.5}, Sound::Kick).eighthHats().crash().hits()};
    return groove;
}

/** Hip-hop: kicks after the beat (the "and" of 1, the last sixteenth of 2, the "and" of 3),
    the snare on 2 and 4, hi-hats on the eighths, a long bass note on 1. */
inline const Groove& hipHopLate()
{
    static const Groove groove {
        "HipHopLate", 4, 1,
        Bars().add({1.0, 3.0}, Sound::Snare).add({0.5, 1.75, 2.5}, Sound::Kick).eighthHats().longBass().hits()};
    return groove;
}

/** Rock: kicks on 1, the "and" of 2 and the "and" of 3, the snare on 2 and 4, hi-hats on the eighths. */
inline const Groove& rock()
{
    static const Groove groove {
        "Rock", 4, 1,
        Bars().add({1.0, 3.0}, Sound::Snare).add({0.0, 1.5, 2.5}, Sound::Kick).eighthHats().crash().hits()};
    return groove;
}

/** Kicks on every beat, the snare on 2 and 4, an open hi-hat on every "and". */
inline const Groove& fourOnTheFloor()
{
    static const Groove groove {"FourOnTheFloor", 2, 1,
                                Bars()
                                    .add({1.0, 3.0}, Sound::Snare)
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Kick)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Reggaeton's dembow: kicks on every beat, the snare on the last sixteenth of 1 and the
    "and" of 2 (and of 3 and 4), hi-hats on the eighths. */
inline const Groove& dembow()
{
    static const Groove groove {"Dembow", 2, 1,
                                Bars()
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Kick)
                                    .add({0.75, 1.5, 2.75, 3.5}, Sound::Snare)
                                    .eighthHats()
                                    .crash()
                                    .hits()};
    return groove;
}

/** Kicks on every beat, the snare on the tresillo (3 + 3 + 2 sixteenths from 1 and from
    3), an open hi-hat on every "and". */
inline const Groove& tresilloClap()
{
    static const Groove groove {"TresilloClap", 2, 1,
                                Bars()
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Kick)
                                    .add({0.0, 0.75, 1.5, 2.0, 2.75, 3.5}, Sound::Snare)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Hip-hop: kicks on 1, 3 and the "and" of 3, the snare on 2 and 4, two open hi-hats at
    once on the "and"s alone (louder than the snare in the high band), a long bass note on 1. */
inline const Groove& offBeatHats()
{
    static const Groove groove {"OffBeatHats", 4, 1,
                                Bars()
                                    .add({1.0, 3.0}, Sound::Snare)
                                    .add({0.0, 2.0, 2.5}, Sound::Kick)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat)
                                    .longBass()
                                    .hits()};
    return groove;
}

/** OffBeatHats with its hats twice as loud again: as loud as the snare in the middle band too. */
inline const Groove& offBeatHatsLoud()
{
    static const Groove groove {"OffBeatHatsLoud", 4, 1,
                                Bars()
                                    .add({1.0, 3.0}, Sound::Snare)
                                    .add({0.0, 2.0, 2.5}, Sound::Kick)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat)
                                    .longBass()
                                    .hits()};
    return groove;
}

/** Moombahton: the dembow's kicks and snare under open hi-hats on the "and"s and a bass
    note on 1 and 3, counted as played (100 to 110). */
inline const Groove& moombahton()
{
    static const Groove groove {"Moombahton", 2, 1,
                                Bars()
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Kick)
                                    .add({0.75, 1.5, 2.75, 3.5}, Sound::Snare)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::OpenHat, 0.7)
                                    .add({0.0, 2.0}, Sound::Bass, 0.9, 1.5)
                                    .crash()
                                    .hits()};
    return groove;
}

/** The tresillo clap over kicks on every beat under closed hi-hats on the eighths. */
inline const Groove& tresilloHats()
{
    static const Groove groove {"TresilloHats", 2, 1,
                                Bars()
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Kick)
                                    .add({0.0, 0.75, 1.5, 2.0, 2.75, 3.5}, Sound::Snare)
                                    .eighthHats(0.7)
                                    .crash()
                                    .hits()};
    return groove;
}

/** A common rock and pop beat: kicks on 1, the "and" of 1 and 3, the snare on 2 and 4,
    hi-hats on the eighths. */
inline const Groove& kickOneAndThree()
{
    static const Groove groove {
        "KickOneAndThree", 4, 1,
        Bars().add({0.0, 0.5, 2.0}, Sound::Kick).add({1.0, 3.0}, Sound::Snare).eighthHats(0.7).crash().hits()};
    return groove;
}

/** Four on the floor with a backbeat: kicks on every beat, the snare on 2 and 4, a bass
    note on 1 that tells bar one also without the crash. */
inline const Groove& fourOnTheFloorBackbeat()
{
    static const Groove groove {"FourOnTheFloorBackbeat", 4, 1,
                                Bars()
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Kick)
                                    .add({1.0, 3.0}, Sound::Snare)
                                    .add({0.0}, Sound::Bass, 1.0, 1.0)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Two-step drum and bass as it is played now, counted at 170 to 176: kicks on 1, the
    "and" of 2 and the "and" of 4, the snare on 2, the "and" of 3 and the "and" of 4,
    hi-hats on the eighths. */
inline const Groove& drumAndBassTwoStep()
{
    static const Groove groove {
        "DrumAndBassTwoStep", 4, 1,
        Bars().add({0.0, 1.5, 3.5}, Sound::Kick).add({1.0, 2.5, 3.5}, Sound::Snare).eighthHats(0.6).crash().hits()};
    return groove;
}

/** The same two-step with a sub bass note under each kick, held to the next. */
inline const Groove& drumAndBassTwoStepSub()
{
    static const Groove groove {"DrumAndBassTwoStepSub", 4, 1,
                                Bars()
                                    .add({0.0, 1.5, 3.5}, Sound::Kick)
                                    .add({1.0, 2.5, 3.5}, Sound::Snare)
                                    .eighthHats(0.6)
                                    .add({0.0}, Sound::Bass, 1.0, 1.45)
                                    .add({1.5}, Sound::Bass, 1.0, 1.95)
                                    .add({3.5}, Sound::Bass, 1.0, 0.45)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Trip-hop, counted slow (84): the snare on 2 and 4, kicks on 1, its "e" and its "a" and
    on 3, its "e" and its "a", hi-hats on the sixteenths. */
inline const Groove& tripHop()
{
    static const Groove groove {"TripHop", 2, 1,
                                Bars()
                                    .add({1.0, 3.0}, Sound::Snare)
                                    .add({0.0, 0.25, 0.75, 2.0, 2.25, 2.75}, Sound::Kick)
                                    .sixteenthHats(1.0, 0.5, 0.75, 0.5)
                                    .crash()
                                    .hits()};
    return groove;
}

/** A slow backbeat, counted slow (82.5): kicks on 1 and 3, the snare on 2 and 4, hi-hats
    on the eighths and nothing on the sixteenths. */
inline const Groove& backbeatEighths()
{
    static const Groove groove {
        "BackbeatEighths", 2, 1,
        Bars().add({0.0, 2.0}, Sound::Kick).add({1.0, 3.0}, Sound::Snare).eighthHats(0.7).crash().hits()};
    return groove;
}

/** One-drop reggae, counted slow (72 to 80): the kick and a side stick together on 3 alone,
    hi-hats on the eighths, a short chord on 2 and 4 (the skank), a bass line that rests on 3. */
inline const Groove& oneDrop()
{
    static const Groove groove {"OneDrop", 4, 1,
                                Bars()
                                    .add({2.0}, Sound::Kick)
                                    .add({2.0}, Sound::SideStick)
                                    .eighthHats(0.6)
                                    .add({1.0, 3.0}, Sound::Chord, 0.8, 0.25)
                                    .add({0.0}, Sound::Bass, 1.0, 0.75)
                                    .add({1.5, 3.0, 3.5}, Sound::Bass, 0.9, 0.45)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Steppers reggae, counted as the one-drop: a kick on every beat, the side stick on 3,
    hi-hats on the eighths, the skank on 2 and 4 and the one-drop's bass line. */
inline const Groove& steppers()
{
    static const Groove groove {"Steppers", 4, 1,
                                Bars()
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Kick)
                                    .add({2.0}, Sound::SideStick)
                                    .eighthHats(0.6)
                                    .add({1.0, 3.0}, Sound::Chord, 0.8, 0.25)
                                    .add({0.0}, Sound::Bass, 1.0, 0.75)
                                    .add({1.5, 3.0, 3.5}, Sound::Bass, 0.9, 0.45)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Ska: kicks on 1 and 3, the snare on 2 and 4, hi-hats on the beats, the skank on every
    "and", a walking bass on every beat; counted as played. */
inline const Groove& ska()
{
    static const Groove groove {"Ska", 2, 1,
                                Bars()
                                    .add({0.0, 2.0}, Sound::Kick)
                                    .add({1.0, 3.0}, Sound::Snare)
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Hat, 0.7)
                                    .add({0.5, 1.5, 2.5, 3.5}, Sound::Chord, 0.9, 0.2)
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Bass, 0.8, 0.8)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Samba, counted at the surdo's beat: the surdo (the kick) on every beat, muted on 1 and 3
    and open on 2 and 4, the shaker on the sixteenths leaning on the last of each beat,
    the tamborim's teleco-teco on the side stick. */
inline const Groove& samba()
{
    static const Groove groove {"Samba", 2, 1,
                                Bars()
                                    .add({0.0, 2.0}, Sound::Kick, 0.6)
                                    .add({1.0, 3.0}, Sound::Kick, 1.0)
                                    .sixteenthHats(0.5, 0.4, 0.5, 0.8)
                                    .add({0.0, 0.5, 0.75, 1.25, 1.5, 2.0, 2.5, 2.75, 3.25, 3.5}, Sound::SideStick, 0.7)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Salsa, counted at the bell's beat (180 to 200), two bars long: the bongo bell (the ride)
    on every beat, the son clave 2-3 on the side stick (2 and 3; then 1, the "and" of 2
    and 4), the conga's tumbao on the tom (a slap on 2, open tones on 4 and its "and"),
    the bass's tumbao on the "and" of 2 and on 4; no kick, no snare. */
inline const Groove& salsa()
{
    static const Groove groove {"Salsa", 4, 2,
                                Bars()
                                    .add({0.0, 2.0, 4.0, 6.0}, Sound::Ride, 1.0)
                                    .add({1.0, 3.0, 5.0, 7.0}, Sound::Ride, 0.7)
                                    .add({1.0, 2.0, 4.0, 5.5, 7.0}, Sound::SideStick)
                                    .add({1.0, 5.0}, Sound::Tom, 0.7)
                                    .add({3.0, 3.5, 7.0, 7.5}, Sound::Tom, 1.0)
                                    .add({1.5, 5.5}, Sound::Bass, 1.0, 1.4)
                                    .add({3.0, 7.0}, Sound::Bass, 0.9, 0.9)
                                    .crash(2)
                                    .hits()};
    return groove;
}

/** A shuffle, counted as played: the kick and the snare together on 2 and 4 under a ride
    on every beat with swung pick-ups (the last triplet before 2 and 4), a walking bass. */
inline const Groove& shuffle()
{
    static const Groove groove {"Shuffle", 2, 1,
                                Bars()
                                    .add({1.0, 3.0}, Sound::Kick)
                                    .add({1.0, 3.0}, Sound::Snare)
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Ride)
                                    .add({2.0 / 3.0, 2.0 + 2.0 / 3.0}, Sound::Ride, 0.6)
                                    .add({0.0, 1.0, 2.0, 3.0}, Sound::Bass, 0.8, 0.8)
                                    .crash()
                                    .hits()};
    return groove;
}

/** 6/8 counted in two (70): each beat is a dotted quarter of three eighths; two beats a 6/8
    bar: the kick on its 1, the snare on its 4th eighth, a ghost on its 6th, hi-hats on the
    eighths leaning on 1 and 4, a bass note on 1 and a pick-up on the 6th eighth. */
inline const Groove& sixEight()
{
    static const Groove groove = [] {
        Bars bars;
        for (double bar : {0.0, 2.0}) {
            bars.add({bar}, Sound::Kick)
                .add({bar + 1.0}, Sound::Snare)
                .add({bar + 5.0 / 3.0}, Sound::Snare, 0.3)
                .add({bar, bar + 1.0}, Sound::Hat, 1.0)
                .add({bar + 1.0 / 3.0, bar + 2.0 / 3.0, bar + 4.0 / 3.0, bar + 5.0 / 3.0}, Sound::Hat, 0.5)
                .add({bar}, Sound::Bass, 1.0, 1.2)
                .add({bar + 5.0 / 3.0}, Sound::Bass, 0.8, 0.3);
        }
        return Groove {"SixEightInTwo", 2, 1, bars.crash().hits()};
    }();
    return groove;
}

/** A 12/8 ballad, counted at its dotted quarter (60 to 75): four beats of three eighths,
    kicks on 1, 3 and the eighth before 4, the snare on 2 and 4, hi-hats on every eighth
    leaning on the beats, a bass note on 1 and on 3. */
inline const Groove& twelveEight()
{
    static const Groove groove = [] {
        Bars bars;
        for (int e = 0; e < 12; ++e)
            bars.add({e / 3.0}, Sound::Hat, e % 3 == 0 ? 1.0 : 0.5);
        bars.add({0.0, 2.0, 2.0 + 2.0 / 3.0}, Sound::Kick)
            .add({1.0, 3.0}, Sound::Snare)
            .add({0.0, 2.0}, Sound::Bass, 1.0, 1.9)
            .crash();
        return Groove {"TwelveEightBallad", 4, 1, bars.hits()};
    }();
    return groove;
}

/** Rock with a busy kick, counted as played (120): kicks on 1, 2, 3, the "and" of 3 and 4,
    the snare on 2 and 4, no hi-hats. */
inline const Groove& busyKickRock()
{
    static const Groove groove {
        "BusyKickRock", 4, 1,
        Bars().add({0.0, 1.0, 2.0, 2.5, 3.0}, Sound::Kick).add({1.0, 3.0}, Sound::Snare).crash().hits()};
    return groove;
}

/** Metal with sixteenth runs on the kick (1 and 3 each with its three sixteenths, and the
    "and" and "a" of 4), the snare on 2 and 4, hi-hats on the sixteenths. */
inline const Groove& metalRuns()
{
    static const Groove groove {"MetalRuns", 4, 1,
                                Bars()
                                    .add({0.0, 0.25, 0.5, 0.75, 2.0, 2.25, 2.5, 2.75, 3.5, 3.75}, Sound::Kick)
                                    .add({1.0, 3.0}, Sound::Snare)
                                    .sixteenthHats(0.6, 0.4, 0.5, 0.4)
                                    .crash()
                                    .hits()};
    return groove;
}

/** Pop without a snare: kicks on 1, the "and" of 2, 3 and 4, hi-hats on the sixteenths. */
inline const Groove& popNoSnare()
{
    static const Groove groove {
        "PopNoSnare", 4, 1,
        Bars().add({0.0, 1.5, 2.0, 3.0}, Sound::Kick).sixteenthHats(1.0, 0.5, 0.75, 0.5).crash().hits()};
    return groove;
}

/** A groove at the tempo a DJ counts it at. */
struct Row
{
    const Groove* groove;
    double bpm;
};

/** The grooves whose tempo is as much in question as their grid, at the tempi they are
    counted at: the tempo table and the beat-grid table both play them. */
inline std::vector<Row> countedRows()
{
    std::vector<Row> rows;
    const auto at = [&rows](const Groove& groove, std::initializer_list<double> tempi) {
        for (double bpm : tempi)
            rows.push_back({&groove, bpm});
    };
    at(tripHop(), {80.0, 84.0, 88.0});
    at(backbeatEighths(), {82.5});
    at(oneDrop(), {72.0, 76.0, 80.0});
    at(steppers(), {72.0, 80.0});
    at(ska(), {124.0, 140.0});
    at(samba(), {96.0, 104.0});
    at(salsa(), {180.0, 192.0});
    at(shuffle(), {128.0, 135.0, 142.0});
    at(sixEight(), {66.0, 70.0, 74.0});
    at(twelveEight(), {60.0, 66.0, 72.0});
    at(busyKickRock(), {110.0, 120.0, 130.0});
    at(drumAndBassTwoStep(), {170.0, 172.0, 174.0, 176.0});
    at(drumAndBassTwoStepSub(), {170.0, 172.0, 174.0, 176.0});
    return rows;
}

// ---------------------------------------------------------------------------------------

/** How the hits keep time. */
enum class Timing
{
    /** Every hit exactly on its place, at its velocity. */
    Exact,
    /** Each hit moved at random by up to 8 ms. */
    Played,
    /** Humanised: each hit moved by a drummer's few milliseconds (up to 6, mostly 2 or 3)
        and struck at 80 to 100 % of its velocity. */
    Humanised,
};

inline const char* timingName(Timing timing)
{
    switch (timing) {
    case Timing::Exact: return "";
    case Timing::Played: return "Played";
    case Timing::Humanised: return "Humanised";
    }
    return "";
}

/** A tempo as a name may hold it: 82.5 is "82_5". */
inline std::string bpmName(double bpm)
{
    std::ostringstream out;
    out << bpm;
    std::string name = out.str();
    for (char& c : name)
        if (c == '.')
            c = '_';
    return name;
}

/** A played groove and where its beats are: every fourth from the first starts a bar. */
struct Played
{
    Track track;
    double firstBeat = 0.0; // samples
    double beatLength = 0.0;
    int beats = 0;

    std::vector<double> beatPositions() const
    {
        std::vector<double> positions;
        for (int k = 0; k < beats; ++k)
            positions.push_back(firstBeat + k * beatLength);
        return positions;
    }
};

constexpr int rate = 44100;

/** The groove at bpm for the given length played with a kit, its first beat leadIn seconds
    in, with or without its marks; whole bars only, and a second after the last rings out. */
inline Played play(const Groove& groove, double bpm, double seconds, Timing timing, bool marked, double leadIn,
                   Kind kind)
{
    Played out;
    out.track = drum_kit::silence(seconds, rate);
    out.firstBeat = leadIn * rate;
    out.beatLength = 60.0 / bpm * rate;
    Kit kit(out.track, kind);
    SyntheticTracks::Noise drummer(777u);
    const double end = double(out.track.length());
    const int bars = int((end - out.firstBeat - rate) / (4.0 * out.beatLength));
    out.beats = 4 * bars;
    for (int r = 0; r * groove.bars < bars; ++r) {
        for (const Hit& hit : groove.hits) {
            const double beat = 4.0 * groove.bars * r + hit.beat;
            if (beat >= out.beats || (hit.mark && !marked))
                continue;
            double at = out.firstBeat + beat * out.beatLength;
            double velocity = hit.velocity;
            if (timing == Timing::Played) {
                at += 0.008 * rate * drummer.next();
            } else if (timing == Timing::Humanised) {
                at += 0.003 * rate * (drummer.next() + drummer.next());
                velocity *= 0.9 + 0.1 * drummer.next();
            }
            const double length = hit.length * out.beatLength / rate;
            switch (hit.sound) {
            case Sound::Kick: kit.kick(at, velocity); break;
            case Sound::Snare: kit.snare(at, velocity); break;
            case Sound::SideStick: kit.click(at, velocity); break;
            case Sound::Clap: kit.clap(at, velocity); break;
            case Sound::Hat: kit.hat(at, velocity); break;
            case Sound::OpenHat: kit.openHat(at, velocity); break;
            case Sound::Ride: kit.ride(at, velocity); break;
            case Sound::Crash: kit.crash(at, velocity); break;
            case Sound::Tom: kit.tom(at, velocity); break;
            case Sound::Bass: kit.bass(at, length, velocity); break;
            case Sound::Chord:
                for (double frequency : {220.0, 261.63, 329.63})
                    kit.note(at, length, frequency, velocity);
                break;
            }
        }
    }
    return out;
}

} // namespace groove_library
