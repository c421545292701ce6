#pragma once
// Fuzz target: a deck's beat grid as the waveform store reads it from the engine's
// records, and the searches the waveform painters then run over it. The input's first
// four bytes give the track length (below 2^24 samples, so the faked grid stays small);
// the rest is the grid data.
#include "controls/waveform/WaveformSampler.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <algorithm>
#include <limits>

namespace fuzztargets {

struct WaveformGridOutcome
{
    /** Complete records in the grid data. */
    int records = 0;
    /** Markers in the store afterwards. */
    int markers = 0;
    /** The grid and every search result lie where they must. */
    bool consistent = true;
};

inline WaveformGridOutcome runWaveformGrid(const QByteArray& bytes)
{
    InputCursor cursor(bytes);
    const int trackLength = int(cursor.u32() & 0xffffffu);
    const QByteArray grid = cursor.rest();

    WaveformGridOutcome outcome;
    const zem::refptr<WaveformSampler> store(new WaveformSampler(0));
    store->setTrackLength(trackLength);
    store->setSampleRate(44100.0);
    const int faked = store->getPhaseGridMarkerCount();
    store->setPhaseGridData(grid);

    outcome.records = grid.size() / 12;
    const WaveformSampler::PhaseGridMarkerList& markers = store->getPhaseGridMarkers();
    outcome.markers = int(markers.size());
    outcome.consistent = outcome.markers == (outcome.records == 0 ? faked : outcome.records + 2);

    // The painters walk the first markers of a view and their neighbours.
    const int walked = std::min(outcome.markers, 64);
    for (int i = 0; i < walked; ++i) {
        WaveformSampler::PhaseGridMarker* marker = markers[size_t(i)];
        store->getLengthOfBeat(marker);
        store->isMarkerSurroundedByAnchors(marker);
        outcome.consistent = outcome.consistent && !store->isMarkerLast(marker)
            && (i + 1 == outcome.markers || store->getNextBeatMarker(marker) == markers[size_t(i + 1)]);
        store->addDisplayedPhaseGridMarker(marker);
        store->isMarker(0.25, 0.26, marker->position);
        store->isSampleInRange(0.25, 0.26, marker->position, trackLength);
    }
    const int probes[] = {std::numeric_limits<int>::min(), -1, 0, 1, trackLength / 2, trackLength,
                          std::numeric_limits<int>::max()};
    for (const int sample : probes) {
        for (const bool nearest : {false, true}) {
            const auto it = store->getBeatMarkerAtSample(sample, nearest);
            outcome.consistent = outcome.consistent
                && (markers.empty() ? it == markers.end() : (it >= markers.begin() && it < markers.end()));
        }
    }
    for (const WaveformSampler::PhaseGridMarker* anchor : store->getTempoAnchors())
        outcome.consistent = outcome.consistent && anchor->isAnchor;

    // A grid read again over a displayed one, then the faked grid over it: every list
    // that pointed at the replaced markers must let go of them.
    store->setPhaseGridData(grid);
    if (!store->getPhaseGridMarkers().empty())
        store->addDisplayedPhaseGridMarker(store->getPhaseGridMarkers().front());
    store->createFakedPhaseGridData(std::max(1, trackLength / 8), 8);
    outcome.consistent =
        outcome.consistent && store->getTempoAnchors().empty() && !store->hasDisplayedPhaseGridMarkers();
    store->clearDisplayedPhaseGridMarkers();
    store->newFile();
    return outcome;
}

} // namespace fuzztargets
