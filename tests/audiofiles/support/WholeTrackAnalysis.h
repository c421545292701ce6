#pragma once
// The beat analysis over a whole generated track, for the tests that check what it finds.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/common/SyntheticTracks.h"

#include <algorithm>
#include <cmath>
#include <string>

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

/** How a misread tempo relates to the true one when it is one of the usual relatives
    (half, double, 3/2 ...), else "other". */
inline std::string tempoRelation(double found, double counted)
{
    static const struct
    {
        double ratio;
        const char* name;
    } relatives[] = {{0.5, "half"},      {2.0, "double"}, {1.5, "3/2"},  {2.0 / 3.0, "2/3"},
                     {4.0 / 3.0, "4/3"}, {0.75, "3/4"},   {1.25, "5/4"}, {0.8, "4/5"}};
    for (const auto& relative : relatives)
        if (std::abs(found / counted - relative.ratio) < 0.01)
            return relative.name;
    return "other";
}

} // namespace analysis_test
