#pragma once
#include "audiofiles/analysis/BeatMap.h"

#include <utility>
#include <vector>

/** How regularly onsets repeat at one tempo, and whether they sound alike. */
class OnsetPeriodicity
{
public:
    /** beats must outlive this object. */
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
    Reads the tempo a DJ counts from the onsets of one track, given the tempo its
    histogram estimates.

    A tempo histogram knows a family of tempi, not which member of it is the
    beat: the intervals between onsets vote for the beat's double and half, and
    sparse kick patterns for its relatives at 3/2, 4/3 and 5/4 as well. This
    reading takes among those relatives the one whose beats, eighths and
    sixteenths the onsets keep to, and then the octave: the backbeat (snare or
    clap) marks beats 2 and 4 in rock, pop, hip-hop and drum and bass alike, so
    its spacing says which of two octaves is the beat; the kicks decide where it
    leaves both open or there is none (techno, house).

    The measures take the onsets' phase window by window, so a track whose tempo
    drifts keeps its count. Made for one grid build, on the analysing thread;
    nothing is shared.
*/
class CountedTempo
{
public:
    /** One band's onset: where it starts and its energy in its band. */
    struct Onset
    {
        int position;
        double energy;
        /** The band's mean energy from tailStart to tailEnd chunks after the onset. */
        double tail = 0.0;
        /** The band's lowest energy from ringStart to ringEnd chunks after the
            onset (-1 until a chunk there is measured), and its energy in the chunk
            before the onset: what still rings there over what sounded before. */
        double ring = -1.0;
        double before = 0.0;
    };

    /** The chunks after an onset over which its tail is measured: 40 to 70 ms
        of 5 ms chunks, where a snare's noise still rings and a closed hi-hat or
        a sidestick has faded. */
    static constexpr int tailStart = 8;
    static constexpr int tailEnd = 14;
    /** The chunks after an onset over which its ring is measured: 150 to 250 ms,
        where a cymbal still rings and even a long snare's noise has died away. */
    static constexpr int ringStart = 30;
    static constexpr int ringEnd = 50;

    /** beats: the raw beats (every band, merged, in order); bass, middle and
        high: the onsets of each band alone, in order; middleRises: the
        middle band's rises in power over the moment before, in order;
        middleSoftRises: its smaller rises as well, in order. */
    CountedTempo(double sampleRate, std::vector<BeatMap::Beat> beats, std::vector<Onset> bass,
                 std::vector<Onset> middle, std::vector<Onset> high, std::vector<Onset> middleRises = {},
                 std::vector<Onset> middleSoftRises = {});

    /** The relative of estimate the onsets keep time with, brought by octaves
        into [lowest, 2 lowest); estimate itself (so brought) unless another one
        clearly fits better. */
    double family(double estimate, double lowest) const;

    /** The mean tempo over the track near bpm, from how the onsets' phase moves
        at bpm; bpm itself where the onsets keep no grid closely enough. */
    double refine(double bpm) const;

    /** The tempo counted in tempo's family: tempo or its half, never below minimum. */
    double octave(double tempo, double minimum) const;

    /** The beats between one backbeat and the next at bpm: 2 for a backbeat on 2
        and 4, 4 for one on 3 alone (or on 2 and 4 of the half tempo), 1 for a
        clap on every beat; 0 where no band keeps a regular backbeat, or accents
        two beats apart mostly come with the kicks. First the middle band's
        loudest hits away from the kicks, where they say a backbeat (a kick loud
        in the band, or a snare whose body the bass band hears, mixes kicks and
        snares among the band's loudest onsets); then its accents decide where
        they repeat at all; then its strongest rises away from the
        kicks (a held chord hides the snare from the band's onsets, not from its
        rises); where those keep no spacing (a dense mix buries the snare there)
        the high band's hits that die away like a snare do, and where those keep
        no backbeat, its loudest hits. (octave() then looks for a backbeat
        that crashes and guitars drown: drownedBackbeat().) */
    int backbeatSpacing(double bpm) const;

private:
    /** The tempo in [lowest, 2 lowest) whose sixteenths all and strong keep to
        most closely, where they keep to them closely and far more closely than
        to relatives' (the closest sixteenths of the estimate's family); else 0. */
    double sixteenthsKept(const std::vector<Onset>& all, const std::vector<Onset>& strong, double lowest,
                          double relatives) const;
    /** The onsets within level of the loudest tenth of them. */
    static std::vector<Onset> loudest(const std::vector<Onset>& onsets, double level);
    /** The energy of the loudest tenth of the onsets (0 without any). */
    static double loudestTenth(const std::vector<Onset>& onsets);
    /** Finds the kicks: the raw beats the bass band sounds in, where that band hears them. */
    void findKicks();
    /** The energy of the loudest tenth of the bass band's onsets that start a
        hit: no other one within attack samples before them. */
    static double attacksLoudestTenth(const std::vector<Onset>& bass, double attack);
    /** Finds the kicks' hits in the bass band: its loud onsets, from their attack. */
    void findKickHits();
    /** The loudest of one band's onsets away from the kicks' hits, as long as
        they stand out of the band as a whole. */
    std::vector<Onset> accentsApart(const std::vector<Onset>& onsets) const;
    /** backbeatSpacing() of the middle band's hits away from the kicks: 2, or 4
        where the kicks or the silence between the beats say the slower count; 0
        where they leave it to the band's loudest onsets. */
    int spacingApartFromKicks(double bpm) const;
    /** Whether accents four beats of bpm apart are 2 and 4 of the slower count: its
        kicks keep to it, or nothing sounds between these beats, or the kicks fall
        between or syncopate its beats. */
    bool slowerCountUnderBackbeat(const std::vector<Onset>& accents, double bpm) const;
    /** The kicks' places in beats of bpm, phased by the count twice as fast. */
    std::vector<double> kickSixteenths(double bpm) const;
    /** 2 where the middle band's smaller rises away from the kicks keep a
        backbeat two beats of bpm apart (a quiet clap under held chords), else 0. */
    int softRisesTwoBeatsApart(double bpm) const;
    /** How many of accents have no kick at their side. */
    size_t lonely(const std::vector<Onset>& accents) const;
    /** The spacings, in beats, at which backbeatSpacing() looks for accents following one another. */
    static constexpr int beatSpacings = 4;
    /** The share of accents followed by another one 1, 2, 3 and 4 beats of bpm later; false with too few accents. */
    bool followedShares(const std::vector<Onset>& accents, double bpm, double (&followed)[beatSpacings]) const;
    /** Whether the high band's onsets fill both eighths of bpm's beats about
        alike: hats on the eighths of a half-time groove at bpm, where those of a
        backbeat at half bpm play its eighths, bpm's beats, alone. */
    bool highOnEveryEighth(double bpm) const;
    /** Whether a snare drowned by crashes and guitars marks every fourth beat
        of bpm: the high band keeps to bpm's beats, not their halves (hats on
        the eighths of the slower count), and summed by place in four beats its
        hits stand out on one place alone, most of them ringing like a snare. */
    bool drownedBackbeat(double bpm) const;
    /** Whether the middle band's rises away from the kicks keep a backbeat two beats of bpm apart. */
    bool risesTwoBeatsApart(double bpm) const;
    /** backbeatSpacing() of the high band's accents (0 where they keep none). */
    int highSpacing(const std::vector<Onset>& accents, size_t lonelyAccents, double bpm) const;
    /** backbeatSpacing() of one band's accents, given their followed shares at bpm. */
    int spacing(const std::vector<Onset>& accents, const double (&followed)[beatSpacings], size_t lonelyAccents,
                double bpm) const;
    /** Whether the sample rate gives positions a time (a damaged one leaves every tempo as it is). */
    bool timed() const;
    /** How closely the onsets keep to a grid of the given period, window by
        window: 1 on it, near 0 at random. */
    double coherence(const std::vector<Onset>& onsets, double period) const;
    /** Each of beats' position in beats of bpm (whole numbers on its beats), its
        phase taken window by window, so a drifting track keeps its count. */
    std::vector<double> beatCoordinates(const std::vector<BeatMap::Beat>& beats, double bpm) const;
    /** Whether the kicks count bpm rather than its double: on each of its beats,
        or syncopating it. loose accepts as many off-beat kicks as beat kicks (the
        backbeat has left only bpm and its double open), as long as they keep to a
        pattern on the sixteenths. */
    bool kicksHoldSlowerCount(double bpm, bool loose) const;
    /** Whether the bass band's hits are kicks on every beat of bpm, as hard on every
        one, and a bass note on most off-beats that strikes it far more softly. */
    bool kicksUnderOffBeatBass(double bpm) const;
    /** Whether the bass band strikes every beat of bpm and many of its off-beats, the
        middle band only the beats (the kick's click), the high band both alike (hats). */
    bool kickClicksOverOffBeatBass(double bpm) const;
    /** Whether enough of the weaker of the kicks on every beat of bpm (those in
        the beats' bin whose beat has the given parity) come a sixteenth after a
        hit away from the kicks to be kicks a snare's ringing weakens, not the
        low thump of a half-time snare; length: bpm's beat in samples. */
    bool weakerKicksAfterSnare(const std::vector<BeatMap::Beat>& kicks, const std::vector<double>& coordinates,
                               const std::vector<int>& binOf, int beat, int weaker, double length) const;
    /** Whether a kick pattern plays between the beats of bpm, on the sixteenths of the slower count. */
    bool kicksBetweenBeats(double bpm) const;
    /** Whether accents four beats of bpm apart, over kicks between the beats, are the
        backbeat of the slower count: the middle band's loudest hits skip every other beat. */
    bool kicksBetweenSlowBackbeat(const std::vector<Onset>& accents, double bpm) const;
    /** Whether nothing but the bass band sounds between the beats of bpm: they
        are the eighths of the slower count. */
    bool offBeatsSilent(double bpm) const;
    /** Whether the kicks syncopate the slower count whose beats 2 and 4 the accents,
        four beats of bpm apart, mark: mostly on its beats, some alone between them. */
    bool kicksSyncopateBackbeat(const std::vector<Onset>& accents, double bpm) const;

    double m_sampleRate;
    std::vector<BeatMap::Beat> m_beats;
    std::vector<BeatMap::Beat> m_kicks;
    std::vector<Onset> m_bass;
    // The middle band's strongest onsets: snares and claps where a groove has them.
    std::vector<Onset> m_accents;
    // The accents with no kick at their side.
    size_t m_lonelyAccents = 0;
    // The middle band's strongest rises with no kick at their side.
    std::vector<Onset> m_riseAccents;
    // The middle band's strongest rises, kicks or none at their side.
    std::vector<Onset> m_loudRises;
    // The high band's strongest onsets, and those with no kick at their side.
    std::vector<Onset> m_highAccents;
    size_t m_lonelyHighAccents = 0;
    // The high band's onsets, as beats.
    std::vector<BeatMap::Beat> m_high;
    // The middle band's onsets, and the middle and high bands' together, as beats, in order.
    std::vector<BeatMap::Beat> m_middle;
    std::vector<BeatMap::Beat> m_upperBands;
    // Whether each of the high band's onsets dies away like a snare.
    std::vector<bool> m_highRinging;
    // Whether each of them still rings like a cymbal where a snare has died away.
    std::vector<bool> m_highCymbal;
    // The strongest of the high band's onsets that die away like a snare, and
    // those with no kick at their side.
    std::vector<Onset> m_snareAccents;
    size_t m_lonelySnareAccents = 0;
    // The kicks' hits, from the attack to their loud bass onset, in order.
    std::vector<std::pair<int, int>> m_kickHits;
    // The middle band's loudest onsets and rises away from the kicks' hits.
    std::vector<Onset> m_accentsApart;
    std::vector<Onset> m_risesApart;
    // The middle band's smaller rises away from the kicks' hits.
    std::vector<Onset> m_softRisesApart;
};
