#pragma once
#include "audiofiles/analysis/BeatGridFit.h"

#include <vector>

/**
    Where music played by people moves its tempo, the beats its onsets keep
    instead of a straight grid fitted to the whole track.

    A straight grid holds a steady track from the first beat to the last; a
    band that wanders around its tempo, drifts over minutes or steps up puts its
    beats tens of milliseconds, at the track's ends half a beat, off any
    straight grid. From the stretch of the track the straight grid holds best,
    the beats are followed onset by onset in both directions: each is looked
    for a beat after the last one found, at the tempo of the beats just found,
    so its number (and bar) is the straight grid's beat it grew out of. Where
    the onsets stay on the straight grid all through the track, the straight
    grid is kept.
*/
namespace beat_grid_follow {

/** The followed beats, in samples and in order; empty where the straight grid holds. */
struct Beats
{
    std::vector<double> positions;
    /** Which beat from the first (0 to 3) starts the first bar. */
    int firstBarBeat = 0;
    /** The spacing most of the beats among the onsets are played at (the median), in samples. */
    double beatLength = 0.0;
};

/** The beats onsets (the detector's, in order) keep around grid, the straight
    grid fit found for a track of trackLength samples; downbeatHint as fit() takes it. */
Beats follow(const BeatGridFit& fit, const BeatGridFit::Grid& grid, const std::vector<BeatGridFit::Onset>& onsets,
             double sampleRate, long long trackLength, long long downbeatHint);

} // namespace beat_grid_follow
