// Readers of audio-side files fed the inputs their fuzz harnesses found faults
// with (tests/fuzz/regressions/<harness>/), and the mount table's byte paths.
#include "audiofiles/metadata/IPodManagerImp.h"
#include "foundation/utils/PellorUtils.h"
#include "tests/common/AllocationCounter.h"
#include "tests/fuzz/targets/AnalysisXmlTarget.h"
#include "tests/fuzz/targets/DecodersTarget.h"
#include "tests/fuzz/targets/IpodDatabaseTarget.h"
#include "tests/fuzz/targets/MountTableTarget.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/fuzz/targets/SideFileTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace FuzzRegressionTest_cpp {

using fuzztargets::regressionScratch;

/** Text JUCE may walk: valid UTF-8 up to its end, no NUL inside. */
bool isSafeText(const juce::String& text)
{
    return juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), std::numeric_limits<int>::max())
        && std::strlen(text.toRawUTF8()) == text.getNumBytesAsUTF8();
}

void expectSafeRecord(const Metadata& metadata, const QString& input)
{
    for (int i = 0; i < MetaFieldCount; ++i)
        EXPECT_TRUE(isSafeText(metadata[EMetaData(i)])) << qPrintable(input) << " field " << i;
}

TEST(FuzzRegressionTest, SideFilesAreReadOrRefusedAsSafeText)
{
    ZORVANE_SAVED_INPUTS(inputs, "side_file")
    for (const auto& input : inputs) {
        const auto scratch = regressionScratch("side_file");
        const fuzztargets::SideFileOutcome outcome = fuzztargets::runSideFile(input.second, scratch->path());
        EXPECT_TRUE(outcome.metadataVersion == 0 || outcome.metadataVersion >= 5) << qPrintable(input.first);
        expectSafeRecord(outcome.metadata, input.first);
    }
}

TEST(FuzzRegressionTest, DamagedAnalysisFilesAreRefused)
{
    ZORVANE_SAVED_INPUTS(inputs, "analysis_xml")
    for (const auto& input : inputs) {
        const auto scratch = regressionScratch("analysis_xml");
        EXPECT_FALSE(fuzztargets::runAnalysisXml(input.second, scratch->path())) << qPrintable(input.first);
    }
}

TEST(FuzzRegressionTest, DamagedIpodDatabasesYieldNoPlaylists)
{
    ZORVANE_SAVED_INPUTS(inputs, "ipod_db")
    for (const auto& input : inputs) {
        const auto scratch = regressionScratch("ipod_db");
        EXPECT_EQ(fuzztargets::runIpodDatabase(input.second, scratch->path()), 0) << qPrintable(input.first);
    }
}

TEST(FuzzRegressionTest, MountTablesGiveSafeMountPoints)
{
    ZORVANE_SAVED_INPUTS(inputs, "mount_table")
    for (const auto& input : inputs) {
        const auto scratch = regressionScratch("mount_table");
        for (const juce::String& point : fuzztargets::runMountTable(input.second, scratch->path()))
            EXPECT_TRUE(isSafeText(point)) << qPrintable(input.first);
    }
}

TEST(FuzzRegressionTest, DamagedMusicFilesGiveSafeTags)
{
    ZORVANE_SAVED_INPUTS(inputs, "decoders")
    for (const auto& input : inputs) {
        const auto scratch = regressionScratch("decoders");
        const fuzztargets::DecoderOutcome outcome = fuzztargets::runDecoders(input.second, scratch->path());
        expectSafeRecord(outcome.metadata, input.first);
    }
}

// What fuzzing the decoders found in WAV and AIFF files whose chunks claim more than they
// hold: no decoder opens the WAV whose list claims 2 GB, none sizes anything by a claim,
// and the AIFF whose category chunk after its sound holds one letter plays with that chunk
// cut from the readers' view (a read past it would stop the sanitized run). The metadata
// reader gives only the file's name.
TEST(FuzzRegressionTest, DamagedChunksFoundByFuzzingReachNoDecoderOrAreCutFromView)
{
    constexpr std::size_t kMostBytesAtOnce = size_t(64) << 20;
    const auto inputs = fuzztargets::savedInputs("decoders");
    const std::pair<const char*, bool> found[] = {{"damaged-wav-list-claims-2-gb", false},
                                                  {"damaged-aiff-category-of-one-letter", true}};
    for (const auto& file : found) {
        SCOPED_TRACE(file.first);
        const auto input = std::find_if(inputs.begin(), inputs.end(),
                                        [&](const auto& saved) { return saved.first == QLatin1String(file.first); });
        ASSERT_NE(input, inputs.end());
        const auto scratch = regressionScratch("decoders");
        AllocationCounter::resetLargest();
        const fuzztargets::DecoderOutcome outcome = fuzztargets::runDecoders(input->second, scratch->path());
        EXPECT_EQ(outcome.opened, file.second);
        EXPECT_EQ(outcome.metadata[MetaArtist], "input");
        EXPECT_TRUE(outcome.metadata[MetaTitle].isEmpty());
        if (AllocationCounter::countsMalloc()) {
            EXPECT_LE(AllocationCounter::largest(), kMostBytesAtOnce);
        }
    }
}

// Mount points are bytes: a FAT stick named in Latin-1 must neither reach JUCE
// as invalid UTF-8 nor lose its octal escapes.
TEST(MountTableBytesTest, MountPointsAreDecodedFromBytes)
{
    const juce::String replacement = juce::String::charToString(juce::juce_wchar(0xFFFD));
    struct Case
    {
        const char* field;
        juce::String expected;
    };
    const Case cases[] = {
        {"/media/dj/\xe9t\xe9", "/media/dj/" + replacement + "t" + replacement},
        {"/media/dj/\\351t\\351", "/media/dj/" + replacement + "t" + replacement},
        {"/media/dj/\\303\\251t\\303\\251", juce::String::fromUTF8("/media/dj/\xc3\xa9t\xc3\xa9")},
        {"/media/dj/My\\040Pod", "/media/dj/My Pod"},
        {"/media/a\\011b\\012c\\134d", "/media/a\tb\nc\\d"},
        {"/media/cut\xc3", "/media/cut" + replacement},
        {"/media/cut\\303", "/media/cut" + replacement},
        {"/media/odd\\400", "/media/odd\\400"},
        {"/media/short\\04", "/media/short\\04"},
        {"/media/\xf0\x9f\x8e\xa7", juce::String::fromUTF8("/media/\xf0\x9f\x8e\xa7")},
    };
    for (const Case& c : cases) {
        const std::string line = std::string("98 29 8:17 / ") + c.field + " rw,nosuid - vfat /dev/sdb1 rw\n";
        const juce::StringArray points = IPodManagerImp::mountPointsInBytes(line);
        ASSERT_EQ(points.size(), 1) << c.field;
        EXPECT_EQ(points[0], c.expected) << c.field;
        EXPECT_TRUE(isSafeText(points[0])) << c.field;
    }
    // No path holds a NUL; a line cut before its fifth field names nothing.
    EXPECT_TRUE(IPodManagerImp::mountPointsInBytes("98 29 8:17 / /media/a\\000b rw - vfat x rw\n").isEmpty());
    EXPECT_TRUE(IPodManagerImp::mountPointsInBytes("98 29 8:17 /").isEmpty());
    EXPECT_EQ(IPodManagerImp::mountPointsInBytes("1 2 3 4 /a\n\n1  2\t3 4  /b\n1 2 3 4 /c"),
              juce::StringArray({"/a", "/b", "/c"}));
}

TEST(MountTableBytesTest, ALatin1VolumeBelowARootIsNamedSafely)
{
    const auto scratch = regressionScratch("mount_table");
    const QString root = scratch->path() + QStringLiteral("/media");
    ASSERT_TRUE(QDir().mkpath(root));
    const QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n3 1 8:17 / " + root.toUtf8()
        + "/dj/\xe9t\xe9\\040stick rw,nosuid - vfat /dev/sdb1 rw,codepage=850\n";
    const QString tableFile = scratch->path() + QStringLiteral("/mountinfo");
    ASSERT_TRUE(fuzztargets::writeFile(tableFile, table));

    IPodManagerImp manager(juce::StringArray {Pellor::Utils::toJuceString(root)},
                           Pellor::Utils::toJuceString(tableFile));
    const juce::String volume =
        Pellor::Utils::toJuceString(root + QString::fromUtf8("/dj/\xef\xbf\xbdt\xef\xbf\xbd stick"));
    const juce::File track(volume + "/Music/a.mp3");
    EXPECT_EQ(manager.extractVolumeName(track).getFullPathName(), volume);
    EXPECT_FALSE(manager.isIpodFile(track));
    EXPECT_TRUE(manager.getIpods().isEmpty());
}

} // namespace FuzzRegressionTest_cpp
