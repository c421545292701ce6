#pragma once
#include "audiofiles/analysis/BeatMap.h"

#include <utility>
#include <vector>

/** How regularly onsets repeat at one tempo, and whether they sound alike. */
class OnsetPeriodicity
{
public:
    OnsetPeriodicity(const std::vector<BeatMap::Beat>& beats, double sampleRate, double bpm);

    /** The share of onsets followed by another one a beat later (0 with too few onsets). */
    double regular() const { return followers(1).first; }
    /** Whether the onsets alternate in the bands they sound in: a follower one
        beat later differs more often than one two or four beats later (kick and
        off-beat hat; kick or snare, then hat). */
    bool accented() const;

private:
    /** The share of onsets with a follower lag beats later, and the share of those
        followers with the same bands. */
    std::pair<double, double> followers(int lag) const;

    const std::vector<BeatMap::Beat>& m_beats;
    double m_length;
    double m_tolerance;
};

/**
    Reads the tempo a DJ counts from the onsets of one track, given the tempo
    that its histogram estimates.

    A tempo histogram knows a family of tempi, not which member of it is the
    beat: the intervals between onsets vote for the beat's double and half, and
    sparse kick patterns for its relatives at 3/2, 4/3 and 5/4 as well. This
    reading chooses among those relatives the one the kicks and the backbeat
    (snare or clap) fall in time with, and then the octave: the backbeat marks
    beats 2 and 4, so its spacing says which of two octaves is the beat; where
    there is none, the kicks decide.

    Each measure takes the onsets' phase window by window, so a track whose
    tempo drifts keeps its count. Made once a grid build, on the analysing thread.
*/
class CountedTempo
{
public:
    /** One band's onset: where it starts and its energy in its band. */
    struct Onset
    {
        int position;
        double energy;
    };

    /** beats: the raw beats (every band, merged); bass and middle: the onsets of
        the bass and middle bands alone. */
    CountedTempo(double sampleRate, std::vector<BeatMap::Beat> beats, std::vector<Onset> bass,
                 std::vector<Onset> middle);

    /** The relative of estimate the kicks and the backbeat fall in time with,
        brought by octaves between lowest and twice it. */
    double family(double estimate, double lowest) const;

    /** The tempo counted in tempo's family: tempo (between lowest and twice it)
        or its half, not below minimum. */
    double octave(double tempo, double minimum) const;

    /** The beats between one backbeat and the next at bpm (2 for a backbeat on 2
        and 4, 4 for one on 3 alone, 1 for a clap on every beat), 0 where the
        middle band keeps no regular backbeat. */
    int backbeatSpacing(double bpm) const;

    /** Whether the kicks count bpm rather than its double: on each of its
        beats, or syncopating it. loose accepts as many off-beat kicks as beat
        kicks, where the backbeat already says bpm or its double. */
    bool kicksHoldSlowerCount(double bpm, bool loose) const;

    /** The mean tempo over the track near bpm, from how the beats' phase moves
        at bpm; bpm itself where the phase gives no clear line. */
    double refine(double bpm) const;

private:
    /** How closely the onsets keep to a grid of the given period, window by window: 1 on it, near 0 at random. */
    double coherence(const std::vector<Onset>& onsets, double period) const;
    /** The position of each raw beat in beats of bpm, its phase taken window by
        window from the strongest onsets, so a drifting track keeps its count. */
    std::vector<double> beatCoordinates(const std::vector<BeatMap::Beat>& beats, double bpm) const;
    /** Whether nothing sounds between the beats of bpm: it is the eighths of the slower count. */
    bool offBeatsSilent(double bpm) const;
    /** Whether kicks fall between the beats of bpm, on the sixteenths of the slower count. */
    bool kicksBetweenBeats(double bpm) const;

    double m_sampleRate;
    std::vector<BeatMap::Beat> m_beats;
    std::vector<BeatMap::Beat> m_kicks;
    std::vector<Onset> m_bass;
    std::vector<Onset> m_middle;
    // The middle band's strongest onsets: snares and claps where a groove has them.
    std::vector<Onset> m_accents;
};
