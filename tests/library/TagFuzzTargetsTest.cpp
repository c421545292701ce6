// The tag readers' fuzz targets, as their harnesses run them: every fixture under the
// extension that selects it, a playlist read whole and in pieces, music files analysed;
// the inputs the harnesses found faults with stay mended.
#include "tests/fuzz/targets/M3uEntriesTarget.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/fuzz/targets/TagBackEndsTarget.h"
#include "tests/fuzz/targets/TrackAnalysisTarget.h"
#include "tests/library/support/TagFixtures.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace TagFuzzTargetsTest_cpp {

// Puts one byte in front of the file's bytes: the position of the extension in tagExtensions(),
// which the target reads to pick the suffix. The extension has to match a table entry exactly, dot
// included. One that is not listed fails the calling test and yields an empty input.
QByteArray inputFor(const char* extension, const QByteArray& file)
{
    const auto& extensions = fuzztargets::tagExtensions();
    for (size_t i = 0; i < extensions.size(); ++i)
        if (qstrcmp(extensions[i], extension) == 0)
            return QByteArray(1, char(i)) + file;
    ADD_FAILURE() << extension;
    return QByteArray();
}

TEST(TagBackEndsFuzzTarget, FixturesAreOpenedAndAnswerTags)
{
    struct Case
    {
        const char* fixture;
        const char* extension;
        int opened; ///< by how many back ends
    };
    // TagLib and the decoder's back end each open a music file; WMA opens nothing.
    const Case cases[] = {{"stereo.mp3", ".mp3", 2}, {"stereo16.wav", ".wav", 2}, {"stereo.flac", ".flac", 2},
                          {"stereo.ogg", ".ogg", 2}, {"stereo.m4a", ".m4a", 2},   {"stereo16.aiff", ".aiff", 2}};
    for (const Case& c : cases) {
        // Each case gets a folder of its own, so nothing an earlier fixture left behind can be
        // opened in its place.
        const auto scratch = tagtest::makeScratchFolder();
        const fuzztargets::TagOutcome outcome = fuzztargets::runTagBackEnds(
            inputFor(c.extension, tagtest::bytesOf(tagtest::fixturePath(c.fixture))), scratch->path());
        EXPECT_EQ(outcome.opened, c.opened) << c.fixture;
        EXPECT_GT(outcome.tags, 0) << c.fixture;
    }
    const auto scratch = tagtest::makeScratchFolder();
    EXPECT_EQ(fuzztargets::runTagBackEnds(inputFor(".m3u", "#EXTM3U\n/a.mp3\n/b.mp3\n"), scratch->path()).entries, 4)
        << "two entries, read for tags and for PCM";
}

TEST(TagBackEndsFuzzTarget, SavedInputsAreReadOrRefusedSafely)
{
    ZORVANE_SAVED_INPUTS(inputs, "tag_backends")
    for (const auto& input : inputs) {
        // The outcome is dropped on purpose: an input passes when the run comes back from it,
        // whether or not a back end took the file.
        const auto scratch = fuzztargets::regressionScratch("tag_backends");
        fuzztargets::runTagBackEnds(input.second, scratch->path());
    }
}

TEST(M3uEntriesFuzzTarget, SavedInputsReadTheSameWholeAndInPieces)
{
    // No result is looked at here, so comparing the whole reading with the one in pieces is up to
    // runM3uEntries.
    ZORVANE_SAVED_INPUTS(inputs, "m3u_entries")
    for (const auto& input : inputs)
        fuzztargets::runM3uEntries(input.second);
}

TEST(TrackAnalysisFuzzTarget, FixturesAreAnalysedAndTheirSideFilesReadBack)
{
    const char* const fixtures[] = {"stereo16.wav", "mono24.wav",  "stereo16.aiff", "stereo.mp3",
                                    "stereo.ogg",   "stereo.flac", "stereo.m4a"};
    // The analysis target has its own extension table, so a position taken from tagExtensions()
    // must not be used for it.
    const auto& extensions = fuzztargets::analysisExtensions();
    for (const char* fixture : fixtures) {
        // suffix() returns what follows the last dot without the dot, while the table's entries
        // have it: "stereo.ogg" has to become ".ogg" to match.
        const QString suffix = QLatin1Char('.') + QFileInfo(QLatin1String(fixture)).suffix();
        const auto selected = std::find_if(extensions.begin(), extensions.end(),
                                           [&](const char* e) { return suffix == QLatin1String(e); });
        // Must stop the test here: the distance to end() would otherwise become a selecting byte
        // that stands for no entry.
        ASSERT_NE(selected, extensions.end()) << fixture;
        const auto scratch = tagtest::makeScratchFolder();
        const fuzztargets::TrackAnalysisOutcome outcome = fuzztargets::runTrackAnalysis(
            QByteArray(1, char(selected - extensions.begin())) + tagtest::bytesOf(tagtest::fixturePath(fixture)),
            scratch->path());
        // Both are checked because an analysis that reports success could still have left no peaks
        // to read back.
        EXPECT_TRUE(outcome.analysed) << fixture;
        EXPECT_GT(outcome.peaks, 0) << fixture;
    }
}

TEST(TrackAnalysisFuzzTarget, SavedInputsAreAnalysedOrRefusedSafely)
{
    ZORVANE_SAVED_INPUTS(inputs, "track_analysis")
    for (const auto& input : inputs) {
        const auto scratch = fuzztargets::regressionScratch("track_analysis");
        fuzztargets::runTrackAnalysis(input.second, scratch->path());
    }
}

} // namespace TagFuzzTargetsTest_cpp
