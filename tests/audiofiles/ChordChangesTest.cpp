// Bar one from the harmony, on chroma read from a steady track and on the same
// chroma moved as the beat grid follower moves a drifting track's onsets.
#include "audiofiles/analysis/ChordChanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double rate = 44100.0;

/** Chords a bar long (A minor, F, C, G), one beat of the bar at a time louder
    than the rest, changing on the bar's first beat: beats a beatLength apart
    from firstBeat, bars of four. */
ChordChanges chordsByTheBar(double firstBeat, double beatLength, int bars)
{
    const double roots[4] = {220.0, 174.61, 261.63, 196.0};
    const long long samples = (long long)(firstBeat + bars * 4 * beatLength);
    ChordChanges chords(rate, samples);
    std::vector<float> block(4096);
    for (long long start = 0; start < samples; start += (long long)block.size()) {
        const int count = int(std::min<long long>((long long)block.size(), samples - start));
        for (int i = 0; i < count; ++i) {
            const double at = double(start + i);
            const int bar = at < firstBeat ? 0 : int((at - firstBeat) / (4.0 * beatLength)) % 4;
            const double root = roots[bar];
            double value = 0.0;
            for (double ratio : {1.0, 1.2, 1.5}) // a minor triad's intervals, near enough
                value += std::sin(2.0 * M_PI * root * ratio * at / rate);
            block[size_t(i)] = float(0.2 * value);
        }
        chords.addSamples(block.data(), block.data(), count);
    }
    return chords;
}

/** The beat of the bar (counted from firstBeat) whose beats the harmony
    changes on at least half as much again as on any other's, or -1 where none
    does: a chord that changes with the bar moves the chroma almost wholly on
    its first beat, a melody or the drums on every beat alike. */
int clearestChange(const ChordChanges& chords, double firstBeat, double beatLength)
{
    double change[4] = {};
    if (!chords.changes(firstBeat, beatLength, change))
        return -1;
    int most = 0;
    for (int position = 1; position < 4; ++position)
        if (change[position] > change[most])
            most = position;
    for (int position = 0; position < 4; ++position)
        if (position != most && !(change[most] >= 1.5 * change[position]))
            return -1;
    return most;
}

} // namespace

TEST(ChordChanges, NamesTheBeatTheChordsChangeOn)
{
    const double beat = 0.5 * rate;
    const ChordChanges chords = chordsByTheBar(0.0, beat, 16);
    // Counted from the beat before bar one, the chords change on the second beat.
    EXPECT_EQ(clearestChange(chords, 0.0, beat), 0);
    EXPECT_EQ(clearestChange(chords, -beat, beat), 1);
}

TEST(ChordChanges, MovedChromaNamesBarOneWhereTheMovedBeatsLie)
{
    // A track whose beats are 0.5 s apart read as though its samples were
    // stretched by 1.1 and shifted: bar one is named counting from where the map
    // takes the first beat, at the moved beat length.
    const double beat = 0.5 * rate;
    const double firstBeat = 0.25 * rate;
    const ChordChanges chords = chordsByTheBar(firstBeat, beat, 16);
    const auto map = [](double x) { return 1.1 * x + 1000.0; };
    const ChordChanges moved = chords.moved(map);
    for (int counted = 0; counted < 4; ++counted) {
        SCOPED_TRACE(counted);
        const double from = firstBeat - counted * beat;
        const int expected = counted;
        EXPECT_EQ(clearestChange(chords, from, beat), expected);
        EXPECT_EQ(clearestChange(moved, map(from), 1.1 * beat), expected);
        // Left where it was read, the chroma no longer lines up with the moved beats.
        EXPECT_NE(clearestChange(chords, map(from), 1.1 * beat), expected);
    }
}
