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
    reads it. From an onset with others a beat apart a bar either way, the
    beats are followed onset by onset in both directions: each is looked for a
    beat after the last one found, at the tempo of the beats just found. With
    the onsets moved so that those beats lie evenly apart, the straight fit
    reads again where in the beat the beats lie and which one starts the bars.
    The followed grid is taken only where the straight one drifts off the
    onsets and holds clearly fewer of them, and where it follows a tempo a
    band plays (not one that speeds up for a few bars and returns, nor one most
    of whose beats lie further from the straight grid's than a step takes).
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
