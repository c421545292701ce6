// The MIDI output record: its fresh bytes, how each change lands, what a reset and a new
// source path keep, and the editor's views that follow the source's kind.
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/MIDIOutputAssignmentRecord.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TimeTranslator.h"

#include "tests/controllers/support/AssignmentRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace MidiOutputAssignmentRecordTest_cpp {

using PayloadFields::read;
using Translator17 = MIDIOutputAssignmentTranslator;

/** The ten output fields as the getters read them. */
struct OutputFields
{
    int msgType, msgChannel, msgIndex, mode, noteRange;
    float minValue, maxValue, pulseLength;
    bool invert, flashInBeatSpeed;

    static OutputFields of(const Translator17& t)
    {
        // Aggregate initialisation goes by position, so this order has to match the member
        // declarations. Two swapped ints, or two swapped floats, would still compile.
        return {t.msgType(),  t.msgChannel(), t.msgIndex(),    t.mode(),   t.noteRange(),
                t.minValue(), t.maxValue(),   t.pulseLength(), t.invert(), t.flashInBeatSpeed()};
    }
    // Floats are compared exactly. That holds because each expected value is the same literal, or
    // the same rounded expression, as the one the setter should store.
    bool operator==(const OutputFields& o) const
    {
        return msgType == o.msgType && msgChannel == o.msgChannel && msgIndex == o.msgIndex && mode == o.mode
            && noteRange == o.noteRange && minValue == o.minValue && maxValue == o.maxValue
            && pulseLength == o.pulseLength && invert == o.invert && flashInBeatSpeed == o.flashInBeatSpeed;
    }
};

// GoogleTest picks this up by argument-dependent lookup, so it must stay in the namespace of
// OutputFields. Without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const OutputFields& f)
{
    return out << "{kind " << f.msgType << " ch " << f.msgChannel << " idx " << f.msgIndex << " mode " << f.mode
               << " range " << f.noteRange << " min " << f.minValue << " max " << f.maxValue << " pulse "
               << f.pulseLength << " inv " << f.invert << " flash " << f.flashInBeatSpeed << "}";
}

// Positional as well: kind 3, channel 0, index 0, mode 0, range 12, then min 0, max 1, pulse 0.1,
// not inverted, flash on. The tests use it as the baseline for a new or reset record.
const OutputFields kFresh {3, 0, 0, 0, 12, 0.0f, 1.0f, 0.1f, false, true};

class MidiOutputRecord : public ::testing::Test
{
protected:
    // The initial state goes in before the translator is fetched, since the cast needs the
    // translator that serves this kind of state. A failed ASSERT here also keeps the test body
    // from running with a null record.
    void SetUp() override
    {
        property = rig.property("/Engine/Device1/Assignment5");
        property->replace(Translator17::createInitialState(), false);
        record = dynamic_cast<Translator17*>(property->translator());
        ASSERT_NE(record, nullptr);
    }

    controllerstest::AssignmentRig rig;
    Property* property = nullptr;
    // Borrowed from the property and never deleted here. Tests keep using it after further replace
    // and setPath calls, so they count on the translator object staying in place while the type
    // remains 17.
    Translator17* record = nullptr;
};

TEST_F(MidiOutputRecord, FreshRecordHasTheInitialFieldsAndViews)
{
    const State fresh = Translator17::createInitialState();
    EXPECT_EQ(fresh.type(), 17);
    // This is the size with an empty path; a longer path adds to it, as the path test below
    // checks.
    ASSERT_EQ(fresh.size(), 253);
    // The offsets read here fit five 4-byte integers from 0, three floats from 20 and two one-byte
    // flags at 32 and 33, in the order OutputFields declares them. Moving a field breaks these
    // reads even if setters and getters still agree with each other.
    EXPECT_EQ(read<std::int32_t>(fresh, 0), 3);
    EXPECT_EQ(read<std::int32_t>(fresh, 16), 12);
    EXPECT_EQ(read<float>(fresh, 24), 1.0f);
    EXPECT_EQ(read<float>(fresh, 28), 0.1f);
    EXPECT_EQ(fresh.data()[32], 0);
    EXPECT_EQ(fresh.data()[33], 1);
    EXPECT_EQ(fresh.data()[34], 0);
    EXPECT_EQ(fresh.data()[35], 0);
    EXPECT_EQ(fresh.data()[252], 0);

    EXPECT_EQ(OutputFields::of(*record), kFresh);
    EXPECT_EQ(record->pulseLength_string(), "0.10 s");
    EXPECT_EQ(record->min_index(), 0);
    // The index views scale the 0 to 1 value by 127, so a maximum of 1.0 reads as 127.
    EXPECT_EQ(record->max_index(), 127);
    EXPECT_TRUE(record->show_invert());
    EXPECT_FALSE(record->show_pulseLength());
    EXPECT_TRUE(record->show_flashInBeatSpeed());
    EXPECT_EQ(record->minMax_type(), 2);
    EXPECT_TRUE(record->show_index());
    EXPECT_FALSE(record->show_noteRange());
    EXPECT_EQ(record->path(), "");
}

// Each case applies one setter to a fresh record and compares all ten fields, so a write that
// spills into a neighbouring field fails as well as one that misses its own.
TEST_F(MidiOutputRecord, EachSetterChangesItsOwnFieldOnly)
{
    struct Case
    {
        const char* name;
        std::function<void(Translator17&)> set;
        // Edits a copy of the fresh fields into the expected result. An empty body means the call
        // must leave all ten as they were.
        std::function<void(OutputFields&)> expect;
    };
    // Plain setters store numbers unchecked, such as channel 20 or index -4, while the text
    // setters filter. Index text "200" or "abc" leaves the index at 0 and "127" is taken; range
    // text "1" leaves 12 and "128" is taken.
    const std::vector<Case> cases = {
        {"msgType", [](Translator17& t) { t.setMsgType(9); }, [](OutputFields& f) { f.msgType = 9; }},
        {"channel 20 stored as is", [](Translator17& t) { t.setMsgChannel(20); },
         [](OutputFields& f) { f.msgChannel = 20; }},
        {"negative index stored as is", [](Translator17& t) { t.setMsgIndex(-4); },
         [](OutputFields& f) { f.msgIndex = -4; }},
        {"mode", [](Translator17& t) { t.setMode(4); }, [](OutputFields& f) { f.mode = 4; }},
        {"note range 0 stored as is", [](Translator17& t) { t.setNoteRange(0); },
         [](OutputFields& f) { f.noteRange = 0; }},
        {"min", [](Translator17& t) { t.setMinValue(0.25f); }, [](OutputFields& f) { f.minValue = 0.25f; }},
        {"max", [](Translator17& t) { t.setMaxValue(0.75f); }, [](OutputFields& f) { f.maxValue = 0.75f; }},
        {"pulse", [](Translator17& t) { t.setPulseLength(0.5f); }, [](OutputFields& f) { f.pulseLength = 0.5f; }},
        {"invert", [](Translator17& t) { t.setInvert(true); }, [](OutputFields& f) { f.invert = true; }},
        {"flash", [](Translator17& t) { t.setFlashInBeatSpeed(false); },
         [](OutputFields& f) { f.flashInBeatSpeed = false; }},
        {"min index 64", [](Translator17& t) { t.setMin_index(64); },
         [](OutputFields& f) { f.minValue = float(64 / 127.0); }},
        {"index text 200 resends the index", [](Translator17& t) { t.setMsgIndexText("200"); }, [](OutputFields&) {}},
        {"index text not a number", [](Translator17& t) { t.setMsgIndexText("abc"); }, [](OutputFields&) {}},
        {"index text 127", [](Translator17& t) { t.setMsgIndexText("127"); },
         [](OutputFields& f) { f.msgIndex = 127; }},
        {"range text 1 resends the range", [](Translator17& t) { t.setNoteRangeText("1"); }, [](OutputFields&) {}},
        {"range text 128", [](Translator17& t) { t.setNoteRangeText("128"); },
         [](OutputFields& f) { f.noteRange = 128; }},
    };
    for (const Case& c : cases) {
        // Starting afresh each round keeps one case's change from showing up in the next
        // comparison.
        property->replace(Translator17::createInitialState(), false);
        OutputFields expected = kFresh;
        c.expect(expected);
        c.set(*record);
        EXPECT_EQ(OutputFields::of(*record), expected) << c.name;
        EXPECT_EQ(property->state().type(), 17) << c.name;
        EXPECT_EQ(property->state().size(), 253) << c.name;
    }
    // Round trip through the scaled view: 64 / 127 is stored as about 0.5039 and must come back as
    // 64, not slip to a neighbour through float rounding.
    property->replace(Translator17::createInitialState(), false);
    record->setMin_index(64);
    EXPECT_NEAR(record->minValue(), 0.504f, 0.001f);
    EXPECT_EQ(record->min_index(), 64);
}

TEST_F(MidiOutputRecord, ShortChangeOrShortStateLeavesTheRecord)
{
    const State current = property->state();
    // One byte short of the 32-bit index. The 0x7F filling makes even a partial copy visible,
    // because the index would no longer read 0.
    State shortInt(MIDIOutputAssignmentRecord::MsgIndexChange, 3);
    std::memset(shortInt.writableData(), 0x7F, 3);
    const State result = record->modifyState(current, shortInt);
    EXPECT_EQ(read<std::int32_t>(result, 8), 0);
    const State empty(MIDIOutputAssignmentRecord::InvertChange, 0);
    EXPECT_EQ(record->modifyState(current, empty).data()[32], 0);

    // Twenty bytes hold the kind at offset 0 in full but end before the floats. The change is
    // still refused, so a target field that fits is not enough: the state keeps its length and its
    // kind of 0 instead of taking 8.
    State truncated(17, 20);
    std::memset(truncated.writableData(), 0, 20);
    const State kept = record->modifyState(truncated, MIDIOutASSUtils::makeChangeMsgType(8));
    EXPECT_EQ(kept.size(), 20);
    EXPECT_EQ(read<std::int32_t>(kept, 0), 0);
}

// All ten output fields are first moved off their fresh values, so a field that reset skips cannot
// pass by chance. The path, condition and deck switch values set beside them must survive.
TEST_F(MidiOutputRecord, ResetRestoresEveryOutputFieldAndKeepsTheCommonBlock)
{
    record->setPath("/Engine/Deck1/Deck/Play");
    record->setCondName1("Shift");
    record->setCondState1("Pressed");
    record->setAutoDeckSwitch(2);
    record->setMsgType(8);
    record->setMsgChannel(5);
    record->setMsgIndex(40);
    record->setMode(2);
    record->setNoteRange(30);
    record->setMinValue(0.3f);
    record->setMaxValue(0.6f);
    record->setPulseLength(1.5f);
    record->setInvert(true);
    record->setFlashInBeatSpeed(false);

    record->reset();
    EXPECT_EQ(OutputFields::of(*record), kFresh);
    EXPECT_EQ(property->state().type(), 17);
    EXPECT_EQ(record->path(), "/Engine/Deck1/Deck/Play");
    EXPECT_EQ(record->condName1(), "Shift");
    EXPECT_EQ(record->condState1(), "Pressed");
    EXPECT_EQ(record->autoDeckSwitch(), 2);
}

// None of the ten values matches its fresh default, so rebuilding the state from defaults on a
// path change would show.
TEST_F(MidiOutputRecord, PathChangeKeepsTheTenFieldsAndTheType)
{
    record->setMsgType(2);
    record->setMsgChannel(7);
    record->setMsgIndex(36);
    record->setMode(1);
    record->setNoteRange(24);
    record->setMinValue(0.1f);
    record->setMaxValue(0.9f);
    record->setPulseLength(0.3f);
    record->setInvert(true);
    record->setFlashInBeatSpeed(false);
    const OutputFields before = OutputFields::of(*record);

    record->setPath("/Engine/Master/Some/Rather/Long/Path/To/A/Source");
    EXPECT_EQ(property->state().type(), 17);
    EXPECT_EQ(OutputFields::of(*record), before);
    EXPECT_EQ(record->path(), "/Engine/Master/Some/Rather/Long/Path/To/A/Source");
    // The state grows by one byte per character: this 48-character path gives 253 + 48 = 301
    // bytes.
    EXPECT_EQ(property->state().size(), 253 + record->path().size());
}

TEST_F(MidiOutputRecord, KindMenuFollowsTheSourceKind)
{
    // The sources get their values before the record points at them, because the menu is built
    // from what kind of value the source holds.
    rig.property("/Engine/Test/Clock")->replace(TimeTranslator::createInitialState(true), true);
    rig.property("/Engine/Test/Title")->replace(StringTranslator::createInitialState("Song", false), true);
    rig.makeFader("/Engine/Test/Level");

    record->setPath("/Engine/Test/Clock");
    EXPECT_EQ(record->entriesMsgType(), (QStringList {"Text", "Time"}));
    // A menu index is a position in the offered list, not the stored kind. For a time source,
    // position 1 stores kind 7 and position 0 stores kind 5.
    record->setMsgType_index(1);
    EXPECT_EQ(record->msgType(), 7);
    EXPECT_EQ(record->msgType_index(), 1);
    record->setMsgType_index(0);
    EXPECT_EQ(record->msgType(), 5);
    EXPECT_EQ(record->msgType_index(), 0);

    record->setPath("/Engine/Test/Title");
    EXPECT_EQ(record->entriesMsgType(), QStringList {"Text"});
    // Position 3 lies outside this one-entry menu, and the kind stays at the 5 set above.
    record->setMsgType_index(3);
    EXPECT_EQ(record->msgType(), 5);
    EXPECT_EQ(record->msgType_index(), 0);

    record->setPath("/Engine/Test/Level");
    EXPECT_EQ(record->entriesMsgType().size(), 7);
    // With the seven-entry menu of a fader, position 3 stores kind 3.
    record->setMsgType_index(3);
    EXPECT_EQ(record->msgType(), 3);
    // Kinds no menu offers read back as themselves.
    record->setMsgType(9);
    EXPECT_EQ(record->msgType_index(), 9);
}

TEST_F(MidiOutputRecord, EditorShowsWhatTheKindAndModeUse)
{
    struct Case
    {
        int kind, mode;
        bool noteRange, index;
        int minMax;
        bool invert, flash, pulse;
    };
    // Kind and mode both decide. Kind 3 shows invert in mode 0, as the fresh record does, but
    // loses it in mode 1, while kind 5 hides it even in mode 0. In these rows flash and pulse
    // length are never shown together: mode 0 shows flash, modes 1 and 3 show pulse length.
    const std::vector<Case> cases = {
        {0, 0, false, true, 2, true, true, false},  {2, 0, true, true, 0, true, true, false},
        {3, 1, false, true, 2, false, false, true}, {4, 0, false, false, 0, true, true, false},
        {5, 0, false, true, 0, false, true, false}, {10, 3, false, true, 0, false, false, true},
    };
    for (const Case& c : cases) {
        // Both inputs are set on every row, so no reset is needed between rows.
        record->setMsgType(c.kind);
        record->setMode(c.mode);
        EXPECT_EQ(record->show_noteRange(), c.noteRange) << c.kind << "/" << c.mode;
        EXPECT_EQ(record->show_index(), c.index) << c.kind << "/" << c.mode;
        EXPECT_EQ(record->minMax_type(), c.minMax) << c.kind << "/" << c.mode;
        EXPECT_EQ(record->show_invert(), c.invert) << c.kind << "/" << c.mode;
        EXPECT_EQ(record->show_flashInBeatSpeed(), c.flash) << c.kind << "/" << c.mode;
        EXPECT_EQ(record->show_pulseLength(), c.pulse) << c.kind << "/" << c.mode;
    }
    EXPECT_EQ(record->entriesMsgIndex().size(), 128);
    EXPECT_EQ(record->entriesMsgIndex().first(), "0");
    // 127 entries ending at "128" fit a range that starts at 2, in line with the range text setter
    // turning down "1".
    EXPECT_EQ(record->entriesNoteRange().size(), 127);
    EXPECT_EQ(record->entriesNoteRange().last(), "128");
    // The menu stops at 16, but the setter does not enforce that limit, as the stored channel 20
    // above shows.
    EXPECT_EQ(record->entriesMsgChannel().last(), "16");
    EXPECT_EQ(record->entriesMode().at(1), "Flash on action");
}

} // namespace MidiOutputAssignmentRecordTest_cpp
