// The AudioToolbox-shaped layer's contract: packet geometry, priming, bounded packet
// reads, and a converter that drops the leading frames after every reset.
#include "platform/audiotoolbox/AtAudioConverter.h"
#include "platform/audiotoolbox/AtAudioFile.h"

#include <mp4file.h>
#include <mp4tag.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace AtLayerTest_cpp {

using namespace zem::at;

// Checks the layer against a stereo AAC fixture whose sound is 44100 frames long, and against
// files that must be refused. The AtLayerTest cases share one open file, from which they read
// properties and packets; the converter case passes such packets through the supply callback into
// a decoder. The last two tests open files of their own: tagged copies of the fixture, and paths
// that hold no AAC. Paths start at ZORVANE_SOURCE_DIR, or at the working directory when it is
// unset.
std::string fixture(const char* name)
{
    const char* source = std::getenv("ZORVANE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/fixtures/audio/" + name;
}

class AtLayerTest : public ::testing::Test
{
protected:
    // A failed open is a fatal assertion, so the test body is skipped.
    void SetUp() override { ASSERT_EQ(audioFileOpen(fixture("stereo.m4a").c_str(), &file), StatusOk); }
    void TearDown() override { audioFileClose(file); }

    // The value goes in as well as out: a translating property reads its question from the same
    // memory it answers in. A refused property fails the test but still returns the value as it
    // stands.
    template <typename T>
    T get(PropertyId id, T value = T())
    {
        uint32_t size = sizeof(T);
        EXPECT_EQ(audioFileGetProperty(file, id, &size, &value), StatusOk);
        return value;
    }

    AudioFileId file = nullptr;
};

// The 44100 valid frames fill 43 packets of 1024 and 68 frames of another, so at least 44 packets
// are needed; priming and remainder must make up the exact difference.
TEST_F(AtLayerTest, PacketTableAccountsForEveryFrame)
{
    const auto format = get<StreamDescription>(PropertyDataFormat);
    EXPECT_EQ(format.formatId, uint32_t(FormatAac));
    EXPECT_EQ(format.framesPerPacket, 1024u);
    EXPECT_EQ(format.channelsPerFrame, 2u);
    // Zero means that packets vary in size, which is why reads need packet descriptions.
    EXPECT_EQ(format.bytesPerPacket, 0u);
    const auto table = get<PacketTableInfo>(PropertyPacketTableInfo);
    const auto packets = get<uint64_t>(PropertyAudioDataPacketCount);
    EXPECT_EQ(table.validFrames, 44100);
    EXPECT_GT(table.primingFrames, 0);
    EXPECT_EQ(uint64_t(table.validFrames + table.primingFrames + table.remainderFrames), packets * 1024u);

    FramePacketTranslation translation;
    // Frame 5000 lies in packet 4, since 4 * 1024 = 4096, at offset 904; no priming is added to
    // the frame.
    translation.frame = 5000;
    translation = get(PropertyFrameToPacket, translation);
    EXPECT_EQ(translation.packet, 4);
    EXPECT_EQ(translation.frameOffsetInPacket, 5000u - 4096u);

    uint32_t framed = 0;
    uint32_t size = sizeof framed;
    EXPECT_EQ(audioFormatGetProperty(PropertyFormatIsExternallyFramed, sizeof format, &format, &size, &framed),
              StatusOk);
    EXPECT_EQ(framed, 1u);
    // Two bytes cannot hold a StreamDescription. The variable framed is only a place to point at,
    // since the call must refuse the size.
    uint32_t wrongSize = 2;
    EXPECT_EQ(audioFileGetProperty(file, PropertyDataFormat, &wrongSize, &framed), StatusBadPropertySize);
}

TEST_F(AtLayerTest, PacketReadsStopBeforeAPacketThatDoesNotFit)
{
    const uint32_t largest = get<uint32_t>(PropertyMaximumPacketSize);
    // Room for three packets of the largest size, so at least three of the ten asked for must fit,
    // and more if they are smaller.
    std::vector<uint8_t> buffer(largest * 3);
    std::vector<PacketDescription> descriptions(10);
    uint32_t bytes = uint32_t(buffer.size());
    uint32_t packets = 10;
    ASSERT_EQ(audioFileReadPacketData(file, false, &bytes, descriptions.data(), 2, &packets, buffer.data()), StatusOk);
    EXPECT_GE(packets, 3u);
    EXPECT_LE(bytes, buffer.size());
    for (uint32_t i = 0; i < packets; ++i)
        EXPECT_LE(descriptions[i].startOffset + descriptions[i].dataByteSize, bytes);
    const uint64_t count = get<uint64_t>(PropertyAudioDataPacketCount);
    // Both counts are in and out, and the read above overwrote them. The index asked for next, the
    // packet count itself, is one past the last packet.
    bytes = uint32_t(buffer.size());
    packets = 1;
    EXPECT_EQ(
        audioFileReadPacketData(file, false, &bytes, descriptions.data(), int64_t(count), &packets, buffer.data()),
        StatusEndOfFile);
    EXPECT_EQ(packets, 0u);
}

// Packets for a single fill. The converter is handed pointers into these vectors, so they must
// stay alive and unresized until the fill returns.
struct Input
{
    std::vector<uint8_t> data;
    std::vector<PacketDescription> descriptions;
    bool given = false;
};

// Hands over all the packets on the first call, whatever number was asked for, and reports the end
// with zero packets on the next.
Status supply(AudioConverterRef, uint32_t* packets, BufferList* list, PacketDescription** descriptions, void* user)
{
    auto* input = static_cast<Input*>(user);
    if (input->given) {
        *packets = 0;
        return StatusConverterDone;
    }
    input->given = true;
    *packets = uint32_t(input->descriptions.size());
    list->buffers[0].data = input->data.data();
    list->buffers[0].dataByteSize = uint32_t(input->data.size());
    if (descriptions)
        *descriptions = input->descriptions.data();
    return StatusOk;
}

TEST_F(AtLayerTest, ConverterDropsTheLeadingFramesAfterEachReset)
{
    const auto format = get<StreamDescription>(PropertyDataFormat);
    StreamDescription pcm;
    pcm.sampleRate = format.sampleRate;
    pcm.formatId = FormatLinearPcm;
    pcm.formatFlags = PcmFlagIsSignedInteger | PcmFlagIsPacked;
    pcm.framesPerPacket = 1;
    pcm.channelsPerFrame = 2;
    pcm.bitsPerChannel = 16;
    // Two channels of two bytes each; with one frame to a packet, both sizes are 4.
    pcm.bytesPerFrame = pcm.bytesPerPacket = 4;
    AudioConverterRef converter = nullptr;
    ASSERT_EQ(audioConverterNew(&format, &pcm, &converter), StatusOk);
    uint32_t cookieSize = 0;
    ASSERT_EQ(audioFileGetPropertyInfo(file, PropertyMagicCookieData, &cookieSize, nullptr), StatusOk);
    std::vector<uint8_t> cookie(cookieSize);
    ASSERT_EQ(audioFileGetProperty(file, PropertyMagicCookieData, &cookieSize, cookie.data()), StatusOk);
    ASSERT_EQ(audioConverterSetProperty(converter, PropertyDecompressionMagicCookie, cookieSize, cookie.data()),
              StatusOk);
    // Drop 1024 frames at the start and none at the end.
    PrimeInfo prime {1024, 0};
    ASSERT_EQ(audioConverterSetProperty(converter, PropertyPrimeInfo, sizeof prime, &prime), StatusOk);

    // The second round feeds the same packets again: a converter that trimmed only once would then
    // return 6144 frames instead of 5120.
    for (int round = 0; round < 2; ++round) {
        Input input;
        input.data.resize(64 * 1024);
        input.descriptions.resize(6);
        uint32_t bytes = uint32_t(input.data.size());
        uint32_t packets = 6;
        ASSERT_EQ(
            audioFileReadPacketData(file, false, &bytes, input.descriptions.data(), 10, &packets, input.data.data()),
            StatusOk);
        // supply passes the vector's size on as the byte count, so the unused tail has to go.
        input.data.resize(bytes);
        ASSERT_EQ(audioConverterReset(converter), StatusOk);
        // Space for all 6144 frames, so that only the dropped ones can make the result shorter.
        std::vector<int16_t> out(6 * 1024 * 2);
        BufferList list;
        list.buffers[0] = Buffer {2, uint32_t(out.size() * 2), out.data()};
        uint32_t frames = 6 * 1024;
        const Status status = audioConverterFillComplexBuffer(converter, supply, &input, &frames, &list, nullptr);
        // The input runs out before the 6144 frames asked for are reached, so the callback's end
        // status may come through.
        EXPECT_TRUE(status == StatusOk || status == StatusConverterDone);
        EXPECT_EQ(frames, 5u * 1024u) << "six packets less the leading 1024 frames, round " << round;
    }
    // An encoder's setting, which this decoding converter must refuse.
    uint32_t rate = 128000;
    EXPECT_EQ(audioConverterSetProperty(converter, PropertyEncodeBitRate, sizeof rate, &rate),
              StatusUnsupportedProperty);
    audioConverterDispose(converter);
}

TEST(AtLayerInfo, TrackNumberIsTheNumberAlone)
{
    struct Case
    {
        int track, total;
        const char* text;
    };
    // With a total, without one, and with numbers too large for a single byte.
    const Case cases[] = {{7, 12, "7"}, {3, 0, "3"}, {300, 400, "300"}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString("track%1.m4a").arg(c.track));
        // Tags are written to a copy, which leaves the shared fixture unchanged.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(fixture("stereo.m4a")), path));
        {
            // The inner scope destroys TagLib's file object before the layer opens the same path.
            TagLib::MP4::File mp4(QFile::encodeName(path).constData());
            mp4.tag()->setItem("trkn", TagLib::MP4::Item(c.track, c.total));
            mp4.tag()->setItem("\251nam", TagLib::StringList("Named"));
            ASSERT_TRUE(mp4.save());
        }
        AudioFileId file = nullptr;
        ASSERT_EQ(audioFileOpen(QFile::encodeName(path).constData(), &file), StatusOk);
        InfoDictionary info;
        // The dictionary is filled in place as a C++ object, so this is the size of the object,
        // not of its entries.
        uint32_t size = sizeof info;
        ASSERT_EQ(audioFileGetProperty(file, PropertyInfoDictionary, &size, &info), StatusOk);
        audioFileClose(file);
        // A missing key gives an empty string, which fails the comparisons below.
        auto value = [&info](const char* key) {
            for (const auto& entry : info)
                if (entry.first == key)
                    return entry.second;
            return std::string();
        };
        EXPECT_EQ(value("track number"), c.text) << c.track << "/" << c.total;
        EXPECT_EQ(value("title"), "Named");
    }
}

// Each kind of refusal has its own status: a readable file of another format, a path that does not
// exist, and an empty path. The handle must still be null after the first.
TEST(AtLayerOpen, FilesWithoutAnAacStreamAreRefused)
{
    AudioFileId file = nullptr;
    EXPECT_EQ(audioFileOpen(fixture("stereo.mp3").c_str(), &file), StatusUnsupportedDataFormat);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(audioFileOpen("/nonexistent.m4a", &file), StatusUnsupportedFileType);
    EXPECT_EQ(audioFileOpen("", &file), StatusUnspecified);
}

} // namespace AtLayerTest_cpp
