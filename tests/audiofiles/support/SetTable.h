#pragma once
// The report-and-ratchet tables of the real music sets (DevelopmentSetTest, CheckSetTest,
// WholePiecesTest): each cut read against what its source declares, the misses of
// today listed with what they read, and the counts per set and style printed at the end.
//
// A ratchet list holds the cuts that do not read right yet. A cut not listed must read
// right; a listed cut that reads right fails too, so that the list is taken in and
// stays true.
#include "audiofiles/decoding/FModImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/audiofiles/support/DeclaredBeats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace declared_beats {

inline void PrintTo(const Cut& cut, std::ostream* out)
{
    *out << cut.file << " at " << cut.bpm;
}

} // namespace declared_beats

namespace set_table {

using declared_beats::Cut;
using declared_beats::Grid;
using declared_beats::Reading;

/** The cuts of a set that do not read right yet, each with what it read when listed.
    Markers are held to the beats only where the tempo reads right, and bars only where
    the markers lie on the beats: a miss there is the earlier one's. Where the cut's
    audio sits off its declared beats (declared_beats::audioOnTheBeats) its markers are
    held near them instead, and its bars not at all. */
struct Ratchets
{
    std::map<std::string, std::string> tempoMisses;
    std::map<std::string, std::string> markerMisses;
    std::map<std::string, std::string> barMisses;
    // Cuts whose audio sits off their beats, with markers not within 40 ms of them.
    std::map<std::string, std::string> nearMisses;
    // Cuts whose tempo, phase or bars differ between the starts below.
    std::map<std::string, std::string> startMisses;
};

// Every cut is also read from these later starts, in beats of its declared tempo into
// the cut: where the music starts must not change what the analysis finds.
constexpr double laterStartsInBeats[] = {0.5, 1.0, 1.5};

/** A cut's reading, for the counts at the end. */
struct Row
{
    Cut cut;
    Reading reading;
    bool markersChecked = false;
    bool barsChecked = false;
    bool nearChecked = false; // the audio sits off the beats: markers held within 40 ms
    bool near = false;
    bool startsAgree = false;       // tempo, phase and bars alike from every start
    bool startsKeepTheBeat = false; // tempo and phase alike from every start
};

/** The rows run so far in this program. */
struct Rows
{
    std::mutex lock;
    std::vector<Row> rows;
};

inline Rows& rows()
{
    static Rows r;
    return r;
}

/** The test name of a cut: its file name without extension, in letters, digits and underscores. */
inline std::string caseName(const std::string& file)
{
    std::string name = file.substr(0, file.find('.'));
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

/** A check of the ratchet: a cut off the list must be right, a cut on it wrong. */
inline void holds(const char* what, const std::string& file, bool right,
                  const std::map<std::string, std::string>& misses, const std::string& reads)
{
    const auto listed = misses.find(file);
    if (listed == misses.end()) {
        EXPECT_TRUE(right) << file << ": " << what << " " << reads << "; to list it: {\"" << file << "\", \"...\"},";
    } else {
        EXPECT_FALSE(right) << file << ": " << what << " passes now (" << reads << "): take it off the list (it read "
                            << listed->second << ")";
    }
}

/** The set's table lists every cut with its beats, and its lists name only its cuts. */
inline void checkTheSetsFiles(const std::vector<Cut>& cuts, size_t count, const std::map<std::string, int>& sets,
                              const Ratchets& ratchets)
{
    ASSERT_EQ(cuts.size(), count);
    std::map<std::string, int> found;
    for (const Cut& cut : cuts) {
        ++found[cut.set];
        EXPECT_TRUE(real_music::musicFixture(cut.file).existsAsFile()) << cut.file;
        EXPECT_GT(cut.beats.size(), size_t(30.0 / (60.0 / cut.bpm)) - 2) << cut.file;
    }
    EXPECT_EQ(found, sets);
    const auto isCut = [&](const std::string& file) {
        return std::any_of(cuts.begin(), cuts.end(), [&](const Cut& c) { return c.file == file; });
    };
    for (const auto& listed :
         {ratchets.tempoMisses, ratchets.markerMisses, ratchets.barMisses, ratchets.nearMisses, ratchets.startMisses}) {
        for (const auto& [file, reads] : listed)
            EXPECT_TRUE(isCut(file)) << file << " is listed but is no cut";
    }
}

/** What the later starts read against the first, for the report; empty where they agree. */
inline std::string startsDiffer(const Grid& first, const Grid& later, double beats, const declared_beats::Agreement& a)
{
    std::ostringstream out;
    out << "from +" << beats << " beat ";
    if (!a.tempo)
        out << later.bpm << " BPM (" << first.bpm << ")";
    else if (!a.phase)
        out << "markers a median " << std::lround(a.medianMs) << " ms apart";
    else if (!a.bars)
        out << a.barsAmiss << " of " << a.barsMatched << " bars apart";
    else
        return {};
    return out.str();
}

/** Reads the cut from its first sample and from the later starts, holds it to the
    table's lists, and keeps its reading for the counts. */
inline void readTheCut(const Cut& cut, const Ratchets& ratchets)
{
    const real_music::Pcm pcm = real_music::decodeFile(real_music::musicFixture(cut.file));
    ASSERT_FALSE(pcm.left.empty()) << cut.file;
    const real_music::Analysis analysis = real_music::analysePcm(pcm);
    ASSERT_TRUE(analysis.read) << cut.file;
    const Grid first = declared_beats::gridOf(analysis);

    Row row;
    row.cut = cut;
    row.reading = declared_beats::grade(cut, first.bpm, first.markers);
    row.markersChecked = declared_beats::audioOnTheBeats(cut) && !cut.beats.empty();
    row.barsChecked = row.markersChecked && cut.barDeclared;
    row.nearChecked = !declared_beats::audioOnTheBeats(cut) && !cut.beats.empty();
    row.near = row.reading.tempoRight && row.reading.medianMs <= declared_beats::nearTheBeatMs;

    row.startsAgree = true;
    row.startsKeepTheBeat = true;
    std::string starts;
    for (const double beats : laterStartsInBeats) {
        const int offset = int(std::lround(beats * 60.0 / cut.bpm * pcm.rate));
        const Grid later = declared_beats::gridOf(real_music::analysePcm(pcm, offset));
        const declared_beats::Agreement agreement = declared_beats::agree(first, later, offset / pcm.rate);
        row.startsKeepTheBeat = row.startsKeepTheBeat && agreement.tempo && agreement.phase;
        row.startsAgree = row.startsAgree && agreement.bars;
        const std::string differs = startsDiffer(first, later, beats, agreement);
        if (!differs.empty())
            starts += (starts.empty() ? "" : "; ") + differs;
    }
    {
        std::lock_guard<std::mutex> hold(rows().lock);
        rows().rows.push_back(row);
    }

    const Reading& reading = row.reading;
    std::ostringstream reads;
    reads << "reads " << reading.bpm << " BPM (declared " << cut.bpm << "), markers a median " << reading.medianMs
          << " ms from the beats, " << reading.misnumbered << " of " << reading.matched << " beats misnumbered";
    std::printf("%-52s %-10s %s; starts %s\n", cut.file.c_str(), cut.set.c_str(), reads.str().c_str(),
                starts.empty() ? "agree" : starts.c_str());
    holds("tempo", cut.file, reading.tempoRight, ratchets.tempoMisses, reads.str());
    if (row.markersChecked && reading.tempoRight)
        holds("markers", cut.file, reading.onTheBeat, ratchets.markerMisses, reads.str());
    if (row.barsChecked && reading.onTheBeat)
        holds("bars", cut.file, reading.barsRight, ratchets.barMisses, reads.str());
    if (row.nearChecked && reading.tempoRight)
        holds("markers near the beats", cut.file, row.near, ratchets.nearMisses, reads.str());
    holds("starts", cut.file, row.startsAgree, ratchets.startMisses, starts.empty() ? "agree" : starts);
}

/** Which part of the table this process ran, where ctest splits it over several. */
inline std::string shardNote(size_t rowsRun)
{
    const char* total = std::getenv("GTEST_TOTAL_SHARDS");
    const char* index = std::getenv("GTEST_SHARD_INDEX");
    if (total == nullptr || index == nullptr || std::atoi(total) <= 1)
        return {};
    return " (part " + std::to_string(std::atoi(index) + 1) + " of " + total + ": the " + std::to_string(rowsRun)
        + " cuts run here; run the program alone for the whole set)";
}

/** The counts of the rows run so far, by set and by style. */
inline void printCounts(const std::string& title)
{
    struct Count
    {
        int cuts = 0, tempo = 0, markers = 0, markersOf = 0, bars = 0, barsOf = 0, starts = 0, beat = 0, near = 0,
            nearOf = 0;
    };
    std::map<std::string, Count> bySet;
    std::map<std::string, Count> byFamily;
    Count all;
    for (const Row& row : rows().rows) {
        for (Count* count : {&bySet[row.cut.set], &byFamily[declared_beats::family(row.cut.style)], &all}) {
            ++count->cuts;
            count->tempo += row.reading.tempoRight;
            count->markersOf += row.markersChecked;
            count->markers += row.markersChecked && row.reading.onTheBeat;
            count->barsOf += row.barsChecked;
            count->bars += row.barsChecked && row.reading.barsRight;
            count->nearOf += row.nearChecked;
            count->near += row.nearChecked && row.near;
            count->starts += row.startsAgree;
            count->beat += row.startsKeepTheBeat;
        }
    }
    // Markers count over every cut held to the beats and bars over every one with declared
    // bars: a wrong tempo is a miss of the markers and bars too.
    const auto print = [](const std::string& name, const Count& c) {
        std::printf("  %-16s tempo %2d of %2d, markers on the beats %2d of %2d, bars from one %2d of %2d, starts "
                    "agree %2d of %2d\n",
                    name.c_str(), c.tempo, c.cuts, c.markers, c.markersOf, c.bars, c.barsOf, c.starts, c.cuts);
    };
    std::printf("%s%s, by set:\n", title.c_str(), shardNote(rows().rows.size()).c_str());
    for (const auto& [name, count] : bySet)
        print(name, count);
    std::printf("By style:\n");
    for (const auto& [name, count] : byFamily)
        print(name, count);
    std::printf("Starts agree on %d of %d cuts (tempo and phase on %d)\n", all.starts, all.cuts, all.beat);
    if (all.nearOf > 0)
        std::printf("Cuts whose audio sits off their beats: markers within %.0f ms on %d of %d\n",
                    declared_beats::nearTheBeatMs, all.near, all.nearOf);
}

/** The decoding layer's system for the whole run, and the counts printed at its end. */
class Environment : public ::testing::Environment
{
public:
    explicit Environment(std::function<void()> print)
        : m_print(std::move(print))
    {
    }
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override
    {
        m_print();
        Pellor::Singleton<FModImp>::destroy();
    }

private:
    std::function<void()> m_print;
};

} // namespace set_table
