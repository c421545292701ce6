// The tempo and the beat grid on the check set: 19 thirty-second cuts of freely licensed
// MIDI music (rock, pop, funk, metal, R&B, latin, house, dance), each with the tempo and
// the beats its own source declares (tests/fixtures/music/README.md, "Check set").
// The analysis is never changed for one of these cuts: the table is run before and
// after each change, and a change that lowers it is not kept.
//
// Every cut is held as the development set's are (DevelopmentSetTest): the tempo within
// 2 %, the markers a median within 10 ms of the declared beats where the tempo is right,
// the bars from the declared one where the markers lie on the beats, and the same
// tempo, phase and bars from three later starts half a beat apart. The misses of today
// are listed with what they read; the table is a ratchet
// (tests/audiofiles/support/SetTable.h). At the end the counts per set and per style are
// printed.
//
// Two cuts' own audio sits off their declared beats (the README's audio check), by more
// than the 10 ms the markers are held to, as three of the development set's do; their
// markers are held within 40 ms of the beats instead, which still tells half a beat out,
// and their bars are not held. ttsong_iii_imuh3 sits within 4 ms of its beats for 20 s
// and 29 ms before them in its last 10 s, which hold most of its stronger beats (-26.6 ms
// over the cut, as far off as the development set's D_E1M9), so a grid on its audio may
// lie anywhere from 0 to 29 ms from them; a 2/4 bar at 18 s also moves its bar lines by
// two beats, which no grid of four-beat bars follows. tttheme2 is played early of its
// grid, its drums a median 18 ms (-14.1 ms over the cut, further than the development
// set's first-30-s Thomasso at -10.9 ms).
#include "tests/audiofiles/support/SetTable.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace CheckSetTest_cpp {

using declared_beats::Cut;

const std::vector<Cut>& cuts()
{
    static const std::vector<Cut> all = declared_beats::readCuts("check-set.tsv");
    return all;
}

const set_table::Ratchets& ratchets()
{
    static const set_table::Ratchets lists = {
        // Tempo.
        {},
        // Markers.
        {
            {"mid-openmsx-coconut_run2.ogg", "half a beat out"},
            {"mid-openmsx-relax_song.ogg", "half a beat out"},
            {"mid-openmsx-slow_neasy_redfarn.ogg", "a median 145 ms off"},
            {"mid-openmsx-moo_redfarn.ogg", "a median 160 ms off"},
            {"mid-blupi-music006.ogg", "a median 211 ms off"},
        },
        // Bars.
        {
            {"mid-openmsx-harp_harmony.ogg", "half the beats misnumbered"},
        },
        // Markers near the beats, where the audio sits off them.
        {
            {"mid-openmsx-tttheme2.ogg", "half a beat out"},
        },
        // Starts, from +0.5, +1 and +1.5 beats into the cut.
        {
            {"mid-openmsx-say_what_redfarn.ogg", "bars apart from +0.5, +1, +1.5"},
            {"mid-openmsx-moo_redfarn.ogg", "bars apart from +0.5"},
            {"mid-openmsx-city_blues_redfarn.ogg", "bars apart from +0.5"},
            {"mid-openmsx-coconut_run2.ogg", "markers 165 ms apart from +0.5, +1.5"},
            {"mid-openmsx-harp_harmony.ogg", "bars apart from +0.5, +1, +1.5"},
            {"mid-openmsx-no_work_song_redfarn.ogg", "bars apart from +0.5, +1, +1.5"},
            {"mid-openmsx-ttsong_iii_imuh3.ogg", "markers 250 ms apart from +0.5, +1, +1.5"},
            {"mid-openmsx-linns_basket.ogg", "bars apart from +0.5, +1, +1.5"},
        },
    };
    return lists;
}

const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new set_table::Environment([]() { set_table::printCounts("Check set"); }));

class CheckSet : public ::testing::TestWithParam<Cut>
{
protected:
    LogCapture log;
};

TEST(CheckSetFiles, ListEveryCutWithItsBeats)
{
    set_table::checkTheSetsFiles(cuts(), 19, {{"main", 13}, {"extra", 6}}, ratchets());
}

TEST_P(CheckSet, ReadsTheDeclaredTempoAndBeats)
{
    set_table::readTheCut(GetParam(), ratchets());
}

INSTANTIATE_TEST_SUITE_P(Cuts, CheckSet, ::testing::ValuesIn(cuts()),
                         [](const auto& info) { return set_table::caseName(info.param.file); });

} // namespace CheckSetTest_cpp
