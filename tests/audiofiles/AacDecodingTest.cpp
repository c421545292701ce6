// Decoding of AAC-family files through the AudioToolbox layer: valid frames with the
// encoder's priming removed, frame-exact reads from any position, the end, bad files.
#include "tests/common/LogCapture.h"
#include "audiofiles/decoding/OSXAudioFileReader.h"
#include "audiofiles/decoding/OSXAudioFormat.h"
#include "audiofiles/decoding/OSXAudioFormatReader.h"
#include "tests/audiofiles/support/DecodingReference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace AacDecodingTest_cpp {

using namespace decoding_test;

// Compares what the reader delivers with a reference decode of the same fixture, frame by frame
// and with no tolerance. openAac() opens a fixture and sizes the reading buffers if bufferFrames
// is above 0; left at 0, the positioned read() fails, while the file's geometry and the sequential
// readSamples() still work. reference() keeps the expected samples, and matchesReference() sets a
// read's output against them from the position where the read began. Several tests fill the
// destinations with a nonzero marker first, so that samples the reader leaves untouched show up.
// The later tests turn to broken files, the bare file reader and the log.
std::unique_ptr<OSXAudioFormatReader> openAac(int bufferFrames, const char* name = "stereo.m4a")
{
    OSXAudioFormat format;
    std::unique_ptr<OSXAudioFormatReader> reader(format.createReaderForFile(fixture(name)));
    if (reader && bufferFrames > 0)
        reader->setMaxReadingBufferSize(bufferFrames);
    return reader;
}

// FFmpeg's plain decode drops the priming; the valid frames end where the container says.
const Decoded& reference(const char* name = "stereo.m4a")
{
    // Both fixtures are decoded on the first call, whichever name is asked for, and kept for the
    // rest of the run. Initialisation of local statics is thread-safe, so later calls from several
    // threads just read them.
    static const Decoded tone = referenceDecode(fixture("stereo.m4a"), true);
    static const Decoded transients = referenceDecode(fixture("transients.m4a"), true);
    // Any name other than transients.m4a gets the tone: a test on a further fixture needs its own
    // entry here, or it is compared with the wrong samples.
    return std::string(name) == "transients.m4a" ? transients : tone;
}

::testing::AssertionResult matchesReference(const std::vector<int>& left, const std::vector<int>& right,
                                            long long start, const char* name = "stereo.m4a")
{
    const Decoded& expected = reference(name);
    // The length of left sets how many frames are compared, so right must be at least as long.
    for (size_t i = 0; i < left.size(); ++i) {
        // The frame may lie outside the file: a read at -300 asks at() for frame -300 first. The
        // reader has to agree with at() there as well.
        const long long frame = start + (long long)i;
        if (left[i] != expected.at(0, frame) || right[i] != expected.at(1, frame))
            return ::testing::AssertionFailure()
                << name << " frame " << frame << ": got " << left[i] << "/" << right[i] << ", expected "
                << expected.at(0, frame) << "/" << expected.at(1, frame);
    }
    return ::testing::AssertionSuccess();
}

TEST(AacDecoding, ReportsTheFilesGeometry)
{
    auto reader = openAac(0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getFormatName(), "OSX Audio Format");
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    // 44100 valid frames at 44100 Hz make the 1000 ms checked below.
    EXPECT_EQ(reader->samples(), (juce::int64)reference().frames());
    EXPECT_EQ(reader->samples(), 44100);
    EXPECT_EQ(reader->durationMS(), 1000u);
    // The length counts whole packets, priming and padding included.
    EXPECT_EQ(reader->lengthInSamples % 1024, 0);
    // 44100 lies between 43 * 1024 = 44032 and 44 * 1024 = 45056, so with the check above the
    // length is 45056 or more. samples() is the count to go by for the valid frames.
    EXPECT_GT(reader->lengthInSamples, reader->samples());
}

TEST(AacDecoding, RandomPositionReadsAreFrameExact)
{
    // The transients fixture keeps switching between long and short windows.
    for (const char* name : {"stereo.m4a", "transients.m4a"})
        for (int bufferFrames : {2048, 88200}) {
            // Reads here are up to 6000 frames long: many do not fit 2048 frames, while 88200
            // holds the longest. The samples must be the same either way.
            auto reader = openAac(bufferFrames, name);
            ASSERT_NE(reader, nullptr) << name;
            const long long valid = reader->samples();
            ASSERT_EQ(valid, (long long)reference(name).frames()) << name;
            // A fixed seed, set anew for each reader, repeats the same positions and lengths for
            // both buffer sizes and makes a failing read number reproducible.
            std::mt19937 random(99);
            for (int i = 0; i < 60; ++i) {
                // Starts range from 300 frames before the file to 300 past its valid end, so some
                // reads straddle an edge and some can miss the audio altogether.
                const long long start = std::uniform_int_distribution<long long>(-300, valid + 300)(random);
                const int count = std::uniform_int_distribution<int>(1, 6000)(random);
                std::vector<int> left(size_t(count), 3), right(size_t(count), 3);
                int* dest[2] = {left.data(), right.data()};
                // The result is left unchecked because a read beginning past the end may report
                // failure; what counts here is that the destinations match the reference even
                // then.
                reader->read(dest, 2, start, count, true);
                ASSERT_TRUE(matchesReference(left, right, start, name))
                    << "buffer " << bufferFrames << ", read " << i << " at " << start << " of " << count;
            }
        }
}

TEST(AacDecoding, ReadersOnSeveralThreadsAreEachFrameExact)
{
    // One reader per reading thread, as the streaming source keeps them.
    reference();
    // The threads add up their misses here, one for a failed open or for a read that differs, and
    // the test's own thread judges the sum.
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&failures, t] {
            auto reader = openAac(4096);
            if (!reader) {
                ++failures;
                return;
            }
            // Puts a tag lookup on each thread as well, next to the decoding the other threads are
            // doing.
            reader->title();
            const long long valid = reader->samples();
            // Seeds 7 to 10 give the four threads different positions.
            std::mt19937 random(unsigned(7 + t));
            for (int i = 0; i < 25; ++i) {
                // valid itself can be drawn: such a read starts just behind the last valid frame
                // and is compared with what the reference gives there.
                const long long start = std::uniform_int_distribution<long long>(0, valid)(random);
                const int count = std::uniform_int_distribution<int>(1, 4000)(random);
                std::vector<int> left(size_t(count), 3), right(size_t(count), 3);
                int* dest[2] = {left.data(), right.data()};
                reader->read(dest, 2, start, count, true);
                if (!matchesReference(left, right, start))
                    ++failures;
            }
        });
    // The joins must come before the count is read, and before failures, which the threads hold by
    // reference, goes out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(AacDecoding, SequentialReadsCoverTheValidFrames)
{
    for (const char* name : {"stereo.m4a", "transients.m4a"}) {
        // No buffer size is set: unlike read(), readSamples() has to work without one.
        auto reader = openAac(0, name);
        ASSERT_NE(reader, nullptr) << name;
        std::vector<int> left(4096), right(4096);
        int* dest[2] = {left.data(), right.data()};
        // For 44100 valid frames this makes 11 reads. The last starts at 40960 with 3140 valid
        // frames left, yet must still return 4096, and the remaining 956 are compared too.
        for (long long position = 0; position < reader->samples(); position += 4096) {
            ASSERT_EQ(reader->readSamples(dest, 4096), 4096) << name;
            ASSERT_TRUE(matchesReference(left, right, position, name)) << position;
        }
        // Past the valid frames the sequential form fails.
        EXPECT_EQ(reader->readSamples(dest, 4096), 0) << name;
    }
}

TEST(AacDecoding, ReadingFromTheLastValidFrameZeroFillsTheRest)
{
    auto reader = openAac(4096);
    ASSERT_NE(reader, nullptr);
    const long long valid = reader->samples();
    std::vector<int> left(500, 9), right(500, 9);
    int* dest[2] = {left.data(), right.data()};
    // One valid frame is enough for success; the other 499 of the 500 must come back as zeros, not
    // as the 9s put there.
    ASSERT_TRUE(reader->read(dest, valid - 1, 500));
    EXPECT_EQ(left[0], reference().at(0, valid - 1));
    EXPECT_EQ(std::vector<int>(left.begin() + 1, left.end()), std::vector<int>(499, 0));
    EXPECT_EQ(std::vector<int>(right.begin() + 1, right.end()), std::vector<int>(499, 0));

    // The marker again, since the zeros left by the read above would let a read that writes
    // nothing pass.
    std::fill(left.begin(), left.end(), 9);
    // A start past the valid end is a failure, but the destination is still cleared, so a caller
    // that ignores the result plays silence and not stale samples.
    EXPECT_FALSE(reader->read(dest, valid + 10, 500));
    EXPECT_EQ(left, std::vector<int>(500, 0));
}

TEST(AacDecoding, MonoFileFillsBothDestinations)
{
    OSXAudioFormat format;
    std::unique_ptr<OSXAudioFormatReader> reader(format.createReaderForFile(fixture("mono.m4a")));
    ASSERT_NE(reader, nullptr);
    reader->setMaxReadingBufferSize(4096);
    EXPECT_EQ(reader->numChannels, 1u);
    EXPECT_EQ(reader->bitsPerSample, 16u);
    EXPECT_EQ(reader->sampleRate, 22050.0);
    // Decoded here because reference() knows just the two stereo fixtures.
    const Decoded mono = referenceDecode(fixture("mono.m4a"), true);
    ASSERT_EQ(reader->samples(), (juce::int64)mono.frames());

    // The one channel goes to the first destination; a second one never keeps stale
    // samples, whether the reader's own read or the base class's read fills it.
    const long long start = 1000;
    std::vector<int> left(700, 9), right(700, 9);
    int* dest[2] = {left.data(), right.data()};
    ASSERT_TRUE(reader->read(dest, start, 700));
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], mono.at(0, start + (long long)i)) << "frame " << start + (long long)i;
    EXPECT_EQ(right, left);
    // Overwrites the copy made by the first read, so the second form of read() has to fill this
    // destination itself.
    std::fill(right.begin(), right.end(), 9);
    ASSERT_TRUE(reader->read(dest, 2, start, 700, true));
    EXPECT_EQ(right, left);
}

TEST(AacDecoding, ReadsFailUntilTheBuffersAreSized)
{
    auto reader = openAac(0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getMaxReadingBufferSize(), 0u);
    std::vector<int> left(64, 1), right(64, 1);
    int* dest[2] = {left.data(), right.data()};
    // With a buffer size of 0 the read fails even at a valid position, and it still zeroes the
    // destination.
    EXPECT_FALSE(reader->read(dest, 0, 64));
    EXPECT_EQ(left, std::vector<int>(64, 0));
    reader->setMaxReadingBufferSize(64);
    // The size may come out larger than asked for, so callers must not count on getting exactly
    // 64.
    EXPECT_GE(reader->getMaxReadingBufferSize(), 64u);
    EXPECT_TRUE(reader->read(dest, 0, 64));
    EXPECT_TRUE(matchesReference(left, right, 0));
}

TEST(AacFormat, HandlesTheAacFamilyInAnyCase)
{
    OSXAudioFormat format;
    EXPECT_EQ(format.getFormatName(), "OSX Audio Format");
    // The test creates none of these files, so the answer has to come from the name alone.
    for (const char* name : {"a.m4a", "a.M4A", "a.aac", "a.mp4"})
        EXPECT_TRUE(format.canHandleFile(juce::File("/tmp/" + juce::String(name)))) << name;
    for (const char* name : {"a.flac", "a.mp3", "a.wav"})
        EXPECT_FALSE(format.canHandleFile(juce::File("/tmp/" + juce::String(name)))) << name;
    EXPECT_FALSE(format.canDoMono());
    EXPECT_EQ(format.createReaderFor(static_cast<juce::InputStream*>(nullptr), false), nullptr);
}

TEST(AacFormat, UndecodableFilesGiveNoReaderAndOneLogLine)
{
    juce::TemporaryFile folder;
    const juce::File dir = folder.getFile();
    ASSERT_TRUE(dir.createDirectory());
    juce::MemoryBlock m4a, mp3;
    fixture("stereo.m4a").loadFileAsData(m4a);
    fixture("stereo.mp3").loadFileAsData(mp3);
    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };
    // The extensions are all of the AAC family, so it is the content that must be refused: no
    // bytes, the first 64 bytes of a real file, 19 bytes of plain text, and MPEG audio under an
    // .mp4 name.
    const Case cases[] = {
        {"empty.m4a", juce::MemoryBlock()},
        {"cut.m4a", juce::MemoryBlock(m4a.getData(), 64)},
        {"text.aac", juce::MemoryBlock("definitely no audio", 19)},
        {"mpeg.mp4", mp3},
    };
    OSXAudioFormat format;
    for (const Case& c : cases) {
        const juce::File file = dir.getChildFile(c.name);
        ASSERT_TRUE(file.replaceWithData(c.content.getData(), c.content.getSize()));
        // A new capture for each case, begun after the file is written, keeps the count of one
        // message to that case's open.
        LogCapture log;
        std::unique_ptr<OSXAudioFormatReader> reader(format.createReaderForFile(file));
        EXPECT_EQ(reader, nullptr) << c.name;
        EXPECT_EQ(log.messages().size(), 1) << c.name << ": " << log.messages().join(" | ").toStdString();
    }
    dir.deleteRecursively();
}

TEST(AacFileReader, OpeningAMissingFileThrowsAndEmptyReaderReportsNothing)
{
    // A failed open surfaces as std::bad_alloc, so that is the type a caller constructing the
    // reader directly has to catch.
    EXPECT_THROW(OSXAudioFileReader("/nonexistent/x.m4a"), std::bad_alloc);
    // Without a file the calls below must return quietly: closing succeeds, the counts are 0, the
    // cookie is null and a read fails.
    OSXAudioFileReader empty;
    EXPECT_TRUE(empty.close());
    EXPECT_EQ(empty.packetsCount(), 0u);
    EXPECT_EQ(empty.maxPacketSize(), 0u);
    uint32_t size = 0;
    EXPECT_EQ(empty.magicCookie(&size), nullptr);
    OSXAudioData data(zem::at::StreamDescription {});
    EXPECT_FALSE(empty.read(0, 100, data));
}

TEST(AacFileReader, StatusMessagesNameTheLineAndTheProblem)
{
    struct Case
    {
        long status;
        const char* text;
    };
    const Case cases[] = {
        {-39, "End of file."},
        {long(zem::at::StatusUnsupportedFileType), "The file type is not supported."},
        {long(zem::at::StatusUnsupportedProperty), "The property is not supported."},
        {12345, "An unknown error has occurred."},
    };
    for (const Case& c : cases) {
        LogCapture log;
        printAudioFileErrorIfAny(c.status, 412);
        // Fatal on purpose: the next check takes the first message, which must exist.
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages()[0].startsWith("OSXAudioFileReader ( Line: 412 ):"))
            << log.messages()[0].toStdString();
        EXPECT_TRUE(log.contains(c.text)) << c.status;
    }
    // Status 0 means no error and must leave the log empty.
    LogCapture log;
    printAudioFileErrorIfAny(0, 412);
    EXPECT_TRUE(log.messages().isEmpty());
}

} // namespace AacDecodingTest_cpp
