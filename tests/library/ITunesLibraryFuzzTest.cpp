// The iTunes library's fuzz target, as the harness runs it: a real library reads whole and
// lists its songs; the inputs the harness found faults with stay mended.
#include "tests/fuzz/targets/ITunesLibraryTarget.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/library/support/ITunesLibraryFile.h"
#include "tests/library/support/ITunesReaderRun.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <gtest/gtest.h>

namespace ITunesLibraryFuzzTest_cpp {

using namespace librarytest;

TEST(ITunesLibraryFuzzTarget, ARealLibraryReadsWholeAndListsItsSongs)
{
    GrantedPriorities priorities;
    const auto scratch = makeLibraryFolder();
    const QByteArray library =
        libraryXml({libraryTrack(1, "One", "file:///a.mp3"), libraryTrack(2, "Two", "file:///b.mp3")},
                   {{"Both", {1, 2}}, {"One", {1}}});
    const fuzztargets::ITunesLibraryOutcome outcome = fuzztargets::runITunesLibrary(library, scratch->path());
    EXPECT_TRUE(outcome.consistent);
    EXPECT_EQ(outcome.state, iTunesLibraryReader::Read);
    EXPECT_EQ(outcome.playlists, 2);
    // Songs are counted per playlist entry, not per track: "Both" gives 2 and "One" gives 1, so
    // two tracks make 3.
    EXPECT_EQ(outcome.songs, 3);

    // A third of the bytes ends long before the closing tags, so the read must end as Corrupt, yet
    // the outcome still has to be consistent.
    const fuzztargets::ITunesLibraryOutcome cut =
        fuzztargets::runITunesLibrary(library.left(library.size() / 3), scratch->path());
    EXPECT_TRUE(cut.consistent);
    EXPECT_EQ(cut.state, iTunesLibraryReader::Corrupt);
}

TEST(ITunesLibraryFuzzTarget, SavedInputsAreReadOrRefusedSafely)
{
    ZORVANE_SAVED_INPUTS(inputs, "itunes_library")
    GrantedPriorities priorities;
    for (const auto& input : inputs) {
        const auto scratch = fuzztargets::regressionScratch("itunes_library");
        // No particular state is asked for, since a saved input may be read or refused. EXPECT
        // rather than ASSERT lets the loop go on to the remaining inputs after a failure, and
        // input.first names the one that failed.
        EXPECT_TRUE(fuzztargets::runITunesLibrary(input.second, scratch->path()).consistent) << qPrintable(input.first);
    }
}

} // namespace ITunesLibraryFuzzTest_cpp
