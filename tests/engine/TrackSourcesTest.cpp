// Track sources: the decoder chosen for each kind of file, stereo float frames read on
// any number of threads with a decoder each, raw CD copies, and files that cannot be
// read, which log one clear line and read as silence instead of taking the deck down.
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/decoding/ForwardingAudioFormatReader.h"
#include "audiofiles/decoding/OSXAudioFormatReader.h"
#include "engine/sources/CompressedAudioSource.h"
#include "engine/sources/DecoderChoice.h"
#include "engine/sources/RawAudioSource.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/ExtensibleWav.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Checks how audio files turn into stereo float frames, from picking a decoder to reading ranges
// on several threads. A global environment keeps the FModImp singleton alive around the whole run,
// since decoding may go through the FMOD layer. Each test works in a temporary folder of its own,
// where helpers copy, write or generate the file under test. read() then asks a source for a range
// and returns buffers whose prefilled value shows what the source left alone.
// CompressedAudioSource is held to writing silence where it has no audio, RawAudioSource to
// leaving those samples as they were.
class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

// The initialiser runs before the tests start, which is when an environment has to be registered.
// GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

// Prefill for the output buffers. It differs from the 0.0f of silence, so a test can tell samples
// written as silence from samples that were not written.
constexpr float kUntouched = -7.0f;

juce::File fixture(const char* name)
{
    // Without the variable the lookup starts at the working directory, so the program then has to
    // be run from the folder that holds tests/fixtures/audio. The named QByteArray keeps the
    // pointer from constData valid while the path is built.
    const QByteArray source = qgetenv("ZORVANE_SOURCE_DIR");
    return juce::File(juce::String(source.isEmpty() ? "." : source.constData()))
        .getChildFile("tests/fixtures/audio")
        .getChildFile(name);
}

QString tempRoot()
{
    const QString root = qEnvironmentVariable("ZORVANE_TEST_TMP");
    if (root.isEmpty())
        return QDir::tempPath();
    // QTemporaryDir makes only its own folder and fails when the parent is missing, so the root is
    // created first, with any missing parents.
    QDir().mkpath(root);
    return root;
}

QString qPath(const juce::File& file)
{
    // Goes through UTF-8 on purpose, so that path names outside ASCII survive the change of string
    // type.
    return QString::fromUtf8(file.getFullPathName().toRawUTF8());
}

/** Stereo frames as two channels. */
struct Frames
{
    std::vector<float> left;
    std::vector<float> right;
    explicit Frames(int count = 0, float fill = kUntouched)
        : left(size_t(count), fill)
        , right(size_t(count), fill)
    {
    }
};

// Hands the range to the source unclipped: first may be negative and the range may run past the
// end. Whatever the source does not write keeps kUntouched. The buffers are local, so threads can
// call this at the same time, and an exception from the source passes through to the caller.
Frames read(AudioSource& source, int first, int count)
{
    Frames frames(count);
    source.readSamples(first, count, frames.left.data(), frames.right.data());
    return frames;
}

// GoogleTest builds a new fixture object for each test, so files of one test are not seen by
// another, and the folder goes away with the object.
class TrackSourcesTest : public ::testing::Test
{
protected:
    // Only forms the path and creates nothing; the missing.mp3 case depends on that.
    juce::File temp(const char* name) const
    {
        return juce::File(juce::String::fromUTF8(m_dir.path().toUtf8().constData())).getChildFile(name);
    }

    // The new name lets a case pair any content with any extension, such as MP3 data called
    // disguised.wav. A failed copy is recorded without ending the test, and the path is returned
    // regardless.
    juce::File copyOf(const char* fixtureName, const char* name) const
    {
        const juce::File target = temp(name);
        EXPECT_TRUE(fixture(fixtureName).copyFileTo(target)) << fixtureName;
        return target;
    }

    // The content is passed as null-terminated text, so a zero byte would cut it short. Binary
    // content is written with replaceWithData instead, as the speaker mask test does.
    juce::File withBytes(const char* name, const char* bytes) const
    {
        const juce::File target = temp(name);
        EXPECT_TRUE(target.replaceWithText(bytes));
        return target;
    }

    /** Writes the track as a 32-bit float WAV, which reads back bit for bit. */
    juce::File wavOf(const SyntheticTracks::Track& track, const char* name) const
    {
        const juce::File target = temp(name);
        std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(target));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), track.sampleRate, 2, 32, {}, 0));
        EXPECT_TRUE(writer != nullptr);
        if (writer == nullptr)
            return target;
        // The writer owns the stream only once it has been created. Releasing after the null check
        // means that on failure the unique_ptr still closes and deletes the stream, and on success
        // it is not deleted twice.
        stream.release();
        const float* channels[2] = {track.left.data(), track.right.data()};
        EXPECT_TRUE(writer->writeFromFloatArrays(channels, 2, track.length()));
        // Leaving the function destroys the writer, which completes the WAV header and closes the
        // stream before the caller opens the file.
        return target;
    }

    // QTemporaryDir replaces the XXXXXX with random characters, so runs sharing one root do not
    // collide.
    QTemporaryDir m_dir {tempRoot() + "/TrackSources-XXXXXX"};
};

enum class Decoder
{
    None,
    Juce,
    Fmod,
    AudioToolbox
};

struct DecoderCase
{
    const char* fixture; // null: the file is made from bytes, or missing when bytes is null too
    const char* bytes;
    // Name given to the file in the temporary folder, and so the extension the decoder choice gets
    // to see; the fixture's own name plays no part.
    const char* name;
    Decoder decoder;
    const char* logged; // what follows the path in the one logged line; null when none
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside DecoderCase.
// Failures then show the file name rather than the bytes of the struct.
void PrintTo(const DecoderCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecoderChoiceTest : public TrackSourcesTest, public ::testing::WithParamInterface<DecoderCase>
{};

TEST_P(DecoderChoiceTest, PicksTheDecoderByExtensionOrLogsWhyNot)
{
    const DecoderCase& c = GetParam();
    juce::File file = temp(c.name);
    if (c.fixture)
        file = copyOf(c.fixture, c.name);
    else if (c.bytes)
        file = withBytes(c.name, c.bytes);

    // Capturing starts once the file is in place, so only messages from choosing the decoder are
    // counted.
    JuceLogCapture log;
    std::unique_ptr<PellorAudioFormatReader> reader(createSourceForAudioFile(file));

    switch (c.decoder) {
    case Decoder::None: EXPECT_EQ(reader, nullptr); break;
    // A dynamic_cast of a null pointer gives null, so these checks also fail when no reader was
    // made at all.
    case Decoder::Juce: EXPECT_NE(dynamic_cast<ForwardingAudioFormatReader*>(reader.get()), nullptr); break;
    case Decoder::Fmod: EXPECT_NE(dynamic_cast<FModAudioFormatReader*>(reader.get()), nullptr); break;
    case Decoder::AudioToolbox: EXPECT_NE(dynamic_cast<OSXAudioFormatReader*>(reader.get()), nullptr); break;
    }
    if (reader) {
        EXPECT_GT(reader->lengthInSamples, 0);
        EXPECT_GT(reader->sampleRate, 0.0);
    }
    if (c.logged) {
        // One line is expected even when two decoders were tried: broken.wav is refused by JUCE
        // and then by the FMOD layer, and only the FMOD wording appears. The check is fatal
        // because the next line indexes the first message.
        ASSERT_EQ(log.messages().size(), 1) << log.text();
        EXPECT_EQ(log.messages()[0], "Couldn't open " + file.getFullPathName() + c.logged);
    } else {
        EXPECT_TRUE(log.messages().isEmpty()) << log.text();
    }
}

// The upper-case names show that case does not matter, and track.mp3.bak that only the last
// extension counts. The logged endings are compared character by character, so their leading
// spaces matter: two before the unsupported messages, one before the unknown error.
INSTANTIATE_TEST_SUITE_P(
    Files, DecoderChoiceTest,
    ::testing::Values(DecoderCase {"stereo16.wav", nullptr, "track.wav", Decoder::Juce, nullptr},
                      DecoderCase {"stereo16.wav", nullptr, "TRACK.WAV", Decoder::Juce, nullptr},
                      DecoderCase {"stereo16.aiff", nullptr, "track.aiff", Decoder::Juce, nullptr},
                      DecoderCase {"stereo16.aiff", nullptr, "track.aif", Decoder::Juce, nullptr},
                      // A WAV that JUCE cannot parse gets its second chance through the FMOD layer.
                      DecoderCase {"stereo.mp3", nullptr, "disguised.wav", Decoder::Fmod, nullptr},
                      DecoderCase {"stereo.mp3", nullptr, "track.mp3", Decoder::Fmod, nullptr},
                      DecoderCase {"stereo.ogg", nullptr, "track.ogg", Decoder::Fmod, nullptr},
                      DecoderCase {"stereo.ogg", nullptr, "track.oga", Decoder::Fmod, nullptr},
                      DecoderCase {"stereo.flac", nullptr, "track.flac", Decoder::Fmod, nullptr},
                      DecoderCase {"stereo.wma", nullptr, "track.wma", Decoder::Fmod, nullptr},
                      DecoderCase {"stereo.m4a", nullptr, "track.m4a", Decoder::AudioToolbox, nullptr},
                      DecoderCase {"stereo.m4a", nullptr, "track.mp4", Decoder::AudioToolbox, nullptr},
                      DecoderCase {"stereo.m4a", nullptr, "TRACK.M4A", Decoder::AudioToolbox, nullptr},
                      DecoderCase {nullptr, "just some notes", "notes.txt", Decoder::None, "  -- unsupported format"},
                      DecoderCase {"stereo.mp3", nullptr, "track.mp3.bak", Decoder::None, "  -- unsupported format"},
                      DecoderCase {nullptr, "not audio at all, only text", "broken.mp3", Decoder::None,
                                   "  -- unsupported FMOD format"},
                      DecoderCase {nullptr, "RIFFxxxxWAVEjunk", "broken.wav", Decoder::None,
                                   "  -- unsupported FMOD format"},
                      DecoderCase {nullptr, "not audio at all, only text", "broken.m4a", Decoder::None,
                                   "  -- unsupported AAC format (OSX)"},
                      DecoderCase {nullptr, nullptr, "missing.mp3", Decoder::None, " -- unknown error"}));

// The extension alone does not settle the choice: the name ends in .wav, yet the header has to
// send the file to the FMOD reader.
TEST_F(TrackSourcesTest, WavHeadersJuceMishandlesGoToTheFmodLayer)
{
    // A speaker mask with bit 31 set makes JUCE's WAV reader negate INT_MIN.
    const juce::MemoryBlock bytes = extensibleWav(2, 0x80000003u, 64);
    const juce::File file = temp("mask.wav");
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    std::unique_ptr<PellorAudioFormatReader> reader(createSourceForAudioFile(file));
    EXPECT_NE(dynamic_cast<FModAudioFormatReader*>(reader.get()), nullptr);
}

struct ToneCase
{
    const char* fixture;
    int channels;
    float tolerance; // 0: compare with the fixtures' formula is skipped (lossy)
};

void PrintTo(const ToneCase& c, std::ostream* os)
{
    *os << c.fixture;
}

class CompressedSourceToneTest : public TrackSourcesTest, public ::testing::WithParamInterface<ToneCase>
{};

// The fixtures carry 0.5 sin(2 pi 440 t) on the left and 0.25 sin(2 pi 660 t) on the
// right (mono ones the left only, which the source hands out on both channels). Lossy
// ones are compared with what their decoder itself delivers.
TEST_P(CompressedSourceToneTest, ReadsStereoFloatFrames)
{
    const ToneCase& c = GetParam();
    zem::refptr<CompressedAudioSource> source(new CompressedAudioSource(qPath(fixture(c.fixture))));
    // A second decoder on the same file supplies the reference for the lossy formats, which have
    // no exact formula to compare with.
    std::unique_ptr<PellorAudioFormatReader> reader(createSourceForAudioFile(fixture(c.fixture)));
    ASSERT_NE(reader, nullptr);
    reader->setMaxReadingBufferSize(88200);
    const double rate = reader->sampleRate;
    const int first = 1000;
    const int count = 2000;
    juce::AudioBuffer<float> decoded(int(reader->numChannels), count);
    ASSERT_TRUE(reader->read(decoded.getArrayOfWritePointers(), decoded.getNumChannels(), first, count));

    const Frames frames = read(*source, first, count);
    for (int i = 0; i < count; ++i) {
        // The time comes from the absolute frame number, so a wrong start position shows. At 44100
        // Hz, being one frame off changes the left tone by up to about 0.5 * 2 pi * 440 / 44100 =
        // 0.031, far above the tolerances used.
        const double t = (first + i) / rate;
        const float left = frames.left[size_t(i)];
        const float right = frames.right[size_t(i)];
        if (c.channels == 1) {
            ASSERT_EQ(right, left) << "frame " << i;
        }
        if (c.tolerance > 0.0f) {
            ASSERT_NEAR(left, 0.5 * std::sin(2 * M_PI * 440 * t), c.tolerance) << "frame " << i;
            if (c.channels == 2) {
                ASSERT_NEAR(right, 0.25 * std::sin(2 * M_PI * 660 * t), c.tolerance) << "frame " << i;
            }
        } else {
            ASSERT_EQ(left, decoded.getSample(0, i)) << "frame " << i;
            // The index picks decoder channel 1 for stereo and channel 0 for mono, where both
            // outputs come from the single channel.
            ASSERT_EQ(right, decoded.getSample(c.channels - 1, i)) << "frame " << i;
        }
    }
}

// A tolerance of 1/16384 is two steps of a 16-bit sample, each being 1/32768. The entries with 0
// are compared exactly with the decoder's output.
INSTANTIATE_TEST_SUITE_P(Fixtures, CompressedSourceToneTest,
                         ::testing::Values(ToneCase {"stereo16.wav", 2, 1.0f / 16384},
                                           ToneCase {"stereo16.aiff", 2, 1.0f / 16384},
                                           ToneCase {"stereo.flac", 2, 1.0f / 16384},
                                           ToneCase {"mono24.wav", 1, 1.0f / 4096}, ToneCase {"stereo.mp3", 2, 0.0f},
                                           ToneCase {"stereo.ogg", 2, 0.0f}, ToneCase {"stereo.m4a", 2, 0.0f},
                                           ToneCase {"mono.mp3", 1, 0.0f}, ToneCase {"mono.m4a", 1, 0.0f}));

// The streaming buffer asks for two-second windows that may run past the end.
TEST_F(TrackSourcesTest, WindowsAcrossTheEndOfAGeneratedTrack)
{
    const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 120.0, 2.5);
    zem::refptr<CompressedAudioSource> source(new CompressedAudioSource(qPath(wavOf(track, "drums.wav"))));
    const int length = track.length();
    // The later starts make the window cross the end. From length - 44100, half of the 88200
    // frames hold audio; from length - 10, ten do and the other 88190 must be zero.
    for (int first : {0, 44100, length - 44100, length - 10}) {
        const Frames frames = read(*source, first, 88200);
        for (int i = 0; i < 88200; ++i) {
            const int frame = first + i;
            // Past the end the source has to write zeros itself: the buffers were prefilled with
            // kUntouched, so a skipped tail would fail. Exact comparison works because the WAV
            // stores the floats unchanged.
            const float left = frame < length ? track.left[size_t(frame)] : 0.0f;
            const float right = frame < length ? track.right[size_t(frame)] : 0.0f;
            ASSERT_EQ(frames.left[size_t(i)], left) << "frame " << frame;
            ASSERT_EQ(frames.right[size_t(i)], right) << "frame " << frame;
        }
    }
}

TEST_F(TrackSourcesTest, EveryThreadGetsItsOwnDecoderAndTheSameFrames)
{
    // One lossless and one decoded through the FMOD layer, whose streams are stateful.
    const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 100.0, 3.0);
    for (const juce::File& file : {wavOf(track, "clicks.wav"), fixture("stereo.ogg")}) {
        SCOPED_TRACE(file.getFileName().toStdString());
        zem::refptr<CompressedAudioSource> reference(new CompressedAudioSource(qPath(file)));
        // The positions jump back and forth, so the reference decoder has to seek as well, and a
        // range must not depend on what was read before it.
        const std::vector<int> starts = {88200, 0, 44100, 100000, 13, 60000};
        std::vector<Frames> expected;
        for (int start : starts)
            expected.push_back(read(*reference, start, 44100));

        // A fresh source, so that the decoder the main thread used for the reference does not
        // enter the count below.
        zem::refptr<CompressedAudioSource> shared(new CompressedAudioSource(qPath(file)));
        constexpr int readers = 4;
        // Each thread touches only its own element, so no lock is needed, and the result is judged
        // on the main thread after the joins.
        std::vector<int> mismatches(readers, 0);
        std::vector<std::thread> threads;
        for (int r = 0; r < readers; ++r)
            threads.emplace_back([&, r] {
                // Each thread walks the positions in its own order, so the decoders seek.
                for (size_t k = 0; k < starts.size(); ++k) {
                    // Rotates the list by the thread's number: thread 1 starts with starts[1],
                    // which is 0, and ends with starts[0], which is 88200.
                    const size_t n = (k + size_t(r)) % starts.size();
                    const Frames got = read(*shared, starts[n], 44100);
                    if (got.left != expected[n].left || got.right != expected[n].right)
                        ++mismatches[size_t(r)];
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(mismatches, std::vector<int>(readers, 0));
        // Counted after the threads have ended, so the expected four include decoders whose
        // threads are gone.
        EXPECT_EQ(shared->decoderCount(), readers);
    }
}

TEST_F(TrackSourcesTest, AnUnreadableTrackReadsAsSilenceAndIsReportedOncePerThread)
{
    const juce::File broken = withBytes("broken.mp3", "this is no mp3");
    zem::refptr<CompressedAudioSource> source(new CompressedAudioSource(qPath(broken)));
    // Starts after the source is built, so the count covers what reading logs.
    JuceLogCapture log;
    for (int i = 0; i < 3; ++i) {
        const Frames frames = read(*source, i * 44100, 44100);
        EXPECT_EQ(frames.left, std::vector<float>(44100, 0.0f));
        EXPECT_EQ(frames.right, std::vector<float>(44100, 0.0f));
    }
    std::thread([&] { read(*source, 0, 100); }).join();
    // Four reads on two threads make two lines: the main thread reports once for its three reads,
    // the second thread once for its single one.
    EXPECT_EQ(log.count("Couldn't open " + broken.getFullPathName() + "  -- unsupported FMOD format"), 2) << log.text();
}

// The raw copy of a CD track: interleaved little-endian float pairs, no header.
class RawSourceTest : public TrackSourcesTest
{
protected:
    static constexpr int kFrames = 1000;

    // The base class is constructed first, so the temporary folder exists by now. Every frame
    // takes 8 bytes, left before right, which makes a file of 8000 bytes.
    RawSourceTest()
    {
        QByteArray bytes;
        for (int i = 0; i < kFrames; ++i) {
            for (float value : {left(i), right(i)}) {
                quint32 bits;
                std::memcpy(&bits, &value, 4);
                char le[4];
                // Fixes the byte order whatever the host uses. The left value of frame 500 is
                // 0.5f, bits 0x3F000000, and is stored as 00 00 00 3F.
                qToLittleEndian(bits, le);
                bytes.append(le, 4);
            }
        }
        m_path = qPath(temp("track.raw"));
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The local QFile flushes and closes when the constructor returns, so the tests find the
        // complete file.
        file.write(bytes);
    }

    static float left(int i) { return float(i) / kFrames; }
    // Runs down to about -142.7 at frame 999, well outside -1 to 1, so clipping or scaling in the
    // source would show up.
    static float right(int i) { return -float(i) / 7.0f; }

    QString m_path;
};

TEST_F(RawSourceTest, ReadsFramesAndLeavesWhatLiesBeyondTheFileUntouched)
{
    zem::refptr<RawAudioSource> source(new RawAudioSource(m_path));
    EXPECT_EQ(source->lengthInFrames(), kFrames);

    struct Case
    {
        int first;
        int count;
    };
    // The ranges cover the whole file, an overrun, the last ten frames plus 90 beyond, a start
    // before the file and one right at its end. From -5 with 20 frames, the first five outputs
    // stay untouched, frame 0 lands at index 5 and 15 frames are written.
    for (const Case& c :
         {Case {0, kFrames}, Case {500, 3000}, Case {kFrames - 10, 100}, Case {-5, 20}, Case {kFrames, 8}}) {
        SCOPED_TRACE(testing::Message() << "from " << c.first << ", " << c.count << " frames");
        const Frames frames = read(*source, c.first, c.count);
        for (int i = 0; i < c.count; ++i) {
            const int frame = c.first + i;
            const bool inside = frame >= 0 && frame < kFrames;
            ASSERT_EQ(frames.left[size_t(i)], inside ? left(frame) : kUntouched) << "frame " << frame;
            ASSERT_EQ(frames.right[size_t(i)], inside ? right(frame) : kUntouched) << "frame " << frame;
        }
    }
}

TEST_F(RawSourceTest, ThreadsReadOnTheirOwnFiles)
{
    zem::refptr<RawAudioSource> source(new RawAudioSource(m_path));
    std::vector<int> wrong(3, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // The remainder is at most 935, so the 64 frames end by frame 998 and stay inside
                // the file. For t = 1 and round = 30 it is (1110 + 101) % 936 = 275.
                const int first = (round * 37 + t * 101) % (kFrames - 64);
                const Frames frames = read(*source, first, 64);
                for (int i = 0; i < 64; ++i)
                    if (frames.left[size_t(i)] != left(first + i) || frames.right[size_t(i)] != right(first + i))
                        ++wrong[size_t(t)];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(3, 0));
}

TEST_F(RawSourceTest, AFileThatCannotBeOpenedThrowsTheSourcesError)
{
    try {
        RawAudioSource missing(m_path + ".missing");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't open file!");
    }

    zem::refptr<RawAudioSource> source(new RawAudioSource(m_path));
    // The source was opened while the file existed. The read below runs on a new thread, which has
    // to open the file for itself and can no longer do so.
    ASSERT_TRUE(QFile::remove(m_path));
    std::string error;
    std::thread([&] {
        // An exception that leaves a thread's function ends the process, so it is caught here and
        // its text carried out. The main thread looks at error only after the join.
        try {
            read(*source, 0, 10);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    }).join();
    EXPECT_EQ(error, "Couldn't open file!");
}

} // namespace
