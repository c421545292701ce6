// Decoding through the FMOD layer and through JUCE's own readers: samples, lengths,
// frame-exact reads from any position, ends, and files that cannot be decoded.
#include "tests/audiofiles/support/DecodingReference.h"
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/decoding/ForwardingAudioFormatReader.h"
#include "tests/common/ExtensibleWav.h"
#include "tests/common/LogCapture.h"
#include "foundation/base/PellorSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace decoding_test;

namespace {

// Keeps one FModImp singleton alive across all tests here, including the one that reads from
// several threads. That test joins its threads before it returns, so no reader is still at work
// when TearDown destroys the singleton.
class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

// The constant exists for the sake of its initialiser, which registers the environment before the
// tests run. googletest owns the object from then on.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

// Opens a fixture ready for reading, or returns null if the FMOD layer refuses it. Tests pass a
// small bufferFrames to make single reads larger than the reader's buffer.
std::unique_ptr<FModAudioFormatReader> openFmod(const char* name, int bufferFrames = 4096)
{
    FModAudioFormat format;
    std::unique_ptr<FModAudioFormatReader> reader(format.createReaderFor(fixture(name)));
    if (reader)
        reader->setMaxReadingBufferSize(bufferFrames);
    return reader;
}

// Reads [start, start + count) through JUCE's read into two channels.
std::vector<std::vector<int>> readStereo(juce::AudioFormatReader& reader, long long start, int count)
{
    // Prefilled with a pattern that is neither silence nor a likely sample, so frames the reader
    // fails to write show up as mismatches instead of passing for zeroes.
    std::vector<std::vector<int>> out(2, std::vector<int>(size_t(count), 0x5A5A5A5A));
    int* channels[2] = {out[0].data(), out[1].data()};
    // The last argument has JUCE copy a mono reader's channel into the second destination, so
    // callers can compare two channels for every file.
    reader.read(channels, 2, start, count, true);
    return out;
}

// Samples must equal the linear decode's, or differ by at most `steps` 16-bit steps.
::testing::AssertionResult matches(const std::vector<std::vector<int>>& got, const Decoded& expected, long long start,
                                   long long validFrames, int steps = 0)
{
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < got[size_t(c)].size(); ++i) {
            // Output index i stands for source frame start + i. From validFrames on, silence is
            // expected; frames before zero are looked up in the reference like the others.
            const long long frame = start + (long long)i;
            const int want = frame < validFrames ? expected.at(c, frame) : 0;
            // Samples fill the 32-bit int from the top, so one 16-bit step is 65536. The
            // difference is taken in 64 bits because two ints of opposite sign can lie further
            // apart than an int can hold. With steps at 0 the match must be exact.
            if (std::llabs((long long)got[size_t(c)][i] - want) > steps * 65536ll)
                return ::testing::AssertionFailure()
                    << "channel " << c << " frame " << frame << ": got " << got[size_t(c)][i] << ", expected " << want;
        }
    return ::testing::AssertionSuccess();
}

struct FmodCase
{
    const char* file;
    int channels;
    double sampleRate;
    int steps = 0; ///< how far reads after a jump may be from the linear decode
};

// googletest finds this by argument-dependent lookup and prints the file name for a failing case
// instead of the struct's raw bytes.
void PrintTo(const FmodCase& c, std::ostream* os)
{
    *os << c.file;
}

class FModFixtureTest : public ::testing::TestWithParam<FmodCase>
{};

TEST_P(FModFixtureTest, OpensWithTheStreamsFormat)
{
    const FmodCase& c = GetParam();
    auto reader = openFmod(c.file);
    ASSERT_NE(reader, nullptr);
    const Decoded expected = referenceDecode(fixture(c.file));
    EXPECT_EQ(reader->getFormatName(), "FMOD FILE");
    // The reader offers at most two channels, so the four-channel quad24.flac reports 2.
    EXPECT_EQ(int(reader->numChannels), std::min(c.channels, 2));
    EXPECT_EQ(reader->sampleRate, c.sampleRate);
    EXPECT_EQ(reader->lengthInSamples, (juce::int64)expected.frames());
    // The other tests compare integer samples, which holds only as long as the reader delivers
    // integers and not floats.
    EXPECT_FALSE(reader->usesFloatingPointData);
}

TEST_P(FModFixtureTest, LinearReadEqualsLinearDecode)
{
    auto reader = openFmod(GetParam().file);
    ASSERT_NE(reader, nullptr);
    const Decoded expected = referenceDecode(fixture(GetParam().file));
    const long long length = reader->lengthInSamples;
    // The bound reaches one block past the end, so the last block always starts at or after the
    // length and must be pure silence. With 10000 frames the blocks start at 0, 3000, 6000, 9000
    // and 12000; the fourth is part music, part silence.
    for (long long start = 0; start < length + 3000; start += 3000)
        ASSERT_TRUE(matches(readStereo(*reader, start, 3000), expected, start, length)) << "block at " << start;
}

TEST_P(FModFixtureTest, RandomPositionReadsAreFrameExact)
{
    // Jumps back and forth, short and long, across both ends: every read must give what
    // the linear decode gives at its frames, whatever came before.
    auto reader = openFmod(GetParam().file, 2048);
    // One reader serves all 80 reads, so each starts from whatever decoder position and buffer
    // contents the previous one left. Reads of up to 5000 frames also exceed the 2048-frame
    // buffer.
    ASSERT_NE(reader, nullptr);
    const Decoded expected = referenceDecode(fixture(GetParam().file));
    const long long length = reader->lengthInSamples;
    // The fixed seed repeats the same sequence of jumps on each run, so a failure reported by its
    // read number can be reproduced.
    std::mt19937 random(1234);
    for (int i = 0; i < 80; ++i) {
        const long long start = std::uniform_int_distribution<long long>(-500, length + 500)(random);
        const int count = std::uniform_int_distribution<int>(1, 5000)(random);
        // The tolerance is the case's own: zero, and so exact, for all fixtures but the Opus one.
        ASSERT_TRUE(matches(readStereo(*reader, start, count), expected, start, length, GetParam().steps))
            << "read " << i << " at " << start << " of " << count;
    }
}

TEST_P(FModFixtureTest, SequentialReadsDeliverTheRestThenNothing)
{
    // The buffer holds fewer frames than each call asks for, so a full read of 1500 cannot be
    // served from one filling of it.
    auto reader = openFmod(GetParam().file, 1000);
    ASSERT_NE(reader, nullptr);
    const Decoded expected = referenceDecode(fixture(GetParam().file));
    const long long length = reader->lengthInSamples;
    std::vector<int> left(1500), right(1500);
    int* dest[2] = {left.data(), right.data()};
    long long position = 0;
    for (;;) {
        const int got = reader->readSamples(dest, 1500);
        // A call returns the frames that were left, up to 1500. A stream of 4000 frames would give
        // 1500, 1500, 1000 and then 0. As any other count ends the test, the loop cannot run on
        // without progress.
        ASSERT_EQ(got, int(std::min<long long>(1500, length - position)));
        // All 1500 frames are checked, not just those counted in got. The vectors still hold the
        // previous block, so the reader has to overwrite the unused tail with zeroes.
        for (int i = 0; i < 1500; ++i) {
            const long long frame = position + i;
            ASSERT_EQ(left[size_t(i)], frame < length ? expected.at(0, frame) : 0) << frame;
            ASSERT_EQ(right[size_t(i)], frame < length ? expected.at(1, frame) : 0) << frame;
        }
        position += got;
        // Leaving only after the comparison means that the final, empty read is checked for
        // silence as well.
        if (got == 0)
            break;
    }
    EXPECT_EQ(position, length);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FModFixtureTest,
                         ::testing::Values(FmodCase {"stereo.mp3", 2, 44100}, FmodCase {"mono.mp3", 1, 22050},
                                           FmodCase {"stereo.ogg", 2, 44100}, FmodCase {"stereo.flac", 2, 44100},
                                           FmodCase {"quad24.flac", 4, 44100}, FmodCase {"stereo16.wav", 2, 44100},
                                           FmodCase {"mono24.wav", 1, 22050}, FmodCase {"stereo.wma", 2, 44100},
                                           FmodCase {"transients.ogg", 2, 44100}, FmodCase {"transients.mp3", 2, 44100},
                                           FmodCase {"transients.flac", 2, 22050},
                                           FmodCase {"transients.wma", 2, 44100},
                                           // Opus state settles only gradually after a jump: within one step.
                                           FmodCase {"transients.oga", 2, 48000, 1}),
                         [](const auto& info) {
                             // googletest allows no dots in test names, so stereo.mp3 becomes
                             // stereo_mp3. Keeping the extension in the name keeps it distinct
                             // from stereo.ogg and the others.
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// Compares decoded samples with a computed tone rather than with another decode, so a mistake
// shared by the reader and the reference decode would still be noticed.
TEST(LosslessDecoding, FixturesHoldTheToneTheyWereMadeFrom)
{
    struct Case
    {
        const char* file;
        bool throughFmod;
    };
    // stereo16.wav appears twice, once for each path, so the FMOD layer and JUCE's reader are held
    // to the same tone.
    const Case cases[] = {
        {"stereo16.wav", true}, {"stereo.flac", true}, {"stereo16.wav", false}, {"stereo16.aiff", false}};
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (const Case& c : cases) {
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (c.throughFmod)
            reader = openFmod(c.file);
        else
            reader.reset(ForwardingAudioFormatReader::createForFile(
                juce::String(c.file).endsWith(".aiff") ? static_cast<juce::AudioFormat&>(aiff) : wav, fixture(c.file)));
        ASSERT_NE(reader, nullptr) << c.file;
        const int frames = int(reader->lengthInSamples);
        const auto got = readStereo(*reader, 0, frames);
        // Dividing by 65536 brings the left-justified samples back to 16-bit values. The tolerance
        // of 1 leaves room for rounding, including the division's own truncation towards zero.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_NEAR(got[size_t(ch)][size_t(i)] / 65536, toneSample(ch, i, reader->sampleRate), 1)
                    << c.file << " channel " << ch << " frame " << i;
    }
}

TEST(WideDecoding, TwentyFourBitSamplesKeepTheirLowBits)
{
    // JUCE's own WAV reader and the FMOD layer must agree on every bit of a 24-bit file.
    auto fmod = openFmod("mono24.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<ForwardingAudioFormatReader> juceReader(
        ForwardingAudioFormatReader::createForFile(wav, fixture("mono24.wav")));
    ASSERT_NE(fmod, nullptr);
    ASSERT_NE(juceReader, nullptr);
    EXPECT_EQ(fmod->bitsPerSample, 24u);
    ASSERT_EQ(fmod->lengthInSamples, juceReader->lengthInSamples);
    const int frames = int(fmod->lengthInSamples);
    const auto ours = readStereo(*fmod, 0, frames);
    const auto theirs = readStereo(*juceReader, 0, frames);
    EXPECT_EQ(ours, theirs);
    // Equality alone would also hold if both readers dropped everything below 16 bits. A 24-bit
    // sample 0x123456 arrives as 0x12345600, and the mask 0xFF00 picks out its lowest byte, 0x56;
    // at least one sample must have such bits set.
    bool lowBitsUsed = false;
    for (int v : ours[0])
        lowBitsUsed = lowBitsUsed || (v & 0xFF00) != 0;
    EXPECT_TRUE(lowBitsUsed);
}

TEST(WideDecoding, MultichannelFileGivesItsFirstTwoChannels)
{
    auto reader = openFmod("quad24.flac");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    const Decoded expected = referenceDecode(fixture("quad24.flac"));
    // The reference keeps all four channels, so the comparison below shows that the first two were
    // picked and not a mix.
    ASSERT_EQ(expected.channels.size(), 4u);
    // Direct reads with more destination channels than the reader has: extras stay silent.
    const int frames = 500;
    // Each destination has 10 extra frames in front, and everything is filled with 7, so that both
    // a missed write and a write ahead of the offset can be seen.
    std::vector<std::vector<int>> dest(4, std::vector<int>(frames + 10, 7));
    int* channels[4] = {dest[0].data(), dest[1].data(), dest[2].data(), dest[3].data()};
    // Writes from destination index 10 and reads from source frame 100, so index 10 + i must hold
    // frame 100 + i.
    ASSERT_TRUE(reader->readSamples(channels, 4, 10, 100, frames));
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(dest[0][size_t(10 + i)], expected.at(0, 100 + i));
        ASSERT_EQ(dest[1][size_t(10 + i)], expected.at(1, 100 + i));
        ASSERT_EQ(dest[2][size_t(10 + i)], 0);
        ASSERT_EQ(dest[3][size_t(10 + i)], 0);
    }
    // The frames in front of the offset must still hold their 7, in the silent extra channels too.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(dest[size_t(c)][size_t(i)], 7) << "wrote before the destination offset";
}

TEST(FModReading, MonoFileFillsBothDestinations)
{
    auto reader = openFmod("mono.mp3");
    ASSERT_NE(reader, nullptr);
    // The two vectors start out different, so they can be equal afterwards only if the read filled
    // them alike.
    std::vector<int> left(1000), right(1000, 99);
    int* dest[2] = {left.data(), right.data()};
    ASSERT_TRUE(reader->read(dest, 5000, 1000));
    EXPECT_EQ(left, right);
}

TEST(FModReading, ReadRunningPastTheEndDeliversTheRestAndZeroes)
{
    auto reader = openFmod("stereo.mp3");
    ASSERT_NE(reader, nullptr);
    const Decoded expected = referenceDecode(fixture("stereo.mp3"));
    const long long length = reader->lengthInSamples;
    // Filled with ones so that the silence after the end must have been written by the reader, not
    // left over from the vector's initial zeroes.
    std::vector<int> left(600, 1), right(600, 1);
    int* dest[2] = {left.data(), right.data()};
    // Asks for 600 frames with 200 left: the read still reports success, delivers those 200 and
    // fills the other 400 with zeroes.
    ASSERT_TRUE(reader->read(dest, length - 200, 600));
    for (int i = 0; i < 600; ++i) {
        EXPECT_EQ(left[size_t(i)], i < 200 ? expected.at(0, length - 200 + i) : 0) << i;
        EXPECT_EQ(right[size_t(i)], i < 200 ? expected.at(1, length - 200 + i) : 0) << i;
    }
    // The stream is still usable afterwards.
    ASSERT_TRUE(reader->read(dest, 0, 600));
    EXPECT_EQ(left[300], expected.at(0, 300));
}

TEST(FModReading, ReadersOfOneFileOnSeveralThreadsAreEachFrameExact)
{
    // The streaming source keeps one reader per reading thread, all on the one system.
    const char* const files[] = {"stereo.mp3", "stereo.ogg", "stereo.flac"};
    // Decoded before any thread starts and only read afterwards, so the threads can share the
    // references without a lock.
    std::vector<Decoded> expected;
    for (const char* file : files)
        expected.push_back(referenceDecode(fixture(file)));
    // The threads count their failures here, and the test makes its one assertion after they have
    // all been joined.
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Six threads over three files put two readers on each file at once: threads 0 and 3
            // both read stereo.mp3.
            const int which = t % 3;
            auto reader = openFmod(files[which], 2048);
            if (!reader) {
                ++failures;
                return;
            }
            // The value is not used; the call makes tag access run alongside the decoding in the
            // other threads.
            reader->getTagValue("TITLE");
            const long long length = reader->lengthInSamples;
            // Seeding by thread number sends the two readers of one file to different positions
            // while keeping each thread's sequence repeatable.
            std::mt19937 random(unsigned(100 + t));
            for (int i = 0; i < 25; ++i) {
                const long long start = std::uniform_int_distribution<long long>(0, length)(random);
                const int count = std::uniform_int_distribution<int>(1, 4000)(random);
                if (!matches(readStereo(*reader, start, count), expected[size_t(which)], start, length))
                    ++failures;
            }
        });
    // The threads use expected, files and failures by reference, so they must finish before those
    // go out of scope and before the count is read.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(FModReading, ReadsFailUntilTheBufferIsSized)
{
    FModAudioFormat format;
    // Opened directly from the format because openFmod would size the buffer, and the unsized
    // state is what is tested.
    std::unique_ptr<FModAudioFormatReader> reader(format.createReaderFor(fixture("stereo.flac")));
    ASSERT_NE(reader, nullptr);
    std::vector<int> left(100, 5), right(100, 5);
    int* dest[2] = {left.data(), right.data()};
    // A failed read must still clear its destination: the fives become zeroes, so a caller that
    // ignores the result plays silence rather than stale samples.
    EXPECT_FALSE(reader->read(dest, 0, 100));
    EXPECT_EQ(left, std::vector<int>(100, 0));
    // Sizing the buffer makes the same reader usable; the earlier failure leaves no lasting mark
    // on it.
    reader->setMaxReadingBufferSize(100);
    EXPECT_TRUE(reader->read(dest, 0, 100));
}

TEST(FModFormat, HandlesItsExtensionsInAnyCase)
{
    FModAudioFormat format;
    EXPECT_EQ(format.getFormatName(), "FMOD FILE");
    for (const char* name : {"a.mp3", "a.MP3", "a.wma", "a.m3u", "a.wav", "a.ogg", "a.oga", "a.FLAC"})
        EXPECT_TRUE(format.canHandleFile(juce::File("/tmp/" + juce::String(name)))) << name;
    for (const char* name : {"a.m4a", "a.aiff", "a.txt"})
        EXPECT_FALSE(format.canHandleFile(juce::File("/tmp/" + juce::String(name)))) << name;
    // The cast selects the overload that takes a stream; a null stream must give a null reader.
    EXPECT_EQ(format.createReaderFor(static_cast<juce::InputStream*>(nullptr)), nullptr);
}

TEST(FModFormat, UndecodableFilesGiveNoReaderAndOneLogLine)
{
    // Used here just for its unique path, at which a directory is created. The directory is
    // removed with its contents at the end of the test.
    juce::TemporaryFile folder;
    const juce::File dir = folder.getFile();
    ASSERT_TRUE(dir.createDirectory());
    juce::MemoryBlock mp3;
    fixture("stereo.mp3").loadFileAsData(mp3);
    // A fixed seed gives the same noise on each run, so the bytes cannot happen to look like an
    // MP3 frame on one run and not on another.
    juce::Random random(7);
    juce::MemoryBlock noise(4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<char*>(noise.getData())[i] = char(random.nextInt(256));
    // A well-formed WAV whose data chunk holds no frame: a stream of length 0.
    juce::MemoryOutputStream silent;
    // The RIFF size of 36 counts what follows it: 4 bytes for WAVE, 24 for the format chunk with
    // its header, and 8 for the empty data chunk's header. The format is 16-bit stereo, 4 bytes a
    // frame, hence 44100 * 4 bytes a second.
    silent.write("RIFF", 4);
    silent.writeInt(36);
    silent.write("WAVEfmt ", 8);
    silent.writeInt(16);
    silent.writeShort(1);
    silent.writeShort(2);
    silent.writeInt(44100);
    silent.writeInt(44100 * 4);
    silent.writeShort(4);
    silent.writeShort(16);
    silent.write("data", 4);
    silent.writeInt(0);
    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };
    // The names matter as well as the contents: cut.ogg holds the first 30 bytes of an MP3, so
    // neither its extension nor its data leads to a decodable stream.
    const Case cases[] = {
        {"empty.mp3", juce::MemoryBlock()},
        {"no-frames.wav", silent.getMemoryBlock()},
        {"noise.mp3", noise},
        {"text.flac", juce::MemoryBlock("not audio at all", 16)},
        {"cut.ogg", juce::MemoryBlock(mp3.getData(), 30)},
        {"missing.wav", juce::MemoryBlock()},
    };
    FModAudioFormat format;
    for (const Case& c : cases) {
        const juce::File file = dir.getChildFile(c.name);
        // This one case is never written, so that opening a file that does not exist is covered
        // too.
        if (juce::String(c.name) != "missing.wav") {
            ASSERT_TRUE(file.replaceWithData(c.content.getData(), c.content.getSize()));
        }
        // Created anew for each case and after the file is written, so the single message counted
        // below comes from this attempt to open it.
        LogCapture log;
        std::unique_ptr<FModAudioFormatReader> reader(format.createReaderFor(file));
        EXPECT_EQ(reader, nullptr) << c.name;
        EXPECT_EQ(log.messages().size(), 1) << c.name << ": " << log.messages().join(" | ").toStdString();
    }
    dir.deleteRecursively();
}

TEST(ForwardingReader, PassesJuceReadersThroughAndIgnoresBufferSizing)
{
    juce::AiffAudioFormat aiff;
    std::unique_ptr<PellorAudioFormatReader> reader(
        ForwardingAudioFormatReader::createForFile(aiff, fixture("stereo16.aiff")));
    ASSERT_NE(reader, nullptr);
    // Far smaller than the 3000 frames read below, which must nevertheless arrive complete.
    reader->setMaxReadingBufferSize(16);
    const Decoded expected = referenceDecode(fixture("stereo16.aiff"));
    EXPECT_EQ(reader->lengthInSamples, (juce::int64)expected.frames());
    EXPECT_TRUE(matches(readStereo(*reader, 1000, 3000), expected, 1000, reader->lengthInSamples));
    juce::WavAudioFormat wav;
    // The format decides by content: an MP3 handed to the WAV format gives a null reader, which is
    // the signal to try another decoder.
    EXPECT_EQ(ForwardingAudioFormatReader::createForFile(wav, fixture("stereo.mp3")), nullptr);
}

TEST(ForwardingReader, WavHeadersJuceMishandlesAreLeftToTheFmodLayer)
{
    // Speaker bits that name no speaker (bit 31 makes JUCE negate INT_MIN) and channels
    // beyond what JUCE's channel types number: refused with one line, and FMOD plays them.
    struct Case
    {
        int channels;
        juce::uint32 mask;
        bool juceReads;
    };
    // Pairs on either side of both limits. Bits 16 and 17 (0x30000) are accepted while masks with
    // bits from 18 up are refused, and 127 channels are accepted while 128 are refused even with
    // an ordinary mask.
    const Case cases[] = {
        {2, 0x3, true},         {2, 0x0, true},         {2, 0x30000, true},     {127, 0x3, true},
        {2, 0x80000000, false}, {2, 0xFFFFFFFF, false}, {2, 0x40000003, false}, {2, 0x7FFC0003, false},
        {128, 0x3, false},      {200, 0x0, false},
    };
    juce::TemporaryFile temp(".wav");
    const juce::File file = temp.getFile();
    for (const Case& c : cases) {
        const juce::MemoryBlock bytes = extensibleWav(c.channels, c.mask, 64);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        juce::FileInputStream stream(file);
        EXPECT_EQ(ForwardingAudioFormatReader::juceCanReadSafely(stream), c.juceReads) << std::hex << c.mask;
        // A position other than 0 would make JUCE start parsing in the middle of the header this
        // check has just read.
        EXPECT_EQ(stream.getPosition(), 0) << "the header is read again by JUCE";

        // Starts after the direct call above, so only what createForFile logs is counted. The
        // count is also checked before the FMOD layer gets its turn, which keeps that layer's
        // messages out of it.
        LogCapture log;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(ForwardingAudioFormatReader::createForFile(wav, file));
        EXPECT_EQ(reader != nullptr, c.juceReads) << std::hex << c.mask;
        EXPECT_EQ(log.messages().size(), c.juceReads ? 0 : 1) << log.messages().join(" | ").toStdString();
        // The same fallback order a caller would use. The buffer of 64 frames holds the whole
        // file, and if FMOD refuses as well, reader stays null and the assertion below ends the
        // test.
        if (!reader) {
            FModAudioFormat fmod;
            std::unique_ptr<FModAudioFormatReader> fmodReader(fmod.createReaderFor(file));
            if (fmodReader)
                fmodReader->setMaxReadingBufferSize(64);
            reader = std::move(fmodReader);
        }
        ASSERT_NE(reader, nullptr) << c.channels << " channels, mask " << std::hex << c.mask;
        EXPECT_EQ(reader->lengthInSamples, 64);
        const auto got = readStereo(*reader, 0, 64);
        // The expected samples count up from 0 on the left and from 100 on the right, in 16-bit
        // steps: frame 5 must be 5 * 65536 and 105 * 65536. Distinct ramps expose swapped channels
        // as well as shifted frames, whichever decoder was used.
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(got[0][size_t(i)], i * 65536) << std::hex << c.mask;
            ASSERT_EQ(got[1][size_t(i)], (100 + i) * 65536) << std::hex << c.mask;
        }
    }
}

} // namespace
