// The tempo and the beat grid on the development set: 46 thirty-second cuts of freely
// licensed music of the kinds DJs play, each with the tempo and the beats its own
// source declares (an LMMS project, a MIDI file, a tracker module; how they were
// made and their licences are in tests/fixtures/music/README.md, "Development set").
//
// Every cut is held to three things: the tempo read (within 2 %), the markers on the
// declared beats (median within 10 ms, at the right tempo), and the bars numbered
// from the declared beat one. Not every cut reads right yet: the misses are listed
// below with what they read, and the table is a ratchet. A cut not listed must read
// right; a listed cut that reads right fails too, so that the list is taken in and
// stays true. At the end the counts per set and per style are printed.
#include "audiofiles/decoding/FModImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/audiofiles/support/RealMusicAnalysis.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace DevelopmentSetTest_cpp {

using real_music::musicFixture;

struct DeclaredBeat
{
    double seconds;
    int beatInBar; // 1 to 4
};

struct Cut
{
    std::string file;
    double bpm = 0.0;
    std::string style;
    std::string set; // main, extra or first-30-s
    std::vector<DeclaredBeat> beats;
    bool barDeclared = false;
};

void PrintTo(const Cut& cut, std::ostream* out)
{
    *out << cut.file << " at " << cut.bpm;
}

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

/** The cut's declared beats and whether its bar start is declared (the trackers'
    bars are assumed); beats/<cut>.tsv. */
void readBeats(Cut& cut)
{
    const std::string stem = cut.file.substr(0, cut.file.rfind('.'));
    std::ifstream in(musicFixture("beats/" + stem + ".tsv").getFullPathName().toStdString());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) {
            if (line.find("Bar start: declared") != std::string::npos)
                cut.barDeclared = true;
            continue;
        }
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() >= 2)
            cut.beats.push_back({std::stod(fields[0]), std::stoi(fields[1])});
    }
}

std::vector<Cut> readCuts()
{
    std::vector<Cut> cuts;
    std::ifstream in(musicFixture("development-set.tsv").getFullPathName().toStdString());
    std::string line;
    std::map<std::string, size_t> column;
    if (std::getline(in, line)) {
        const std::vector<std::string> names = splitTabs(line);
        for (size_t i = 0; i < names.size(); ++i)
            column[names[i]] = i;
    }
    for (const char* needed : {"file", "bpm", "style", "set"}) {
        if (!column.count(needed))
            return {};
    }
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() <= std::max({column["file"], column["bpm"], column["style"], column["set"]}))
            continue;
        Cut cut;
        cut.file = fields[column["file"]];
        cut.bpm = std::stod(fields[column["bpm"]]);
        cut.style = fields[column["style"]];
        cut.set = fields[column["set"]];
        readBeats(cut);
        cuts.push_back(cut);
    }
    return cuts;
}

const std::vector<Cut>& cuts()
{
    static const std::vector<Cut> all = readCuts();
    return all;
}

// The declared tempi are exact; a wrong octave (50 or 100 %) or a triplet
// relative (33 %) lies far outside 2 %.
constexpr double tempoTolerance = 0.02;
// The source's beat times and the audio's onsets agree within a few ms (the
// README's audio check: -3.1 to +8.7 ms); a marker further than this from the
// beat is heard off it when a cue or loop snaps there.
constexpr double onTheBeatMs = 10.0;

// Cuts whose audio does not sit on their declared beats (the README's audio
// check): their markers are not held to those beats.
const std::set<std::string> audioOffTheDeclaredBeats = {
    "mid-freedoom1-D_E1M4.ogg",              // +47.9 ms, the onsets scatter by up to 100 ms
    "mid-freedoom1-D_E1M9.ogg",              // +26.4 ms here, +3 ms elsewhere in the piece
    "first-lmms-Thomasso-AxeFromThe80s.ogg", // -10.9 ms, a quiet intro with few sharp onsets
};

// The cuts that do not read right yet, with what the analysis gives for them.
// Markers are held to the beats only where the tempo reads right, and bars only
// where the markers lie on the beats: a miss there is the earlier one's.
const std::map<std::string, std::string> tempoMisses = {
    {"first-lmms-Thomasso-AxeFromThe80s.ogg", "66.8 BPM"},
};
const std::map<std::string, std::string> markerMisses = {
    {"lmms-Jousboxx-BuzzerBeater.ogg", "a median 112 ms off"},
    {"lmms-Oglsdl-Dr8v2.ogg", "half a beat out"},
    {"first-mid-freedoom2-D_BETWEE.ogg", "a median 11 ms off"},
};
const std::map<std::string, std::string> barMisses = {
    {"mid-freedoom1-D_E2M5.ogg", "half the beats misnumbered"},
    {"lmms-EsoXLB-CPU.ogg", "a beat early"},
    {"first-lmms-EsoXLB-CPU.ogg", "two beats off"},
    {"lmms-Settel-InnerRecreation.ogg", "two beats off"},
    {"first-lmms-Momo64-esp.ogg", "two beats off"},
};

/** How the analysis reads a cut against what its source declares. */
struct Reading
{
    double bpm = 0.0;
    bool tempoRight = false;
    bool markersChecked = false;
    double medianMs = 0.0;
    bool onTheBeat = false;
    bool barsChecked = false;
    int misnumbered = 0;
    int matched = 0;
    bool barsRight = false;
};

Reading grade(const Cut& cut, const real_music::Analysis& analysis)
{
    Reading reading;
    reading.bpm = analysis.bpm;
    reading.tempoRight = std::abs(analysis.bpm - cut.bpm) <= tempoTolerance * cut.bpm;
    reading.markersChecked = audioOffTheDeclaredBeats.count(cut.file) == 0 && !cut.beats.empty();
    reading.barsChecked = reading.markersChecked && cut.barDeclared;

    std::vector<std::pair<double, int>> markers; // seconds, index
    for (size_t i = 0; i + 2 < analysis.markers.size(); i += 3)
        markers.push_back({analysis.markers[i] / analysis.sampleRate, analysis.markers[i + 1]});
    std::sort(markers.begin(), markers.end());
    if (markers.empty())
        return reading;

    const double beat = 60.0 / cut.bpm;
    std::vector<double> distances;
    for (const DeclaredBeat& declared : cut.beats) {
        const auto after = std::lower_bound(markers.begin(), markers.end(), std::make_pair(declared.seconds, INT_MIN));
        auto nearest = after;
        if (after == markers.end()
            || (after != markers.begin()
                && declared.seconds - std::prev(after)->first < after->first - declared.seconds))
            nearest = std::prev(after);
        const double distance = std::abs(nearest->first - declared.seconds);
        distances.push_back(distance * 1000.0);
        // A marker numbers this beat when it lies within a quarter of it.
        if (distance < beat / 4.0) {
            ++reading.matched;
            if ((nearest->second % 4 == 0) != (declared.beatInBar == 1))
                ++reading.misnumbered;
        }
    }
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    reading.medianMs = distances[distances.size() / 2];
    reading.onTheBeat = reading.tempoRight && reading.medianMs <= onTheBeatMs;
    reading.barsRight = reading.onTheBeat && reading.misnumbered == 0;
    return reading;
}

/** The readings of the cuts run so far, for the counts printed at the end. */
struct Results
{
    std::mutex lock;
    std::vector<std::pair<Cut, Reading>> readings;
};

Results& results()
{
    static Results r;
    return r;
}

std::string family(const std::string& style)
{
    for (const char* name : {"house", "techno", "trance", "electro", "drum and bass", "hip-hop", "metal", "funk",
                             "latin", "chiptune", "electronic"}) {
        if (style.find(name) != std::string::npos)
            return name;
    }
    if (style.find("rock") != std::string::npos)
        return "rock";
    return style;
}

void printCounts()
{
    struct Count
    {
        int cuts = 0, tempo = 0, markers = 0, markersOf = 0, bars = 0, barsOf = 0;
    };
    std::map<std::string, Count> bySet;
    std::map<std::string, Count> byFamily;
    for (const auto& [cut, reading] : results().readings) {
        for (Count* count : {&bySet[cut.set], &byFamily[family(cut.style)]}) {
            ++count->cuts;
            count->tempo += reading.tempoRight;
            count->markersOf += reading.markersChecked;
            count->markers += reading.markersChecked && reading.onTheBeat;
            count->barsOf += reading.barsChecked;
            count->bars += reading.barsChecked && reading.barsRight;
        }
    }
    const auto print = [](const std::string& name, const Count& c) {
        std::printf("  %-16s tempo %2d of %2d, markers on the beats %2d of %2d, bars from one %2d of %2d\n",
                    name.c_str(), c.tempo, c.cuts, c.markers, c.markersOf, c.bars, c.barsOf);
    };
    std::printf("Development set, by set:\n");
    for (const auto& [name, count] : bySet)
        print(name, count);
    std::printf("By style:\n");
    for (const auto& [name, count] : byFamily)
        print(name, count);
}

class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override
    {
        if (!results().readings.empty())
            printCounts();
        Pellor::Singleton<FModImp>::destroy();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

/** A check of the ratchet: a cut off the list must be right, a cut on it wrong. */
void holds(const char* what, const Cut& cut, bool right, const std::map<std::string, std::string>& misses,
           const std::string& reads)
{
    const auto listed = misses.find(cut.file);
    if (listed == misses.end()) {
        EXPECT_TRUE(right) << cut.file << ": " << what << " " << reads;
    } else {
        EXPECT_FALSE(right) << cut.file << ": " << what << " passes now (" << reads
                            << "): take it off the list (it read " << listed->second << ")";
    }
}

class DevelopmentSet : public ::testing::TestWithParam<Cut>
{
protected:
    LogCapture log;
};

TEST(DevelopmentSetFiles, ListEveryCutWithItsBeats)
{
    ASSERT_EQ(cuts().size(), 46u);
    std::map<std::string, int> sets;
    for (const Cut& cut : cuts()) {
        ++sets[cut.set];
        EXPECT_TRUE(musicFixture(cut.file).existsAsFile()) << cut.file;
        EXPECT_GT(cut.beats.size(), size_t(30.0 / (60.0 / cut.bpm)) - 2) << cut.file;
    }
    EXPECT_EQ(sets["main"], 30);
    EXPECT_EQ(sets["extra"], 10);
    EXPECT_EQ(sets["first-30-s"], 6);
    for (const auto& listed : {tempoMisses, markerMisses, barMisses}) {
        for (const auto& [file, reads] : listed)
            EXPECT_TRUE(std::any_of(cuts().begin(), cuts().end(), [&](const Cut& c) { return c.file == file; }))
                << file << " is listed but is no cut";
    }
}

TEST_P(DevelopmentSet, ReadsTheDeclaredTempoAndBeats)
{
    const Cut cut = GetParam();
    const real_music::Analysis analysis = real_music::analyseFile(musicFixture(cut.file));
    ASSERT_TRUE(analysis.read) << cut.file;
    const Reading reading = grade(cut, analysis);
    {
        std::lock_guard<std::mutex> hold(results().lock);
        results().readings.push_back({cut, reading});
    }
    std::ostringstream reads;
    reads << "reads " << reading.bpm << " BPM (declared " << cut.bpm << "), markers a median " << reading.medianMs
          << " ms from the beats, " << reading.misnumbered << " of " << reading.matched << " beats misnumbered";
    std::printf("%-52s %-10s %s\n", cut.file.c_str(), cut.set.c_str(), reads.str().c_str());
    holds("tempo", cut, reading.tempoRight, tempoMisses, reads.str());
    if (reading.markersChecked && reading.tempoRight)
        holds("markers", cut, reading.onTheBeat, markerMisses, reads.str());
    if (reading.barsChecked && reading.onTheBeat)
        holds("bars", cut, reading.barsRight, barMisses, reads.str());
}

INSTANTIATE_TEST_SUITE_P(Cuts, DevelopmentSet, ::testing::ValuesIn(cuts()), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace DevelopmentSetTest_cpp
