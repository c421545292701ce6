// Damaged WAV and AIFF files loaded onto a deck as the browser loads them (through the
// deck's TrackName, which brings the title lines and the loader): each is refused in one
// logged line naming the file and its damage, FFmpeg is never asked to open it, and no
// decoder sizes anything by what its chunks claim. The deck is left without a track.
// And AIFF files JUCE's reader does not read: the FMOD layer plays them, and one that no
// decoder reads is refused in a line that names what is unsupported.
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
    const Bytes bytes = tableFile(name);
    if (bytes.getSize() == 0)
        ADD_FAILURE() << "no damaged file " << name;
    return bytes;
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
        {"generated-list.wav", fromTable("wav-list-claims-2-gb"), "damaged WAV file: its LIST chunk at byte 36"},
        {"category-before-the-sound.aif", fromTable("aiff-category-of-one-letter-before-the-sound"),
         "damaged AIFF file: its cate chunk at byte 38 ends inside a category field"},
        // Where a chunk of odd size lacks its pad byte, the line names no chunk the file lacks.
        {"list-without-its-pad-byte.wav", fromTable("wav-list-without-its-pad-byte"),
         "damaged WAV file: its chunk list stops making sense at byte 50, after its LIST chunk at byte 36, whose pad "
         "byte is missing"},
        {"no-sound.wav", fromTable("rf64-ds64-gives-no-sound"),
         "damaged WAV file: its data chunk at byte 72 holds no sound: its ds64 chunk gives it 0 bytes"},
        {"sound-offset-past-its-end.aif", fromTable("aiff-sound-offset-past-its-end"),
         "damaged AIFF file: its SSND chunk at byte 38 holds no sound: its offset puts the sound at byte 1054, and the "
         "chunk ends at byte 78"},
        {"5000-empty-chunks.wav", fromTable("wav-5000-empty-chunks"),
         "damaged WAV file: it holds more than 1024 chunks in its 40068 bytes"},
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

TEST(DamagedTrackLoadTest, AiffFilesJuceDoesNotReadPlayThroughTheFmodLayerOrSayWhatIsUnsupported)
{
    struct Case
    {
        const char* fileName;
        Bytes bytes;
        int frames;       ///< what it plays; 0 when refused
        const char* said; ///< the refusal's line after the path
    };
    const Case cases[] = {
        // The AIFF fuzzing found: its category chunk after the sound is cut from view.
        {"category-of-one-letter.aif", foundByFuzzing("damaged-aiff-category-of-one-letter"), 4, nullptr},
        {"comm-after-the-sound.aif", fromTable("aiff-sound-before-comm"), 6, nullptr},
        {"a-law.aif", fromTable("aifc-a-law"), 6, nullptr},
        {"mu-law.aif", fromTable("aifc-mu-law"), 6, nullptr},
        {"ima4.aif", fromTable("aifc-ima4"), 128, nullptr},
        {"double.aif", fromTable("aifc-64-bit-float"), 6, nullptr},
        {"claims-27-hours.aif", fromTable("aiff-claims-4294967295-frames"), 6, nullptr},
        {"unknown-compression.aif", fromTable("aifc-unknown-compression"), 0,
         "  -- unsupported format: AIFF with compressed samples (XYZ1)"},
    };
    FileManagers managers;
    TestFolder folder;
    DeckControlHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const juce::File file = folder.file(c.fileName);
        ASSERT_TRUE(file.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        const juce::String path = file.getFullPathName();

        JuceLogCapture juceLog;
        h.observer.clear();
        h.writeTrackName(1, QString::fromStdString(path.toStdString()));
        waitUntil([&] {
            h.idle();
            return h.notified("abortingFileLoading", 1) || (h.notified("fileLoaded", 1) && h.model(1).isFullyLoaded());
        });
        if (c.said == nullptr) {
            EXPECT_EQ(juceLog.count("Couldn't"), 0) << juceLog.text();
            EXPECT_TRUE(h.model(1).isFullyLoaded());
            EXPECT_EQ(h.model(1).getTotalLength(), c.frames);
        } else {
            EXPECT_TRUE(h.notified("abortingFileLoading", 1));
            ASSERT_EQ(juceLog.count(path), 1) << juceLog.text();
            EXPECT_TRUE(juceLog.contains("Couldn't open " + path + c.said)) << juceLog.text();
        }
    }
}

} // namespace DamagedTrackLoadTest_cpp
