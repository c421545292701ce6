// The audio-CD service over the platform's stand-in: no drives on this machine, and a
// fake drive for the paths that read one.
#include "engine/sources/CDPlayerImp.h"
#include "platform/audiocd/AudioCDDrives.h"
#include "platform/audiocd/AudioCDReader.h"

#include <gtest/gtest.h>

#include <memory>

namespace CDPlayerTest_cpp {

using zem::audiocd::AudioCDDisc;
using zem::audiocd::AudioCDDrives;
using zem::audiocd::AudioCDReader;

// These tests ask the CD service and its reader about drives held in a registry that is reached
// through static calls, so it is shared by the whole process. A test that needs a drive inserts
// the fake disc before it asks the player or creates a reader. The fixture's destructor empties
// the registry after each test, failed ones included, so that the test expecting no drives passes
// in whatever order they run.
class CDPlayerTest : public ::testing::Test
{
protected:
    ~CDPlayerTest() override { AudioCDDrives::removeAll(); }

    /** A disc of two tracks: frames 0 to 99 and 100 to 249; sample values count up. */
    static AudioCDDisc twoTrackDisc()
    {
        AudioCDDisc disc;
        disc.driveName = "Fake Drive";
        disc.mountPoint = juce::File("/media/fake-cd");
        disc.trackStarts = {0, 100};
        // Samples are interleaved left, right. Frame 245 holds 24500 and -24500, and the largest
        // value, 24900 at frame 249, still fits in 16 bits.
        for (int frame = 0; frame < 250; ++frame) {
            disc.samples.push_back(std::int16_t(frame * 100));
            disc.samples.push_back(std::int16_t(-frame * 100));
        }
        return disc;
    }
};

TEST_F(CDPlayerTest, ThisMachineHasNoDrives)
{
    CDPlayerImp player;
    EXPECT_TRUE(player.driveNames().isEmpty());
    EXPECT_EQ(player.getReaderForCDPlayer(0), nullptr);
    EXPECT_FALSE(zem::audiocd::isOnCDRomDrive(juce::File("/media/cdrom/Track 01.aiff")));
}

TEST_F(CDPlayerTest, NoFileIsEverMappedToADriveAndTrack)
{
    AudioCDDrives::insert(twoTrackDisc());
    CDPlayerImp player;
    // Arbitrary starting values: finding them again below shows that a refused lookup leaves its
    // output arguments alone.
    int drive = 7;
    int track = 9;
    EXPECT_FALSE(player.getCDTrack(juce::File("/media/fake-cd/Track 01.aiff"), drive, track));
    EXPECT_EQ(drive, 7);
    EXPECT_EQ(track, 9);
}

TEST_F(CDPlayerTest, OneSharedReaderPerDriveWhileHeld)
{
    AudioCDDrives::insert(twoTrackDisc());
    CDPlayerImp player;
    EXPECT_EQ(player.driveNames(), juce::StringArray("Fake Drive"));
    EXPECT_TRUE(zem::audiocd::isOnCDRomDrive(juce::File("/media/fake-cd/Track 02.aiff")));
    EXPECT_EQ(player.getReaderForCDPlayer(1), nullptr);

    std::shared_ptr<AudioCDReader> first = player.getReaderForCDPlayer(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(player.getReaderForCDPlayer(0), first);

    // A weak pointer doesn't keep the reader alive, so once the test drops its own reference,
    // expiry proves that nobody else owned one.
    std::weak_ptr<AudioCDReader> old = first;
    first.reset();
    EXPECT_TRUE(old.expired()) << "the registry kept the reader alive";
    std::shared_ptr<AudioCDReader> second = player.getReaderForCDPlayer(0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(player.getReaderForCDPlayer(0), second);
}

TEST_F(CDPlayerTest, TheReaderReadsTheDiscsTracks)
{
    AudioCDDrives::insert(twoTrackDisc());
    std::unique_ptr<AudioCDReader> reader(AudioCDReader::createReaderForCD(0));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getNumTracks(), 2);
    EXPECT_EQ(reader->getPositionOfTrackStart(1), 100);
    EXPECT_EQ(reader->getPositionOfTrackStart(2), 250); // the end of the disc
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_EQ(reader->lengthInSamples, 250);

    juce::AudioBuffer<float> buffer(2, 10);
    // Frames 245 to 249 come from the disc. The other five lie past its end and must read as
    // silence.
    reader->read(&buffer, 0, 10, 245, true, true); // runs past the end
    for (int i = 0; i < 10; ++i) {
        const int frame = 245 + i;
        EXPECT_FLOAT_EQ(buffer.getSample(0, i), frame < 250 ? frame * 100 / 32768.0f : 0.0f);
        EXPECT_FLOAT_EQ(buffer.getSample(1, i), frame < 250 ? -frame * 100 / 32768.0f : 0.0f);
    }
    EXPECT_TRUE(reader->isCDStillPresent());
    // The reader outlives its drive here, so it has to notice the removal itself.
    AudioCDDrives::removeAll();
    EXPECT_FALSE(reader->isCDStillPresent());
}

} // namespace CDPlayerTest_cpp
