// Damaged WAV and AIFF files loaded onto a deck as the browser loads them (through the
// deck's TrackName, which brings the title lines and the loader): each is refused in one
// logged line naming the file and its damage, FFmpeg is never asked to open it, and no
// decoder sizes anything by what its chunks claim. The deck is left without a track.
#include "tests/common/AllocationCounter.h"
#include "tests/common/DamagedAudioFiles.h"
#include "tests/common/FfmpegOpenHooks.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/DeckControlHarness.h"
#include "tests/controls/support/FileManagers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DamagedTrackLoadTest_cpp {

using namespace controlstest;
using namespace damagedfiles;

// No load of a file of a few hundred bytes needs more at once than this.
constexpr std::size_t kMostBytesAtOnce = size_t(64) << 20;

/** The bytes of a file of the damaged table. */
Bytes fromTable(const std::string& name)
{
    for (const DamagedFile& file : damagedFiles())
        if (file.name == name)
            return file.bytes;
    ADD_FAILURE() << "no damaged file " << name;
    return {};
}

TEST(DamagedTrackLoadTest, ADamagedWavOrAiffIsRefusedInOneLineBeforeAnyReaderOpensIt)
{
    struct Case
    {
        const char* fileName;
        Bytes bytes;
        const char* said;
    };
    const Bytes wav = foundByFuzzing("damaged-wav-list-claims-2-gb");
    const Case cases[] = {
        {"list-claims-2-gb.wav", wav, "damaged WAV file: its LIST chunk at byte 60 claims 2147483674 bytes"},
        // The name does not matter: no decoder is chosen before the chunks are walked.
        {"list-claims-2-gb.mp3", wav, "damaged WAV file: its LIST chunk at byte 60"},
        {"category-of-one-letter.aif", foundByFuzzing("damaged-aiff-category-of-one-letter"),
         "damaged AIFF file: its cate chunk at byte 62 ends inside a category field"},
        {"generated-list.wav", fromTable("wav-list-claims-2-gb"), "damaged WAV file: its LIST chunk at byte 36"},
        {"generated-category.aif", fromTable("aiff-category-of-one-letter"),
         "damaged AIFF file: its cate chunk at byte 78"},
    };
    FileManagers managers;
    TestFolder folder;
    DeckControlHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const juce::File file = folder.file(c.fileName);
        ASSERT_TRUE(file.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        const juce::String path = file.getFullPathName();

        LogCapture qtLog;
        JuceLogCapture juceLog;
        AllocationCounter::resetLargest();
        h.observer.clear();
        h.writeTrackName(1, QString::fromStdString(path.toStdString()));
        waitUntil([&] {
            h.idle();
            return h.notified("abortingFileLoading", 1) || h.notified("fileLoaded", 1);
        });
        EXPECT_TRUE(h.notified("abortingFileLoading", 1));

        // One line, the decoder choice's, that says what is wrong; nothing else names the file.
        ASSERT_EQ(juceLog.count(path), 1) << juceLog.text();
        EXPECT_TRUE(juceLog.contains("Couldn't open " + path + "  -- " + c.said)) << juceLog.text();
        EXPECT_EQ(qtLog.count(QString::fromStdString(path.toStdString())), 0)
            << qtLog.messages().join('\n').toStdString();
        EXPECT_EQ(ffmpegopens::of(path.toStdString()), 0);
        if (AllocationCounter::countsMalloc()) {
            EXPECT_LE(AllocationCounter::largest(), kMostBytesAtOnce);
        }
        EXPECT_FALSE(h.model(1).isFullyLoaded());
        EXPECT_FALSE(h.notified("fileLoaded", 1));
        EXPECT_EQ(h.text(1, "SongName"), QString());
    }
}

} // namespace DamagedTrackLoadTest_cpp
