// Cutting packet lists into MIDI messages: one table of lists and what each
// delivers and warns, then time stamps and the limit on system exclusive.
#include "devices/coremidi/CoreMidiPacketParser.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MidiPacketParserTest_cpp {

using devicetest::Bytes;
using devicetest::PacketListBuffer;
using devicetest::PacketSpec;
using devicetest::RecordingCallback;

// Feeds lists of time-stamped packets to CoreMidiPacketParser and compares what reaches a
// recording callback, and what is logged, with the expected result. A table covers cutting, with a
// new parser for each row; the later tests cover time conversion, the size limit, the kept buffer
// and a null callback. An unfinished system exclusive message lives in the parser between packets
// and between parse calls, so the order of packets matters and reset() is needed to forget it.
// This constant is only the start of a warning: the rows add the offending byte in decimal and a
// closing bracket.
const char* const kBroken = "Received broken MIDI packet (first byte is ";
// A whole text, ending in the device name that the table test passes to parse(); the two must be
// changed together.
const char* const kOverflow = "Prevented an integer overflow by malformed midi message from device: Midi::In::Pad";

struct Delivery
{
    Bytes bytes;
    // In seconds, while the packets carry nanoseconds.
    double time;
};

struct ParserCase
{
    const char* what;
    std::vector<PacketSpec> packets;
    std::vector<Delivery> deliveries;
    // Compared as a complete list, so an empty one asserts that nothing was logged.
    std::vector<std::string> warnings; // whole texts, in order
};

// One second in the host clock units of these packets, so a packet stamped 2 * kSecond is expected
// at 2.0.
constexpr uint64_t kSecond = 1000000000ull;

TEST(MidiPacketParser, CutsPacketsIntoMessages)
{
    // A system exclusive message is delivered when its 0xF7 arrives, but with the time of the
    // packet that held its 0xF0: started at 2 s and ended at 3 s, it carries 2.0. A clock found
    // inside is delivered at once, so it comes first and is taken out of the collected bytes. A
    // data byte where a status byte is due ends its packet: in 0x3C 0x90 0x3C 0x7F the first byte
    // is reported as 60 and the note on behind it is lost, while the next packet is parsed as
    // usual.
    const ParserCase cases[] = {
        {"two channel messages in one packet share its time",
         {{kSecond, {0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00}}},
         {{{0x90, 0x3C, 0x7F}, 1.0}, {{0x80, 0x3C, 0x00}, 1.0}},
         {}},
        {"active sensing is dropped", {{0, {0xFE}}}, {}, {}},
        {"real-time bytes between others", {{0, {0xF8, 0xFE, 0xF8}}}, {{{0xF8}, 0.0}, {{0xF8}, 0.0}}, {}},
        {"real-time bytes between channel messages",
         {{0, {0xB0, 0x07, 0x40, 0xF8, 0xC1, 0x05, 0xFA}}},
         {{{0xB0, 0x07, 0x40}, 0.0}, {{0xF8}, 0.0}, {{0xC1, 0x05}, 0.0}, {{0xFA}, 0.0}},
         {}},
        {"a whole system exclusive message",
         {{0, {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}}},
         {{{0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}, 0.0}},
         {}},
        {"system exclusive split across packets takes the first packet's time",
         {{2 * kSecond, {0xF0, 0x43, 0x10}}, {3 * kSecond, {0x4C, 0x00, 0xF7}}},
         {{{0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}, 2.0}},
         {}},
        {"system exclusive over three packets",
         {{0, {0xF0, 0x01}}, {0, {0x02}}, {0, {0x03, 0xF7}}},
         {{{0xF0, 0x01, 0x02, 0x03, 0xF7}, 0.0}},
         {}},
        {"messages after the end of a system exclusive message are parsed",
         {{0, {0xF0, 0x01, 0xF7, 0x90, 0x3C, 0x7F}}},
         {{{0xF0, 0x01, 0xF7}, 0.0}, {{0x90, 0x3C, 0x7F}, 0.0}},
         {}},
        {"a clock inside a system exclusive message comes on its own, first",
         {{0, {0xF0, 0x01, 0xF8, 0x02}}, {0, {0xF8}}, {0, {0x03, 0xF7}}},
         {{{0xF8}, 0.0}, {{0xF8}, 0.0}, {{0xF0, 0x01, 0x02, 0x03, 0xF7}, 0.0}},
         {}},
        {"active sensing inside a system exclusive message is dropped",
         {{0, {0xF0, 0x01, 0xFE, 0xF7}}},
         {{{0xF0, 0x01, 0xF7}, 0.0}},
         {}},
        {"a delivered system exclusive message is not delivered again",
         {{0, {0xF0, 0x01, 0xF7}}, {0, {0x02, 0xF7}}},
         {{{0xF0, 0x01, 0xF7}, 0.0}},
         {std::string(kBroken) + "2)"}},
        {"a new start replaces an unfinished system exclusive message",
         {{0, {0xF0, 0x01, 0x02}}, {kSecond, {0xF0, 0x03, 0xF7}}},
         {{{0xF0, 0x03, 0xF7}, 1.0}},
         {}},
        {"data without a status byte", {{0, {0x3C, 0x7F}}}, {}, {std::string(kBroken) + "60)"}},
        {"running status is not supported",
         {{0, {0x90, 0x3C, 0x7F, 0x3E, 0x7F}}},
         {{{0x90, 0x3C, 0x7F}, 0.0}},
         {std::string(kBroken) + "62)"}},
        {"a broken packet drops only its own rest",
         {{0, {0x3C, 0x90, 0x3C, 0x7F}}, {0, {0x80, 0x3C, 0x00}}},
         {{{0x80, 0x3C, 0x00}, 0.0}},
         {std::string(kBroken) + "60)"}},
        {"a message cut short", {{0, {0x90, 0x3C}}}, {}, {kOverflow}},
        {"a message cut short after a whole one", {{0, {0xF8, 0xE0, 0x00}}}, {{{0xF8}, 0.0}}, {kOverflow}},
        {"song position", {{0, {0xF2, 0x10, 0x20}}}, {{{0xF2, 0x10, 0x20}, 0.0}}, {}},
        {"time code and song select", {{0, {0xF1, 0x10, 0xF3, 0x05}}}, {{{0xF1, 0x10}, 0.0}, {{0xF3, 0x05}, 0.0}}, {}},
        {"a lone end of system exclusive", {{0, {0xF7}}}, {{{0xF7}, 0.0}}, {}},
        {"tune request and undefined system bytes are one byte long",
         {{0, {0xF6, 0xF4, 0xF5}}},
         {{{0xF6}, 0.0}, {{0xF4}, 0.0}, {{0xF5}, 0.0}},
         {}},
        {"an empty packet gives nothing", {{0, {}}}, {}, {}},
    };

    for (const ParserCase& c : cases) {
        // A new parser for each row, because an unfinished system exclusive message would
        // otherwise run on into the next one.
        CoreMidiPacketParser parser;
        RecordingCallback callback;
        const PacketListBuffer list(c.packets);
        // Must exist before parse() so that the warnings of this row are caught.
        LogCapture log;
        parser.parse(list.list(), &callback, nullptr, "Midi::In::Pad");

        const std::vector<devicetest::Received> received = callback.received();
        // Stops the whole test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(received.size(), c.deliveries.size()) << c.what;
        for (std::size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(received[i].bytes, c.deliveries[i].bytes) << c.what << " #" << i;
            EXPECT_EQ(received[i].time, c.deliveries[i].time) << c.what << " #" << i;
            // Messages are handed over one per callback, even when a packet holds several.
            EXPECT_EQ(received[i].count, 1) << c.what;
        }
        std::vector<std::string> warnings;
        for (const QString& line : log.messages())
            warnings.push_back(line.toStdString());
        EXPECT_EQ(warnings, c.warnings) << c.what;
    }
}

TEST(MidiPacketParser, TimeStampsComeFromTheHostClockInSeconds)
{
    CoreMidiPacketParser parser;
    RecordingCallback callback;
    // The stamps are nanoseconds: 2500000000 becomes 2.5 and 1 becomes 1e-9. A stamp of 0 stays
    // 0.0 and is not replaced by the current time.
    const PacketListBuffer list({{2500000000ull, {0xF8}}, {1ull, {0xFA}}, {0ull, {0xFC}}});
    parser.parse(list.list(), &callback, nullptr, "x");
    const std::vector<devicetest::Received> received = callback.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].time, 2.5);
    EXPECT_EQ(received[1].time, 1e-9);
    EXPECT_EQ(received[2].time, 0.0);
    // The largest stamp must be treated as unsigned; read as a signed number it would give a
    // negative time.
    EXPECT_EQ(CoreMidiPacketParser::hostTimeToSeconds(~0ull), double(~0ull) / 1e9);
}

TEST(MidiPacketParser, SysExGrowingPastTheLimitIsDroppedUpToItsEnd)
{
    CoreMidiPacketParser parser(8);
    RecordingCallback callback;
    LogCapture log;
    // With a limit of 8, the first packet leaves 6 bytes collected and the second would make 10,
    // so the message is dropped. The parser then skips up to the 0xF7 in the third packet and
    // still delivers the note on after it. The last message is exactly 8 bytes long and passes, so
    // the limit itself is allowed.
    const PacketListBuffer list({{0, {0xF0, 1, 2, 3, 4, 5}},
                                 {0, {6, 7, 8, 9}},
                                 {0, {10, 0xF7, 0x90, 0x3C, 0x7F}},
                                 {0, {0xF0, 1, 2, 3, 4, 5, 6, 0xF7}}});
    parser.parse(list.list(), &callback, nullptr, "Midi::In::Pad");
    EXPECT_EQ(callback.messages(), (std::vector<Bytes> {{0x90, 0x3C, 0x7F}, {0xF0, 1, 2, 3, 4, 5, 6, 0xF7}}));
    // One warning for the dropped message, although its bytes span three packets.
    EXPECT_EQ(log.count("Dropped a system exclusive message longer than 8 bytes"), 1);
    EXPECT_TRUE(log.contains("Midi::In::Pad"));
    // The skipped remainder must not be taken for data without a status byte.
    EXPECT_EQ(log.count("Received broken MIDI packet"), 0);
}

TEST(MidiPacketParser, KeepsTheLastSysExAfterDeliveryAndForgetsItOnReset)
{
    CoreMidiPacketParser parser;
    RecordingCallback callback;
    const PacketListBuffer whole({{kSecond, {0xF0, 0x01, 0xF7}}});
    parser.parse(whole.list(), &callback, nullptr, "x");
    // Delivery leaves the bytes and the time in the buffer, so a non-empty buffer does not mean
    // that a message is still open.
    EXPECT_EQ(parser.sysExBuffer().length(), 3);
    EXPECT_EQ(parser.sysExBuffer().timestamp(), 1.0);

    // Leaves a message open at the end of a parse call, which gives reset() something to forget.
    const PacketListBuffer open({{0, {0xF0, 0x01}}});
    parser.parse(open.list(), &callback, nullptr, "x");
    parser.reset();
    LogCapture log;
    // Without the reset these bytes would complete 0xF0 0x01 0x02 0xF7. After it, 0x02 is data
    // without a status byte.
    const PacketListBuffer rest({{0, {0x02, 0xF7}}});
    parser.parse(rest.list(), &callback, nullptr, "x");
    // The one delivery is the complete message from the start of the test.
    EXPECT_EQ(callback.received().size(), 1u);
    EXPECT_TRUE(log.contains("Received broken MIDI packet (first byte is 2)"));
}

TEST(MidiPacketParser, WithoutCallbackParsesAndDeliversNothing)
{
    CoreMidiPacketParser parser;
    const PacketListBuffer list({{0, {0x90, 0x3C, 0x7F, 0xF0, 0x01, 0xF7}}});
    parser.parse(list.list(), nullptr, nullptr, "x");
    // With no callback to look at, the filled buffer is the evidence that parsing went past the
    // note on to the end of the list.
    EXPECT_EQ(parser.sysExBuffer().length(), 3);
}

} // namespace MidiPacketParserTest_cpp
