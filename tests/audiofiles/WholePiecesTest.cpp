// The pieces of the development and check sets analysed whole, 31 s to 10 minutes each,
// against the analysis of their 30-second cuts: at the cut's place in the piece the
// whole track's tempo, markers and bars must be the cut's, since a DJ loads whole tracks
// and what the cuts' tables check must hold there too. The renders are too large for the
// repository; scripts/render-whole-pieces.sh makes them from the Debian packages the
// sets come from (tests/fixtures/music/README.md), into build/whole-pieces/ or the
// folder ZORVANE_WHOLE_PIECES names. Without them the table is skipped.
//
// The cuts whose whole track reads otherwise today are listed with what they read; the
// table is a ratchet (tests/audiofiles/support/SetTable.h). At the end the counts per
// set and per style are printed; ctest runs the table in parts, each printing its own.
#include "tests/audiofiles/support/SetTable.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace WholePiecesTest_cpp {

using declared_beats::Cut;
using declared_beats::Grid;

constexpr const char* renderCommand = "scripts/render-whole-pieces.sh";

juce::File cacheFolder()
{
    if (const char* folder = std::getenv("ZORVANE_WHOLE_PIECES"))
        return juce::File(juce::String(folder));
    const char* source = std::getenv("ZORVANE_SOURCE_DIR");
    return juce::File(juce::String(source ? source : ".")).getChildFile("build/whole-pieces");
}

/** A piece rendered whole and the cuts of it in the sets. */
struct Piece
{
    std::string render;                            // the cut's name without "first-"
    std::vector<std::pair<std::string, Cut>> cuts; // set name, cut
};

void PrintTo(const Piece& piece, std::ostream* out)
{
    *out << piece.render;
}

std::vector<Piece> readPieces()
{
    std::vector<Piece> pieces;
    std::map<std::string, size_t> at;
    for (const auto& [set, table] : {std::pair<std::string, std::string> {"development", "development-set.tsv"},
                                     std::pair<std::string, std::string> {"check", "check-set.tsv"}}) {
        for (const Cut& cut : declared_beats::readCuts(table)) {
            std::string render = cut.file;
            if (render.rfind("first-", 0) == 0)
                render.erase(0, 6);
            if (!at.count(render)) {
                at[render] = pieces.size();
                pieces.push_back({render, {}});
            }
            pieces[at[render]].cuts.push_back({set, cut});
        }
    }
    return pieces;
}

const std::vector<Piece>& allPieces()
{
    static const std::vector<Piece> all = readPieces();
    return all;
}

bool anyRendered()
{
    for (const Piece& piece : allPieces()) {
        if (cacheFolder().getChildFile(piece.render).existsAsFile())
            return true;
    }
    return false;
}

/** The table's rows: every piece where the folder holds renders, none where it holds none. */
std::vector<Piece> rows()
{
    return anyRendered() ? allPieces() : std::vector<Piece> {};
}

// LMMS renders are not bit-identical from one run to the next, and on these pieces the
// analysis of the whole track follows the difference: of three renders, each of them
// read as its cut in some and otherwise in others. Their readings are printed, not held.
const std::map<std::string, std::string> unsteady = {
    {"first-lmms-Momo64-esp.ogg", "bars apart in one render of three"},
    {"lmms-Oglsdl-PpTrip.ogg", "markers 59 ms apart in one render of three"},
    {"lmms-Settel-InnerRecreation.ogg", "bars apart in one render of three, 74.0 BPM whole in another"},
    {"lmms-Oglsdl-Dr8v2.ogg", "markers 248 ms apart in one render of three"},
};

// The cuts whose whole piece reads otherwise at the cut's place today.
const std::map<std::string, std::string> wholeMisses = {
    // Development set.
    {"lmms-EsoXLB-CPU.ogg", "bars apart"},
    {"first-lmms-EsoXLB-CPU.ogg", "bars apart"},
    {"lmms-Impulslogik-Zen.ogg", "bars apart"},
    {"lmms-Momo64-esp.ogg", "bars apart"},
    {"lmms-Thomasso-AxeFromThe80s.ogg", "bars apart"},
    {"first-lmms-Thomasso-AxeFromThe80s.ogg", "whole 140.0 BPM, the cut 68.1"},
    {"lmms-StrictProduction-DearJonDoe.ogg", "whole 174.0 BPM, the cut 87.0"},
    {"mid-freedoom1-D_E1M9.ogg", "markers 22 ms apart"},
    {"mid-freedoom1-D_E1M1.ogg", "whole 93.0 BPM, the cut 186.0"},
    {"mid-freedoom1-D_E2M5.ogg", "bars apart"},
    {"xm-heroes03.ogg", "bars apart"},
    {"xm-heroes04.ogg", "bars apart"},
    {"xm-heroes09.ogg", "bars apart"},
    {"lmms-Jousboxx-BuzzerBeater.ogg", "bars apart"},
    {"xm-heroes05.ogg", "bars apart"},
    // Check set.
    {"mid-openmsx-city_blues_redfarn.ogg", "bars apart"},
    {"mid-openmsx-coconut_run2.ogg", "markers 164 ms apart"},
    {"mid-openmsx-run_for_your_life.ogg", "markers 175 ms apart"},
    {"mid-blupi-music006.ogg", "markers 210 ms apart"},
    {"mid-blupi-music009.ogg", "bars apart"},
};

/** A cut's agreement with its whole piece, for the counts at the end. */
struct Result
{
    std::string set;
    Cut cut;
    bool wholeTempoRight = false;
    declared_beats::Agreement agreement;
};

struct Results
{
    std::mutex lock;
    std::vector<Result> results;
};

Results& results()
{
    static Results r;
    return r;
}

void printCounts()
{
    if (results().results.empty())
        return;
    struct Count
    {
        int cuts = 0, tempo = 0, phase = 0, bars = 0, wholeRight = 0;
    };
    std::map<std::string, Count> bySet;
    std::map<std::string, Count> byFamily;
    Count all;
    for (const Result& r : results().results) {
        for (Count* count : {&bySet[r.set + " " + r.cut.set], &byFamily[declared_beats::family(r.cut.style)], &all}) {
            ++count->cuts;
            count->tempo += r.agreement.tempo;
            count->phase += r.agreement.tempo && r.agreement.phase;
            count->bars += r.agreement.bars;
            count->wholeRight += r.wholeTempoRight;
        }
    }
    const auto print = [](const std::string& name, const Count& c) {
        std::printf("  %-22s whole track agrees with the cut %2d of %2d (tempo %2d, phase %2d); reads the declared "
                    "tempo %2d\n",
                    name.c_str(), c.bars, c.cuts, c.tempo, c.phase, c.wholeRight);
    };
    std::printf("Whole pieces%s, by set:\n", set_table::shardNote(results().results.size()).c_str());
    for (const auto& [name, count] : bySet)
        print(name, count);
    std::printf("By style:\n");
    for (const auto& [name, count] : byFamily)
        print(name, count);
    std::printf("Whole tracks agree with their cuts on %d of %d cuts\n", all.bars, all.cuts);
}

const auto* const environment = ::testing::AddGlobalTestEnvironment(new set_table::Environment(printCounts));

class WholePieces : public ::testing::TestWithParam<Piece>
{
protected:
    LogCapture log;
};

TEST(WholePiecesCache, HoldsTheRenders)
{
    if (!anyRendered())
        GTEST_SKIP() << "no whole pieces in " << cacheFolder().getFullPathName().toStdString() << ": run "
                     << renderCommand << " to render them (about 70 MB; LMMS's renders take the most time)";
    for (const auto& listed : {wholeMisses, unsteady}) {
        for (const auto& [file, reads] : listed) {
            bool isCut = false;
            for (const Piece& piece : allPieces()) {
                for (const auto& [set, cut] : piece.cuts)
                    isCut = isCut || cut.file == file;
            }
            EXPECT_TRUE(isCut) << file << " is listed but is no cut";
        }
    }
    for (const auto& [file, reads] : unsteady)
        EXPECT_EQ(wholeMisses.count(file), 0u) << file << " is listed as a miss and as unsteady";
}

TEST_P(WholePieces, AgreeWithTheirCuts)
{
    const Piece& piece = GetParam();
    const juce::File render = cacheFolder().getChildFile(piece.render);
    if (!render.existsAsFile())
        GTEST_SKIP() << piece.render << " is not rendered: run " << renderCommand;
    const real_music::Analysis whole = real_music::analyseFile(render);
    ASSERT_TRUE(whole.read) << piece.render;
    const Grid wholeGrid = declared_beats::gridOf(whole);
    std::printf("%s: %.0f s, reads %g BPM\n", piece.render.c_str(), whole.seconds, whole.bpm);
    for (const auto& [set, cut] : piece.cuts) {
        const real_music::Analysis analysis = real_music::analyseFile(real_music::musicFixture(cut.file));
        ASSERT_TRUE(analysis.read) << cut.file;
        const Grid cutGrid = declared_beats::gridOf(analysis);
        Result result;
        result.set = set;
        result.cut = cut;
        result.wholeTempoRight = std::abs(whole.bpm - cut.bpm) <= declared_beats::tempoTolerance * cut.bpm;
        result.agreement = declared_beats::agree(wholeGrid, cutGrid, cut.startSeconds);
        {
            std::lock_guard<std::mutex> hold(results().lock);
            results().results.push_back(result);
        }
        const declared_beats::Agreement& a = result.agreement;
        std::ostringstream reads;
        reads << "whole " << whole.bpm << " BPM, cut " << cutGrid.bpm << " BPM (declared " << cut.bpm << ")";
        if (a.tempo)
            reads << ", markers a median " << a.medianMs << " ms apart, " << a.barsAmiss << " of " << a.barsMatched
                  << " bars apart";
        const auto unsteadyRow = unsteady.find(cut.file);
        std::printf("%-52s %-22s %s%s\n", cut.file.c_str(), (set + " " + cut.set).c_str(), reads.str().c_str(),
                    unsteadyRow == unsteady.end() ? "" : ("; not held, as it reads " + unsteadyRow->second).c_str());
        if (unsteadyRow == unsteady.end())
            set_table::holds("the whole track", cut.file, a.bars, wholeMisses, reads.str());
    }
}

// Without renders the table has no rows: HoldsTheRenders says so, once.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WholePieces);
INSTANTIATE_TEST_SUITE_P(Pieces, WholePieces, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return set_table::caseName(info.param.render); });

} // namespace WholePiecesTest_cpp
