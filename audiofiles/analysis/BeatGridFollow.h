#pragma once
#include "audiofiles/analysis/BeatGridFit.h"

#include <vector>

/**
    Where music played by people moves its tempo, the beats its onsets keep
    instead of a straight grid fitted to the whole track.

    A straight grid holds a steady track from the first beat to the last; a
    band that wanders around its tempo, drifts over minutes or steps up puts its
    beats tens of milliseconds, at the track's ends half a beat, off any
    straight grid, and smears its pattern over the beat where the straight fit
    reads it. The beats are decoded over the whole track at once: of all the
    paths from onset to onset a beat apart (at beat lengths within a named
    reach of the straight grid's, a bar without onsets bridged at a cost), the
    one whose onsets, on the beats and halfway between them, outweigh what its
    changes of beat length cost: a little for the drift of a few percent a
    drummer or a transition edit makes from beat to beat, a tempo step's price
    for a larger change, and a little for each beat far from the straight
    grid's tempo (a dynamic programme, linear in the onsets). With the onsets
    moved so that the path's beats lie evenly apart, the straight fit reads
    again where in the beat the beats lie and which one starts the bars. The
    straight grid stands where the path stays within a few milliseconds of it,
    where the path sped up or slowed down for a few bars and returned (it slid
    onto other onsets), and where the path's grid does not hold clearly more of
    the onsets.
*/
namespace beat_grid_follow {

/** The followed beats, in samples and in order; empty where the straight grid holds. */
struct Beats
{
    std::vector<double> positions;
    /** Which beat from the first (0 to 3) starts the first bar. */
    int firstBarBeat = 0;
    /** The spacing most of the beats among the onsets are played at (of the most spacings
        within a few percent of each other, the slope through their markers), in samples. */
    double beatLength = 0.0;
    /** That tempo, in BPM, to the hundredth its beats hold it to. */
    double bpm = 0.0;
};

/** The beats onsets (the detector's, in order) keep around grid, the straight
    grid fit found for a track of trackLength samples; downbeatHint as fit() takes it. */
Beats follow(const BeatGridFit& fit, const BeatGridFit::Grid& grid, const std::vector<BeatGridFit::Onset>& onsets,
             double sampleRate, long long trackLength, long long downbeatHint);

} // namespace beat_grid_follow
