#pragma once
// The beat analysis over a whole generated track, for the tests that check what it finds.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/common/SyntheticTracks.h"

#include <algorithm>

namespace analysis_test {

/** The detector after the whole track, given in blocks of 4096 frames with the last one
    flagged, looking for tempos from minBpm to maxBpm. */
inline zem::refptr<BeatDetector> analyseWholeTrack(const SyntheticTracks::Track& track, int minBpm, int maxBpm)
{
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(track.seconds(), track.sampleRate, minBpm, maxBpm));
    zem::refptr<BeatDetector> detector(new BeatDetector(track.sampleRate, track.length(), 5.0, data));
    constexpr int block = 4096;
    for (int at = 0; at < track.length(); at += block) {
        const int count = std::min(block, track.length() - at);
        detector->process(track.left.data() + at, track.right.data() + at, count, at + count >= track.length());
    }
    return detector;
}

} // namespace analysis_test
