// The tempo and the beat grid on the development set: 46 thirty-second cuts of freely
// licensed music of the kinds DJs play, each with the tempo and the beats its own
// source declares (an LMMS project, a MIDI file, a tracker module; how they were
// made and their licences are in tests/fixtures/music/README.md, "Development set").
//
// Every cut is held to three things: the tempo read (within 2 %), the markers on the
// declared beats (median within 10 ms, at the right tempo; within 40 ms where the cut's
// own audio sits off them), and the bars numbered from the declared beat one (where
// the markers are held to the beats); and it is read again from three later starts,
// half a beat apart, which must agree with the first on tempo, phase and bars. Not
// every cut reads right yet: the misses are listed below with what they read, and the
// table is a ratchet (tests/audiofiles/support/SetTable.h). At the end the counts per
// set and per style are printed.
#include "tests/audiofiles/support/SetTable.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace DevelopmentSetTest_cpp {

using declared_beats::Cut;

const std::vector<Cut>& cuts()
{
    static const std::vector<Cut> all = declared_beats::readCuts("development-set.tsv");
    return all;
}

const set_table::Ratchets& ratchets()
{
    static const set_table::Ratchets lists = {
        // Tempo.
        {},
        // Markers.
        {
            {"lmms-Jousboxx-BuzzerBeater.ogg", "a median 112 ms off"},
            {"lmms-Oglsdl-Dr8v2.ogg", "half a beat out"},
            {"first-mid-freedoom2-D_BETWEE.ogg", "a median 11 ms off"},
        },
        // Bars.
        {
            {"lmms-Impulslogik-Zen.ogg", "half the beats misnumbered"},
            {"mid-freedoom1-D_E2M5.ogg", "half the beats misnumbered"},
            {"first-lmms-EsoXLB-CPU.ogg", "two beats off"},
            {"lmms-Settel-InnerRecreation.ogg", "two beats off"},
        },
        // Markers near the beats, where the audio sits off them.
        {
            {"first-lmms-Thomasso-AxeFromThe80s.ogg", "a median 71 ms off"},
        },
        // Starts, from +0.5, +1 and +1.5 beats into the cut.
        {
            {"first-xm-heroes04.ogg", "bars apart from +1.5"},
            {"lmms-EsoXLB-CPU.ogg", "bars apart from +0.5, +1"},
            {"lmms-Impulslogik-Zen.ogg", "bars apart from +0.5, +1, +1.5"},
            {"mid-freedoom1-D_E1M4.ogg", "bars apart from +0.5, +1.5"},
            {"mid-freedoom1-D_E1M9.ogg", "180.0 BPM from +0.5, +1, +1.5"},
            {"mid-freedoom1-D_E2M5.ogg", "bars apart from +1; 180.0 BPM from +1.5"},
            {"xm-heroes01.ogg", "bars apart from +1, +1.5"},
            {"xm-heroes03.ogg", "bars apart from +0.5, +1, +1.5"},
            {"xm-heroes04.ogg", "bars apart from +1, +1.5"},
            {"lmms-Settel-InnerRecreation.ogg", "bars apart from +1.5"},
            {"lmms-TameAnderson-MakeMe.ogg", "bars apart from +1.5"},
            {"lmms-Saber-FinalStep.ogg", "bars apart from +0.5, +1, +1.5"},
            {"xm-heroes05.ogg", "bars apart from +0.5, +1, +1.5"},
            {"first-lmms-Thomasso-AxeFromThe80s.ogg", "119.0 BPM from +0.5, +1.5; markers 80 ms apart from +1"},
            {"first-lmms-CapDan-TwilightArea-OriginalByAlf42red.ogg", "markers 176 ms apart from +1, +1.5"},
        },
    };
    return lists;
}

const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new set_table::Environment([]() { set_table::printCounts("Development set"); }));

class DevelopmentSet : public ::testing::TestWithParam<Cut>
{
protected:
    LogCapture log;
};

TEST(DevelopmentSetFiles, ListEveryCutWithItsBeats)
{
    set_table::checkTheSetsFiles(cuts(), 46, {{"main", 30}, {"extra", 10}, {"first-30-s", 6}}, ratchets());
}

TEST_P(DevelopmentSet, ReadsTheDeclaredTempoAndBeats)
{
    set_table::readTheCut(GetParam(), ratchets());
}

TEST_P(DevelopmentSet, ReadsOneTempoWhereverItsChunksStart)
{
    // The detector reads the audio in 5 ms chunks from the track's first sample:
    // a track that starts a fraction of a chunk later is the same music, and
    // must read the same tempo (a bass note's period is longer than a chunk).
    const Cut& cut = GetParam();
    const real_music::Pcm pcm = real_music::decodeFile(real_music::musicFixture(cut.file));
    ASSERT_FALSE(pcm.left.empty()) << cut.file;
    const double first = real_music::analysePcm(pcm).bpm;
    ASSERT_GT(first, 0.0) << cut.file;
    const double chunk = pcm.rate / 200.0;
    bool same = true;
    std::ostringstream reads;
    reads << first << " BPM from the first sample";
    for (const double part : {0.25, 0.5, 0.75}) {
        const double later = real_music::analysePcm(pcm, int(std::lround(part * chunk))).bpm;
        same = same && std::abs(later - first) <= declared_beats::tempoTolerance * first;
        reads << ", " << later << " from " << part << " of a chunk in";
    }
    // The quiet intro's few onsets let the followed beats settle on a slower pulse from some starts.
    static const std::map<std::string, std::string> misses = {
        {"first-lmms-Thomasso-AxeFromThe80s.ogg", "119.3 and 119.1 BPM from a quarter and half a chunk in"},
    };
    set_table::holds("tempo", cut.file, same, misses, reads.str());
}

INSTANTIATE_TEST_SUITE_P(Cuts, DevelopmentSet, ::testing::ValuesIn(cuts()),
                         [](const auto& info) { return set_table::caseName(info.param.file); });

} // namespace DevelopmentSetTest_cpp
