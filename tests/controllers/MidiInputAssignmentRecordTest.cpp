// The MIDI input record's bytes: its fresh layout, how each change lands in a
// copy, and that short changes or short States leave the value alone.
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/MIDIInputAssignmentRecord.h"
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/translators/PayloadFields.h"

#include <QMetaProperty>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace MidiInputAssignmentRecordTest_cpp {

using PayloadFields::read;

// Compares type and size before the contents, so memcmp never reads past the shorter State. Two
// empty States of one type count as equal without their data pointers being touched.
bool sameBytes(const State& a, const State& b)
{
    return a.type() == b.type() && a.size() == b.size()
        && (a.size() == 0 || std::memcmp(a.data(), b.data(), std::size_t(a.size())) == 0);
}

class MidiInputRecord : public ::testing::Test
{
protected:
    // Puts a fresh record into the property before asking for its translator, which the tests then
    // use in its concrete type. A failed assertion here makes gtest skip the test body, so the
    // tests can use m_translator without a null check.
    void SetUp() override
    {
        m_property = m_map->getProperty("/Engine/Device1/Assignment1");
        m_property->replace(MIDIInputAssignmentTranslator::createInitialState(), false);
        m_translator = dynamic_cast<MIDIInputAssignmentTranslator*>(m_property->translator());
        ASSERT_NE(m_translator, nullptr);
    }

    // Runs the change on the given State and returns the result, leaving the property's own value
    // as it was. Tests can therefore chain calls by feeding one result into the next.
    State apply(const State& current, const State& change) { return m_translator->modifyState(current, change); }

    // The factory has to stay declared before the map, because members are initialised in
    // declaration order and the map's initialiser uses m_factory.
    zem::refptr<PellorTranslatorFactory> m_factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> m_map {new PellorStateMap(m_factory.get())};
    Property* m_property = nullptr;
    MIDIInputAssignmentTranslator* m_translator = nullptr;
};

// An expected 32-bit integer at a byte offset from the start of the State.
struct IntAt
{
    int offset;
    std::int32_t value;
};

// Pins the layout that the other tests build on: the record fills bytes 0 to 79, the common block
// starts at 80, and its path starts at 296. With an empty path only the terminator follows, which
// gives 297 bytes.
TEST_F(MidiInputRecord, FreshRecordHasTheInitialBytes)
{
    const State fresh = MIDIInputAssignmentTranslator::createInitialState();
    EXPECT_EQ(fresh.type(), 16);
    ASSERT_EQ(fresh.size(), 297);
    const std::vector<IntAt> ints = {{0, 0},  {4, -1}, {8, 36},  {12, -1}, {16, 0},
                                     {20, 1}, {24, 0}, {28, -1}, {32, 0},  {36, 12}};
    for (const IntAt& f : ints)
        EXPECT_EQ(read<std::int32_t>(fresh, f.offset), f.value) << "offset " << f.offset;
    // These two floats are compared by bit pattern, so even a last-digit difference fails. The
    // patterns are those of 0.1f and 0.01f.
    EXPECT_EQ(read<std::uint32_t>(fresh, 56), 0x3DCCCCCDu);
    EXPECT_EQ(read<std::uint32_t>(fresh, 60), 0x3C23D70Au);
    EXPECT_EQ(read<float>(fresh, 40), 1.0f);
    EXPECT_EQ(read<float>(fresh, 48), 1.0f);
    EXPECT_EQ(read<float>(fresh, 68), 1.0f);
    // Offset 75 is left out of this list because soft takeover is the one flag that starts
    // switched on.
    for (int offset : {72, 73, 74, 76, 77, 78, 79})
        EXPECT_EQ(fresh.data()[offset], 0) << "offset " << offset;
    EXPECT_EQ(fresh.data()[75], 1);
    // The condition names and states of the common block start empty.
    for (int offset = 80; offset < 80 + 200; ++offset)
        ASSERT_EQ(fresh.data()[offset], 0) << "offset " << offset;
    // The terminator of the empty path.
    EXPECT_EQ(fresh.data()[296], 0);
}

// Applies each change to the same fresh record, so that no case depends on an earlier one, and
// compares the whole result byte by byte.
TEST_F(MidiInputRecord, EachChangeLandsInItsField)
{
    struct Case
    {
        State change;
        int offset;
        int width;
    };
    // The order matters: the loop expects the type codes to run from 1053 to 1076 without a gap,
    // so a new entry has to go where its code falls. Soft takeover is set to false because its
    // byte starts at 1, and true would not show whether the change was applied.
    const std::vector<Case> cases = {
        {MIDIInASSUtils::makeChangeMsgType(2), 0, 4},
        {MIDIInASSUtils::makeChangeMsgChannel(9), 4, 4},
        {MIDIInASSUtils::makeChangeMsgIndex(100), 8, 4},
        {MIDIInASSUtils::makeChangeMsgIndexFine(33), 12, 4},
        {MIDIInASSUtils::makeChangeControllerType(4), 16, 4},
        {MIDIInASSUtils::makeChangeButtonInteractionType(7), 20, 4},
        {MIDIInASSUtils::makeChangeJogInteractionType(1), 24, 4},
        {MIDIInASSUtils::makeChangeDirectFeedbackIndex(5), 28, 4},
        {MIDIInASSUtils::makeChangeJogType(3), 32, 4},
        {MIDIInASSUtils::makeChangeNoteRange(128), 36, 4},
        {MIDIInASSUtils::makeChangeJogSensivity(2.5f), 40, 4},
        {MIDIInASSUtils::makeChangeJogAcceleration(3.5f), 44, 4},
        {MIDIInASSUtils::makeChangeButtonValue1(0.25f), 48, 4},
        {MIDIInASSUtils::makeChangeButtonValue2(0.75f), 52, 4},
        {MIDIInASSUtils::makeChangeResolution(0.5f), 56, 4},
        {MIDIInASSUtils::makeChangeFineResolution(0.05f), 60, 4},
        {MIDIInASSUtils::makeChangeRangeMin(0.2f), 64, 4},
        {MIDIInASSUtils::makeChangeRangeMax(0.8f), 68, 4},
        {MIDIInASSUtils::makeChangeInvert(true), 72, 1},
        {MIDIInASSUtils::makeChangeResetJogAfterUse(true), 73, 1},
        {MIDIInASSUtils::makeChangeAutoRepeat(true), 74, 1},
        {MIDIInASSUtils::makeChangeSoftTakeOver(false), 75, 1},
        {MIDIInASSUtils::makeChangeResetOnDeckSwitch(true), 76, 1},
        {MIDIInASSUtils::makeChangeLearn(true), 77, 1},
    };
    const State fresh = MIDIInputAssignmentTranslator::createInitialState();
    int code = 1053;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.type());
        EXPECT_EQ(c.change.type(), code++);
        ASSERT_EQ(c.change.size(), c.width);
        const State changed = apply(fresh, c.change);
        ASSERT_EQ(changed.size(), fresh.size());
        EXPECT_EQ(changed.type(), 16);
        // A different buffer shows that the change went into a copy and not into the State passed
        // in.
        EXPECT_NE(changed.data(), fresh.data());
        for (int i = 0; i < fresh.size(); ++i) {
            // For the message index, offset 8 and width 4, bytes 8 to 11 must equal the payload
            // and all others the fresh record.
            const bool inField = i >= c.offset && i < c.offset + c.width;
            ASSERT_EQ(changed.data()[i], inField ? c.change.data()[i - c.offset] : fresh.data()[i]) << "byte " << i;
        }
    }
}

TEST_F(MidiInputRecord, FlagsKeepOnlyTheLowestBitOfTheirByte)
{
    const State fresh = MIDIInputAssignmentTranslator::createInitialState();
    // Going through the code by hand, 2 and 0xFE have a clear lowest bit and must store 0, while 3
    // and 0xFF must store 1.
    for (int payload : {2, 3, 0xFE, 0xFF}) {
        const char byte = char(payload);
        const State changed = apply(fresh, State(1071, 1, &byte));
        EXPECT_EQ(changed.data()[72], payload & 1) << payload;
    }
}

TEST_F(MidiInputRecord, NewPathKeepsTheRecordAndTheType)
{
    State current = apply(MIDIInputAssignmentTranslator::createInitialState(), MIDIInASSUtils::makeChangeMsgIndex(77));
    current = apply(current, MIDIInASSUtils::makeChangeLearn(true));
    const State moved = apply(current, ASSUtils::makeChangePath("/Engine/Deck1/Deck/Play"));
    EXPECT_EQ(moved.type(), 16);
    // The path has 23 characters and a terminator, so the size is 296 + 24 = 320.
    ASSERT_EQ(moved.size(), 320);
    // The first 80 bytes hold the whole record, including the index 77 and the learn flag set
    // above.
    EXPECT_EQ(std::memcmp(moved.data(), current.data(), 80), 0);
    EXPECT_STREQ(moved.data() + 296, "/Engine/Deck1/Deck/Play");
    EXPECT_EQ(m_translator->msgIndex(), 36) << "the property's own value is not touched by the applier";
}

// Changes the common block first and the record afterwards, then checks that code 1052 undoes only
// the second group.
TEST_F(MidiInputRecord, ResetRestoresTheRecordAndKeepsTheCommonBlock)
{
    State current = MIDIInputAssignmentTranslator::createInitialState();
    current = apply(current, ASSUtils::makeChangePath("/Engine/Deck2/Deck/Cue"));
    current = apply(current, ASSUtils::makeChangeConditionName("Shift", 0));
    current = apply(current, ASSUtils::makeChangeAutoDeckSwitch(2));
    current = apply(current, ASSUtils::makeChangeControlStateListIndex(1));
    // Taken while the record still has its initial values, so this State is exactly what the reset
    // has to produce: new common block, initial record.
    const State common = current;
    current = apply(current, MIDIInASSUtils::makeChangeMsgType(3));
    current = apply(current, MIDIInASSUtils::makeChangeRangeMax(0.5f));
    current = apply(current, MIDIInASSUtils::makeChangeSoftTakeOver(false));

    const State reset = apply(current, State(1052, 0));
    EXPECT_TRUE(sameBytes(reset, common));
    EXPECT_EQ(std::memcmp(reset.data(), MIDIInputAssignmentTranslator::createInitialState().data(), 80), 0);
}

TEST_F(MidiInputRecord, CommonAndForeignCodesLeaveTheRecord)
{
    const State current =
        apply(MIDIInputAssignmentTranslator::createInitialState(), MIDIInASSUtils::makeChangeJogType(2));
    // A key input code means nothing here.
    EXPECT_TRUE(sameBytes(apply(current, PayloadFields::makeIntMessage(1077, 5)), current));
    EXPECT_TRUE(sameBytes(apply(current, PayloadFields::makeIntMessage(1099, 5)), current));

    const State list = apply(current, ASSUtils::makeChangeControlStateListIndex(1));
    EXPECT_EQ(list.type(), 16);
    // The list index is the integer at bytes 292 to 295, directly before the path. The next check
    // covers everything in front of it.
    EXPECT_EQ(read<std::int32_t>(list, 80 + 212), 1);
    EXPECT_EQ(std::memcmp(list.data(), current.data(), 80 + 212), 0);
}

// A State fetched from the property must keep its bytes when a setter changes the property later,
// so the setter may not write into a buffer that the earlier copy still reads.
TEST_F(MidiInputRecord, AnEarlierCopyKeepsItsValue)
{
    m_property->modify(MIDIInASSUtils::makeChangeMsgChannel(3), false);
    const State before = m_property->state();
    m_translator->setMsgChannel(11);
    EXPECT_EQ(read<std::int32_t>(before, 4), 3);
    EXPECT_EQ(m_translator->msgChannel(), 11);
}

TEST_F(MidiInputRecord, ShortChangesAndShortStatesGiveUnchangedCopies)
{
    const State fresh = MIDIInputAssignmentTranslator::createInitialState();
    // Payloads shorter than their field, for an int, a float and a flag.
    for (std::int32_t code : {1053, 1055, 1062, 1063, 1070, 1071, 1076}) {
        // Integers and floats take 4 bytes, so 0, 1 and 3 are all too short. Codes from 1071 on
        // are one-byte flags, for which only the empty payload is short, hence the skip.
        for (int size : {0, 1, 3}) {
            if (code >= 1071 && size > 0)
                continue;
            // None of the tested fields contains the byte 0x7F in a fresh record, so a partly
            // copied payload would show up as a difference.
            const char bytes[3] = {0x7F, 0x7F, 0x7F};
            EXPECT_TRUE(sameBytes(apply(fresh, State(code, size, bytes)), fresh)) << code << " size " << size;
        }
    }
    // States shorter than the whole layout, also with the reset and a common change.
    for (int size : {0, 1, 79, 80, 296}) {
        // Size 80 holds a complete record without its common block, and 296 lacks just the last
        // byte of the smallest full layout. Both still count as short, so no change may be applied
        // to them.
        const State shortState(16, size, fresh.data());
        for (const State& change : {MIDIInASSUtils::makeChangeMsgIndex(1), State(1052, 0),
                                    ASSUtils::makeChangePath("/Engine/Deck1/Deck/Play")}) {
            const State result = apply(shortState, change);
            EXPECT_TRUE(sameBytes(result, shortState)) << "size " << size << " code " << change.type();
        }
    }
}

TEST_F(MidiInputRecord, GettersOfAShortStateReadTheInitialValues)
{
    m_property->replace(MIDIInputAssignmentTranslator::createInitialState(), false);
    // Index and soft takeover are moved away from their initial values first, otherwise the
    // fallback could not be told from a normal read.
    m_translator->setMsgIndex(99);
    m_translator->setSoftTakeOver(false);
    ASSERT_EQ(m_translator->msgIndex(), 99);
    const State full = m_property->state();
    // The index at bytes 8 to 11 lies within these 40 bytes and holds 99, yet the getter must
    // return 36. The fallback therefore depends on the size of the whole State, not on whether the
    // single field fits.
    m_property->replace(State(16, 40, full.data()), false);
    EXPECT_EQ(m_translator->msgIndex(), 36);
    EXPECT_TRUE(m_translator->softTakeOver());
    EXPECT_EQ(m_translator->noteRange(), 12);
    EXPECT_FLOAT_EQ(m_translator->resolution(), 0.1f);
    m_property->replace(State(16, 0), false);
    EXPECT_EQ(m_translator->msgChannel(), -1);
    EXPECT_FLOAT_EQ(m_translator->rangeMax(), 1.0f);
}

// Walks through all prefixes of a fresh record, from empty to the full 297 bytes, and reads the
// translator's properties through the meta-object, so properties added later are covered without
// editing the test.
TEST_F(MidiInputRecord, EveryEditorPropertyReadsAStateOfAnySize)
{
    const State fresh = MIDIInputAssignmentTranslator::createInitialState();
    const QMetaObject* meta = m_translator->metaObject();
    for (int size = 0; size <= fresh.size(); ++size) {
        // Only the first size bytes of a record, as a damaged file or a peer might hand over.
        m_property->replace(State(16, size, fresh.data()), false);
        // The values are discarded; the point is that each getter runs against the truncated
        // State.
        for (int i = 0; i < meta->propertyCount(); ++i)
            meta->property(i).read(m_translator);
        // Holds at every size: short States fall back to 36, and the full record contains 36.
        ASSERT_EQ(m_translator->msgIndex(), 36) << size;
        ASSERT_EQ(m_translator->path(), "") << size;
    }
}

} // namespace MidiInputAssignmentRecordTest_cpp
