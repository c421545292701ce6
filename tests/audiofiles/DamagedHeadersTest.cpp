// WAV, RF64 and AIFF files whose headers lie: JUCE's own readers are given only
// headers they take safely, and then no more frames than the bytes hold; what they
// refuse goes to the FMOD layer. Float samples come out finite and within +-4.
#include "audiofiles/decoding/DecodedAudio.h"
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/decoding/ForwardingAudioFormatReader.h"
#include "audiofiles/decoding/PcmFileHeader.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/DamagedAudioFiles.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

using namespace damagedfiles;

namespace {

// Runs once for the whole test program: googletest calls SetUp before the first test and TearDown
// after the last. The tests keep their readers in local unique_ptrs, so each reader is gone before
// the singleton it may be working with is destroyed.
class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

// Registration has to happen before the tests start, so it is done by initialising a constant at
// namespace scope. googletest takes ownership of the environment and deletes it itself.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

// No load of a file of a few dozen bytes needs more at once than this.
constexpr std::size_t kMostBytesAtOnce = size_t(64) << 20;

/** What a decoded float sample becomes: finite and within +-4. */
float repaired(float v)
{
    // This test has to come before the clamp. std::min and std::max would turn a NaN into -4 and
    // an infinity into +4 or -4, where silence is wanted.
    if (!std::isfinite(v))
        return 0.0f;
    // A finite value keeps its sign and stops at the limit: 3e38 becomes 4, -4 stays -4 and 0.25
    // passes unchanged.
    return std::max(-DecodedAudio::MostLevel, std::min(v, DecodedAudio::MostLevel));
}

/** The decoder the deck's choice would end at for a WAV or AIFF file. */
std::unique_ptr<PellorAudioFormatReader> open(const juce::File& file)
{
    // A refusal by the JUCE format is a null reader, and just then is the FMOD layer tried. If
    // both refuse, the result is null, which is what the refused cases expect.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const bool isWav = file.hasFileExtension(".wav");
    // The cast gives both branches of the conditional the common base type, as the two formats are
    // unrelated classes otherwise.
    std::unique_ptr<PellorAudioFormatReader> reader(
        ForwardingAudioFormatReader::createForFile(isWav ? static_cast<juce::AudioFormat&>(wav) : aiff, file));
    if (!reader) {
        std::unique_ptr<FModAudioFormatReader> fmod(FModAudioFormat().createReaderFor(file));
        // An FMOD reader fails its reads until its buffer has been sized, so that is done here,
        // before the caller sees it.
        if (fmod)
            fmod->setMaxReadingBufferSize(88200);
        reader = std::move(fmod);
    }
    return reader;
}

TEST(DamagedHeaders, AreRefusedOrReadForWhatTheirBytesHold)
{
    // Declared outside the loop, so the directory outlives each reader that has a file in it open.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const juce::File folder(scratch.path().toStdString());
    for (const DamagedFile& damaged : damagedFiles()) {
        SCOPED_TRACE(damaged.name);
        const juce::File file = folder.getChildFile(damaged.name + damaged.extension);
        ASSERT_TRUE(file.replaceWithData(damaged.bytes.getData(), damaged.bytes.getSize()));
        // Reset after the file is written, so that the largest allocation measured belongs to
        // opening and reading, not to preparing the bytes.
        AllocationCounter::resetLargest();
        std::unique_ptr<PellorAudioFormatReader> reader = open(file);
        // A refusal is held to the memory limit as well: a header claiming a huge size must not
        // cause a huge allocation before it is turned down.
        if (damaged.outcome == Outcome::Refused) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_LE(AllocationCounter::largest(), kMostBytesAtOnce);
            continue;
        }
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, damaged.frames);
        EXPECT_LE(reader->numChannels, 2u);
        EXPECT_GT(reader->sampleRate, 0.0);

        // All of it and well beyond, as floats the way the decks read.
        const int frames = damaged.frames + 1000;
        juce::AudioBuffer<float> buffer(2, frames);
        // AudioBuffer does not initialise its memory, so without this a frame the reader left
        // alone would hold an arbitrary value.
        buffer.clear();
        reader->read(&buffer, 0, frames, 0, true, true);
        const std::vector<float> hostile = damaged.hostile ? hostileFloats(damaged.frames) : std::vector<float>();
        for (int c = 0; c < 2; ++c) {
            const float* samples = buffer.getReadPointer(c);
            for (int i = 0; i < frames; ++i) {
                ASSERT_TRUE(std::isfinite(samples[i])) << "channel " << c << " frame " << i;
                // Beyond the frames held, silence is required. Within them, hostile files are
                // compared with their repaired source values, the same for both channels, while
                // for other files the sample is compared with itself and the finiteness check
                // above does the work.
                const float expected = i >= damaged.frames ? 0.0f
                    : damaged.hostile                      ? repaired(hostile[size_t(i)])
                                                           : samples[i];
                ASSERT_EQ(samples[i], expected) << "channel " << c << " frame " << i;
            }
        }
        EXPECT_LE(AllocationCounter::largest(), kMostBytesAtOnce);
    }
}

TEST(DamagedHeaders, HonestFilesPassTheScreeningWithTheirLayout)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool aiff;
        int channels;
        double rate;
        int bits;
        bool isFloat;
        juce::int64 frames;
    };
    // The expected frames follow from the bytes present, not the sizes declared: the cut download
    // declares 4000 bytes but holds 10 frames of 4 bytes, so 10 are expected. Likewise 60 bytes of
    // 24-bit mono make 20 frames.
    const Case cases[] = {
        {"16-bit stereo", riff(join({chunk("fmt ", formatBody(1, 2, 44100, 16)), chunk("data", pcm16(100, 2))})), false,
         2, 44100, 16, false, 100},
        {"a pad byte and a list after the data",
         riff(join({chunk("fmt ", formatBody(1, 1, 48000, 8)), chunk("data", Bytes(7, true)),
                    chunk("LIST", Bytes("INFOISFT\4\0\0\0abc", 16))})),
         false, 1, 48000, 8, false, 7},
        {"float", riff(join({chunk("fmt ", formatBody(3, 2, 96000, 32)), chunk("data", floats({0.5f, -0.5f}))})), false,
         2, 96000, 32, true, 2},
        {"RF64", rf64(join({chunk("fmt ", formatBody(1, 2, 44100, 16)), chunk("data", pcm16(10, 2), 0xFFFFFFFF)}), 40),
         false, 2, 44100, 16, false, 10},
        {"a cut download", riff(join({chunk("fmt ", formatBody(1, 2, 44100, 16)), chunk("data", pcm16(10, 2), 4000)})),
         false, 2, 44100, 16, false, 10},
        {"AIFF",
         form(join({aiffChunk("COMM", commBody(2, 10, 16, 44100)), aiffChunk("SSND", ssndBody(pcm16(10, 2, true)))})),
         true, 2, 44100, 16, false, 10},
        {"AIFF-C little-endian",
         form(join({aiffChunk("COMM", commBody(1, 20, 24, 22050, "sowt")),
                    aiffChunk("SSND", ssndBody(Bytes(60, true)))}),
              true),
         true, 1, 22050, 24, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream refers to the case's bytes without copying them, which works because the
        // table outlives the loop.
        juce::MemoryInputStream stream(c.bytes, false);
        const PcmFileHeader header = c.aiff ? PcmFileHeader::ofAiff(stream) : PcmFileHeader::ofWave(stream);
        // Parsing must leave the stream at its start, so that a reader given the same stream next
        // finds the header.
        EXPECT_EQ(stream.getPosition(), 0);
        EXPECT_TRUE(header.isContainer());
        ASSERT_TRUE(header.isReadable()) << header.problem();
        EXPECT_EQ(header.channels(), c.channels);
        EXPECT_EQ(header.sampleRate(), c.rate);
        EXPECT_EQ(header.bitsPerSample(), c.bits);
        EXPECT_EQ(header.isFloat(), c.isFloat);
        EXPECT_EQ(header.frames(), c.frames);
    }
    // Streams of other kinds are JUCE's to refuse.
    juce::MemoryInputStream text("hello, world", 12, false);
    EXPECT_FALSE(PcmFileHeader::ofWave(text).isContainer());
    EXPECT_FALSE(PcmFileHeader::ofAiff(text).isContainer());
}

TEST(DamagedHeaders, RepairSilencesWhatIsNotANumberAndClampsTheRest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Covers the three non-finite values, finite ones far and just outside the range, the limit
    // itself and ordinary samples.
    std::vector<float> samples {nan, inf, -inf, 3e38f, -3e38f, 4.5f, -4.0f, 0.25f, -1.0f, 0.0f};
    DecodedAudio::repair(samples.data(), int(samples.size()));
    // A NaN left in place would fail this comparison too, since NaN equals nothing, not even
    // itself.
    EXPECT_EQ(samples, (std::vector<float> {0.0f, 0.0f, 0.0f, 4.0f, -4.0f, 4.0f, -4.0f, 0.25f, -1.0f, 0.0f}));
}

} // namespace
