// The MIDI message: factories, length table, predicates, accessors (also on
// messages shorter than the byte they read), text form and value semantics.
#include "devices/midi/zemMidiMessage.h"

#include "tests/common/AllocationCounter.h"
#include "tests/devices/support/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace MidiMessageTest_cpp {

using devicetest::Bytes;

// Checks zemMidiMessage through its public calls, mostly by comparing whole byte lists. The two
// helpers convert in opposite directions: messageOf builds a message at time 0.0 from a byte list,
// and bytesOf copies a message back into a list, giving an empty list when data() is null. Table
// tests run the factories, lengths and predicates over rows of input and expected result. The
// later tests take single messages through reading, channel changes, clearing, appending, copying
// and moving. The tests share no state, so they can run in any order.
Bytes bytesOf(const zemMidiMessage& message)
{
    const unsigned char* data = message.data();
    return data != nullptr ? Bytes(data, data + message.length()) : Bytes();
}

// The byte list is often a temporary that dies at the end of the calling statement, so the tests
// rely on the constructor copying the bytes. An empty list gives length 0, which the predicate
// table uses for its empty row.
zemMidiMessage messageOf(const Bytes& bytes)
{
    return zemMidiMessage(bytes.data(), unsigned(bytes.size()), 0.0);
}

struct FactoryCase
{
    const char* what;
    // Held as a call, not as a finished message, so that factories with different parameters fit
    // one table and the loop creates the message itself.
    std::function<zemMidiMessage()> make;
    Bytes expected;
};

TEST(MidiMessage, FactoriesProduceTheirBytesWithTimeZero)
{
    // The system exclusive row captures this array by reference, so it has to live until the loop
    // below has run.
    unsigned char three[] = {0x01, 0x02, 0x03};
    // Pitch bend scales 0..1 to 14 bits and stores the low seven first: 0.25 * 16383 = 4095.75
    // rounds to 4096, which is 0x20 << 7, hence 0x00 0x20. At 2.0 the product 32766 keeps its low
    // 14 bits, 0x3FFE, giving 0x7E 0x7F. Modulation scales by 127 without a mask, so 2.0 gives
    // 254, or 0xFE. Aftertouch, program change and channel pressure keep seven bits: 200 is 0xC8
    // and becomes 0x48.
    const FactoryCase cases[] = {
        {"note on", [] { return zemMidiMessage::createNoteOn(2, 60, 127); }, {0x92, 0x3C, 0x7F}},
        {"note off", [] { return zemMidiMessage::createNoteOff(2, 60); }, {0x82, 0x3C, 0x40}},
        {"control change", [] { return zemMidiMessage::createControlChange(15, 7, 100); }, {0xBF, 0x07, 0x64}},
        {"pitch bend down", [] { return zemMidiMessage::createPitchBend(0, 0.0f); }, {0xE0, 0x00, 0x00}},
        {"pitch bend up", [] { return zemMidiMessage::createPitchBend(0, 1.0f); }, {0xE0, 0x7F, 0x7F}},
        {"pitch bend centre", [] { return zemMidiMessage::createPitchBend(0, 0.5f); }, {0xE0, 0x00, 0x40}},
        {"pitch bend on channel 3", [] { return zemMidiMessage::createPitchBend(3, 0.25f); }, {0xE3, 0x00, 0x20}},
        {"pitch bend past full keeps 14 bits",
         [] { return zemMidiMessage::createPitchBend(0, 2.0f); },
         {0xE0, 0x7E, 0x7F}},
        {"pitch bend of no number",
         [] { return zemMidiMessage::createPitchBend(0, std::nanf("")); },
         {0xE0, 0x00, 0x00}},
        {"modulation half", [] { return zemMidiMessage::createModulation(0, 0.5f); }, {0xB0, 0x01, 0x40}},
        {"modulation full", [] { return zemMidiMessage::createModulation(0, 1.0f); }, {0xB0, 0x01, 0x7F}},
        {"modulation past full is not masked to 7 bits",
         [] { return zemMidiMessage::createModulation(1, 2.0f); },
         {0xB1, 0x01, 0xFE}},
        {"aftertouch masks both data bytes",
         [] { return zemMidiMessage::createAftertouchChange(0, 0x80 + 5, 200); },
         {0xA0, 0x05, 0x48}},
        {"program change masks", [] { return zemMidiMessage::createProgramChange(1, 130); }, {0xC1, 0x02}},
        {"channel pressure masks", [] { return zemMidiMessage::createChannelPressureChange(4, 0x1FF); }, {0xD4, 0x7F}},
        {"clock", [] { return zemMidiMessage::createMidiClock(); }, {0xF8}},
        {"start", [] { return zemMidiMessage::createMidiStart(); }, {0xFA}},
        {"continue", [] { return zemMidiMessage::createMidiContinue(); }, {0xFB}},
        {"stop", [] { return zemMidiMessage::createMidiStop(); }, {0xFC}},
        {"system exclusive", [&] { return zemMidiMessage::createSysEx(three, 3); }, {0xF0, 0x01, 0x02, 0x03, 0xF7}},
        {"empty system exclusive", [] { return zemMidiMessage::createSysEx(nullptr, 0); }, {0xF0, 0xF7}},
    };
    for (const FactoryCase& c : cases) {
        const zemMidiMessage message = c.make();
        EXPECT_EQ(bytesOf(message), c.expected) << c.what;
        EXPECT_EQ(message.timestamp(), 0.0) << c.what;
    }
}

TEST(MidiMessage, LengthsFollowTheFirstByte)
{
    // Pairs of first byte and expected length in bytes. Values below 0x80 get an answer too: 0x10
    // gives 3 like 0x90, and 0x45 gives 2 like 0xC5. A length is therefore no proof that the byte
    // is a status byte. 0xF0 counts as 1 because the length of a system exclusive message is not
    // known from its start.
    const std::pair<int, int> cases[] = {
        {0x90, 3}, {0x10, 3}, {0x80, 3}, {0xBF, 3}, {0xC5, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 1},
        {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF4, 1}, {0xF7, 1}, {0xF8, 1}, {0xFE, 1}, {0xFF, 1}, {0x45, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zemMidiMessage::lengthFromFirstByte((unsigned char)c.first), c.second) << std::hex << c.first;
}

struct PredicateCase
{
    Bytes bytes;
    // The row is compared as a whole string, so a letter left out asserts that its predicate is
    // false. The letters must stand in the order in which predicatesOf appends them: "cs" can
    // match, "sc" cannot.
    const char* trueOnes; // one letter per predicate that holds
};

// n note off, N note on, p pitch bend, c control change, m modulation, s sustain,
// x system exclusive, y system message, k clock, a start, o continue, t stop
std::string predicatesOf(const zemMidiMessage& m)
{
    // The checks are independent rather than an else chain because several predicates may hold at
    // once: a sustain pedal message is also a control change, and a clock is also a system
    // message.
    std::string r;
    if (m.isNoteOff())
        r += 'n';
    if (m.isNoteOn())
        r += 'N';
    if (m.isPitchBend())
        r += 'p';
    if (m.isControlChange())
        r += 'c';
    if (m.isModulation())
        r += 'm';
    if (m.isSustain())
        r += 's';
    if (m.isSysEx())
        r += 'x';
    if (m.isSystemMessage())
        r += 'y';
    if (m.isMidiClock())
        r += 'k';
    if (m.isMidiStart())
        r += 'a';
    if (m.isMidiContinue())
        r += 'o';
    if (m.isMidiStop())
        r += 't';
    return r;
}

TEST(MidiMessage, PredicatesClassifyByStatusAndData)
{
    // A note on with velocity 0 counts as a note off, the usual MIDI convention. That is why 0x90
    // 0x3C 0x00 gives "n" while velocity 1 gives "N", and why a note on cut off before its
    // velocity also gives "n".
    const PredicateCase cases[] = {
        {{0x90, 0x3C, 0x00}, "n"},
        {{0x90, 0x3C, 0x01}, "N"},
        {{0x80, 0x3C, 0x40}, "n"},
        {{0x8F, 0x3C, 0x40}, "n"},
        {{0xB0, 0x40, 0x7F}, "cs"},
        {{0xB3, 0x01, 0x10}, "cm"},
        {{0xB0, 0x02, 0x10}, "c"},
        {{0xE5, 0x00, 0x40}, "p"},
        {{0xF0, 0x01, 0xF7}, "xy"},
        {{0xF8}, "yk"},
        {{0xFA}, "ya"},
        {{0xFB}, "yo"},
        {{0xFC}, "yt"},
        {{0xF2, 0x10, 0x20}, "y"},
        {{0xA0, 0x10, 0x20}, ""},
        {{}, ""},
        // Too short for the byte they look at: the missing byte reads as 0.
        {{0x90, 0x3C}, "n"},
        {{0x90}, "n"},
        {{0xB0}, "c"},
    };
    for (const PredicateCase& c : cases)
        EXPECT_EQ(predicatesOf(messageOf(c.bytes)), c.trueOnes) << zemMidiMessage(messageOf(c.bytes)).toString();
}

TEST(MidiMessage, AccessorsReadFixedPositionsAndZeroPastTheEnd)
{
    // One message is read through several accessors to show that they go by position and do not
    // check the status: a note on still answers controlNumber() with its second byte and
    // controlValue() with its third.
    const zemMidiMessage note = messageOf({0x93, 0x3C, 0x64});
    EXPECT_EQ(note.getMidiChannel(), 3);
    EXPECT_EQ(note.noteNumber(), 0x3C);
    EXPECT_EQ(note.noteVelocity(), 0x64);
    EXPECT_EQ(note.controlNumber(), 0x3C);
    EXPECT_EQ(note.controlValue(), 0x64);
    EXPECT_EQ(note.lsb(), 0x3C);
    EXPECT_EQ(note.msb(), 0x64);

    EXPECT_EQ(messageOf({0xE0, 0x00, 0x00}).pitchBendValue(), 0.0f);
    EXPECT_EQ(messageOf({0xE0, 0x7F, 0x7F}).pitchBendValue(), 1.0f);
    // The centre is not exactly one half: 0x40 << 7 is 8192, and the divisor is the largest 14-bit
    // value, 16383. Dividing by 16383 is what makes 0x7F 0x7F read as exactly 1.0.
    EXPECT_EQ(messageOf({0xE0, 0x00, 0x40}).pitchBendValue(), 8192.0f / 16383.0f);
    EXPECT_EQ(messageOf({0xB0, 0x01, 0x7F}).modulationValue(), 1.0f);
    // A third byte above 0x7F still reads as full, not as 255 / 127.
    EXPECT_EQ(messageOf({0xB0, 0x01, 0xFF}).modulationValue(), 1.0f);

    // Messages from outside may be cut short; nothing past the end is read.
    const zemMidiMessage shortOne = messageOf({0xE2});
    EXPECT_EQ(shortOne.noteNumber(), 0);
    EXPECT_EQ(shortOne.noteVelocity(), 0);
    EXPECT_EQ(shortOne.pitchBendValue(), 0.0f);
    EXPECT_EQ(shortOne.modulationValue(), 0.0f);
    // msb() reads the third byte, which a complete two-byte program change does not have.
    EXPECT_EQ(messageOf({0xC0, 0x05}).msb(), 0);
}

TEST(MidiMessage, SysExDataSkipsTheLeadingByte)
{
    unsigned char payload[] = {0x41, 0x10, 0x42};
    const zemMidiMessage sysex = zemMidiMessage::createSysEx(payload, 3);
    // The length leaves out the leading 0xF0 but counts the closing 0xF7: five bytes in the
    // message, four here.
    EXPECT_EQ(sysex.sysExLength(), 4);
    // Stops the test on null, since the next check builds a list from this pointer.
    ASSERT_NE(sysex.sysExData(), nullptr);
    EXPECT_EQ(Bytes(sysex.sysExData(), sysex.sysExData() + sysex.sysExLength()), (Bytes {0x41, 0x10, 0x42, 0xF7}));

    const zemMidiMessage empty = zemMidiMessage::createSysEx(nullptr, 0);
    EXPECT_EQ(empty.sysExLength(), 1);

    const zemMidiMessage note = messageOf({0x90, 0x3C, 0x7F});
    EXPECT_EQ(note.sysExData(), nullptr);
    EXPECT_EQ(note.sysExLength(), 0);
}

TEST(MidiMessage, EmptyMessageIsSafeEverywhere)
{
    zemMidiMessage empty(1.5);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.data(), nullptr);
    // The cast picks the const overload of data(); the line before uses the non-const one, and
    // both must give null.
    EXPECT_EQ(static_cast<const zemMidiMessage&>(empty).data(), nullptr);
    EXPECT_EQ(empty.getMidiChannel(), 0);
    EXPECT_EQ(predicatesOf(empty), "");
    EXPECT_EQ(empty.sysExData(), nullptr);
    EXPECT_EQ(empty.sysExLength(), 0);
    EXPECT_EQ(empty.toString(), "");
    EXPECT_EQ(empty.timestamp(), 1.5);
    // There is no status byte to change here, so the call must neither write nor add a byte.
    empty.setMidiChannel(5);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(MidiMessage, SetMidiChannelChangesChannelMessagesOnly)
{
    zemMidiMessage note = messageOf({0x93, 0x3C, 0x7F});
    // The channel is the low half of the status byte: 0x93 keeps its 0x90 and takes 5, giving
    // 0x95.
    note.setMidiChannel(5);
    EXPECT_EQ(bytesOf(note), (Bytes {0x95, 0x3C, 0x7F}));

    zemMidiMessage clock = messageOf({0xF8});
    // In a system message the low half selects the kind of message, so putting in channel 5 would
    // turn 0xF8 into 0xF5.
    clock.setMidiChannel(5);
    EXPECT_EQ(bytesOf(clock), (Bytes {0xF8}));
}

TEST(MidiMessage, ToStringPrintsEachByteInLowerCaseHexWithTrailingSpace)
{
    EXPECT_EQ(messageOf({0x90, 0x05, 0x7F}).toString(), "0x90 0x05 0x7f ");
    EXPECT_EQ(messageOf({0x00, 0x0F, 0x10, 0xFF}).toString(), "0x00 0x0f 0x10 0xff ");
}

TEST(MidiMessage, ClearKeepsTheTimeAndAppendGrowsPastTheInlineBytes)
{
    zemMidiMessage message(0x90, 0x3C, 0x7F, 2.25);
    message.clear();
    const unsigned char two[] = {0xB0, 0x01};
    message.append(two, 2);
    EXPECT_EQ(bytesOf(message), (Bytes {0xB0, 0x01}));
    EXPECT_EQ(message.timestamp(), 2.25);

    Bytes expected {0xB0, 0x01};
    // Appending one byte at a time takes the message from 2 to 102 bytes, so the contents must
    // survive the move out of the inline bytes and later growth.
    for (int i = 0; i < 100; ++i) {
        const unsigned char b = (unsigned char)i;
        message.append(&b, 1);
        expected.push_back(b);
    }
    EXPECT_EQ(bytesOf(message), expected);

    // Appending the message's own bytes survives the reallocation it causes.
    message.append(message.data(), (unsigned long)message.length());
    Bytes doubled = expected;
    doubled.insert(doubled.end(), expected.begin(), expected.end());
    EXPECT_EQ(bytesOf(message), doubled);
}

TEST(MidiMessage, CopiesAndMovesKeepBytesAndTime)
{
    Bytes big(40);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = (uint8_t)i;
    const zemMidiMessage small(0x90, 0x3C, 0x7F, 1.0);
    const zemMidiMessage large(big.data(), unsigned(big.size()), 2.0);

    // Runs the same steps on a 3-byte and a 40-byte message, so that short and long contents are
    // both copied and moved.
    for (const zemMidiMessage* original : {&small, &large}) {
        zemMidiMessage copy(*original);
        EXPECT_EQ(bytesOf(copy), bytesOf(*original));
        EXPECT_EQ(copy.timestamp(), original->timestamp());

        zemMidiMessage assigned(0xF8, 9.0);
        assigned = *original;
        EXPECT_EQ(bytesOf(assigned), bytesOf(*original));

        zemMidiMessage moved(std::move(copy));
        EXPECT_EQ(bytesOf(moved), bytesOf(*original));
        // The standard asks only for a valid state after a move; this class promises more, an
        // empty message, and the append below relies on it.
        EXPECT_TRUE(copy.isEmpty());

        // Starts with 20 bytes of its own, so the move assignment has to replace existing
        // contents.
        zemMidiMessage moveAssigned(big.data(), 20, 0.0);
        moveAssigned = std::move(moved);
        EXPECT_EQ(bytesOf(moveAssigned), bytesOf(*original));
        EXPECT_EQ(moveAssigned.timestamp(), original->timestamp());
        // A moved-from message stays usable.
        moved.append(big.data(), 3);
        EXPECT_EQ(moved.length(), 3);
    }
}

TEST(MidiMessage, ChannelAndRealTimeMessagesNeedNoAllocation)
{
    // Creating, copying and assigning short messages must stay off the heap. The assignment also
    // puts one byte over three, so replacing contents is covered as well.
    EXPECT_NO_ALLOCATION({
        zemMidiMessage note = zemMidiMessage::createNoteOn(1, 60, 100);
        zemMidiMessage copy = note;
        zemMidiMessage clock = zemMidiMessage::createMidiClock();
        copy = clock;
        (void)copy.isMidiClock();
    });
}

} // namespace MidiMessageTest_cpp
