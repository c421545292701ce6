// The FMOD-shaped layer's contract with its callers: set-up order, the end-of-data
// code 19, partial reads at the end, seeks, and formats of what it delivers.
#include "platform/fmod/FmodSound.h"
#include "platform/fmod/FmodSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace FmodLayerTest_cpp {

using namespace zem::fmod;

std::string fixture(const char* name)
{
    // Without the variable the path is relative, so the tests then have to be started in the
    // source folder.
    const char* source = std::getenv("ZORVANE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/fixtures/audio/" + name;
}

class FmodLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(createSystem(&system), Ok);
        // The output has to be chosen before init(), which refuses to start otherwise. A failed
        // ASSERT in SetUp keeps the test body from running.
        ASSERT_EQ(system->setOutput(OutputNoSoundNrt), Ok);
        ASSERT_EQ(system->init(1, InitStreamFromUpdate, nullptr), Ok);
    }
    void TearDown() override { system->release(); }

    FmodSound* open(const char* name)
    {
        FmodSound* sound = nullptr;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one. Callers check for null themselves and release the sound.
        EXPECT_EQ(system->createStream(fixture(name).c_str(), 0xE080, nullptr, &sound), Ok) << name;
        return sound;
    }

    FmodSystem* system = nullptr;
};

TEST(FmodSystemSetUp, StreamsNeedAnInitialisedSilentSystem)
{
    FmodSystem* system = nullptr;
    ASSERT_EQ(createSystem(&system), Ok);
    FmodSound* sound = nullptr;
    EXPECT_EQ(system->createStream(fixture("stereo.mp3").c_str(), 0xE080, nullptr, &sound), ErrInitialization);
    EXPECT_EQ(system->setOutput(OutputAutodetect), ErrUnsupported);
    // The refused output leaves none selected, so init() fails until the silent one is set. The
    // failure isn't final: the same system initialises two lines later.
    EXPECT_EQ(system->init(1, 0, nullptr), ErrInitialization);
    EXPECT_EQ(system->setOutput(OutputNoSoundNrt), Ok);
    EXPECT_EQ(system->init(1, 0, nullptr), Ok);
    EXPECT_EQ(system->createStream("/nonexistent/file.mp3", 0xE080, nullptr, &sound), ErrFileNotFound);
    // Neither failed createStream call may leave anything in the pointer.
    EXPECT_EQ(sound, nullptr);
    system->release();
}

TEST_F(FmodLayerTest, FormatsOfWhatIsDelivered)
{
    struct Case
    {
        const char* file;
        SoundType type;
        SoundFormat format;
        int channels;
        int bits;
        float rate;
    };
    // MP3 and Vorbis are delivered as 16-bit samples, while the 24-bit FLAC and WAV files keep
    // their 24 bits.
    const Case cases[] = {
        {"stereo.mp3", SoundTypeMpeg, SoundFormatPcm16, 2, 16, 44100},
        {"mono.mp3", SoundTypeMpeg, SoundFormatPcm16, 1, 16, 22050},
        {"stereo.ogg", SoundTypeOggVorbis, SoundFormatPcm16, 2, 16, 44100},
        {"quad24.flac", SoundTypeFlac, SoundFormatPcm24, 4, 24, 44100},
        {"mono24.wav", SoundTypeWav, SoundFormatPcm24, 1, 24, 22050},
    };
    for (const Case& c : cases) {
        FmodSound* sound = open(c.file);
        ASSERT_NE(sound, nullptr);
        SoundType type;
        SoundFormat format;
        int channels = 0, bits = 0;
        float rate = 0;
        EXPECT_EQ(sound->getFormat(&type, &format, &channels, &bits), Ok);
        EXPECT_EQ(sound->getDefaults(&rate, nullptr), Ok);
        EXPECT_EQ(type, c.type) << c.file;
        EXPECT_EQ(format, c.format) << c.file;
        EXPECT_EQ(channels, c.channels) << c.file;
        EXPECT_EQ(bits, c.bits) << c.file;
        // Exact comparison is fine here, as a float holds 44100 and 22050 without rounding.
        EXPECT_EQ(rate, c.rate) << c.file;
        sound->release();
    }
}

TEST_F(FmodLayerTest, EndOfDataIsNineteenAfterAPartialRead)
{
    FmodSound* sound = open("stereo.flac");
    ASSERT_NE(sound, nullptr);
    unsigned int length = 0;
    ASSERT_EQ(sound->getLength(&length, TimeUnitPcm), Ok);
    ASSERT_GT(length, 100u);
    // Room for 400 frames of 4 bytes each, two channels of 16 bits, which is more than the 100
    // frames left after the seek.
    std::vector<char> buffer(400 * 4);
    unsigned int read = 0;
    // Seeking counts in frames but reading in bytes: 100 frames before the end leave 400 bytes.
    EXPECT_EQ(sound->seekData(length - 100), Ok);
    EXPECT_EQ(sound->readData(buffer.data(), unsigned(buffer.size()), &read), Ok);
    EXPECT_EQ(read, 100u * 4u) << "the frames that remain";
    // The short read before still returned Ok, so the end shows only on the next read, which also
    // sets the count to 0. A caller must use the bytes of a short read before it stops.
    EXPECT_EQ(sound->readData(buffer.data(), unsigned(buffer.size()), &read), ErrFileEof);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(int(ErrFileEof), 19);
    // A seek back makes it readable again.
    EXPECT_EQ(sound->seekData(0), Ok);
    EXPECT_EQ(sound->readData(buffer.data(), unsigned(buffer.size()), &read), Ok);
    EXPECT_EQ(read, unsigned(buffer.size()));
    unsigned int milliseconds = 0;
    EXPECT_EQ(sound->getLength(&milliseconds, TimeUnitMs), Ok);
    // Rounded down to whole milliseconds; 44100 is the rate of this fixture.
    EXPECT_EQ(milliseconds, length * 1000u / 44100u);
    sound->release();
}

TEST_F(FmodLayerTest, ReadsDeliverWholeFramesOnly)
{
    FmodSound* sound = open("stereo.mp3");
    ASSERT_NE(sound, nullptr);
    std::vector<char> buffer(64);
    unsigned int read = 0;
    // A stereo 16-bit frame takes 4 bytes, so 7 bytes hold one frame and the other 3 stay unused.
    EXPECT_EQ(sound->readData(buffer.data(), 7, &read), Ok);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(sound->readData(nullptr, 8, &read), ErrInvalidParam);
    sound->release();
}

TEST_F(FmodLayerTest, TagLookupByNameAndIndex)
{
    FmodSound* sound = open("stereo.mp3");
    ASSERT_NE(sound, nullptr);
    Tag tag;
    // A name that isn't there is an ordinary miss, while no name together with a negative index is
    // a wrong call; the two must stay distinguishable.
    EXPECT_EQ(sound->getTag("NO SUCH TAG", 0, &tag), ErrTagNotFound);
    EXPECT_EQ(sound->getTag(nullptr, -1, &tag), ErrInvalidParam);
    sound->release();
}

} // namespace FmodLayerTest_cpp
