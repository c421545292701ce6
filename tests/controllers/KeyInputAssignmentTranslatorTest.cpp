// The key-input assignment record (type 18): its bytes, the change messages
// that edit it, the typed view over a live property, the editor's derived
// properties against real target translators, and learning through the
// learner's string properties.
#include "controllers/assignments/KeyInputAssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/state/Property.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace KeyInputAssignmentTranslatorTest_cpp {

using Key = KeyInputAssignmentTranslator;

// Checks the record at two levels. The first tests hand a State and a change message straight to
// modifyState through Applier and compare the returned bytes, which pins the layout: a 40-byte key
// record, a 216-byte common block, then the NUL-terminated path. The later ones use a live
// property, where setters edit the record, signals announce it, and the editor's derived values
// follow the target property named by the path. Learning adds shared state: string properties that
// name the one assignment waiting for a key or code.
constexpr int FreshSize = 257;
constexpr int CommonStart = Key::RecordSize;
constexpr const char* DeckPlay = "/Engine/Deck1/Deck/Play";

// Counts the emissions of one signal.
struct SignalCount
{
    template <typename Signal>
    SignalCount(Key* sender, Signal signal)
    {
        QObject::connect(sender, signal, [this] { ++count; });
    }
    int count = 0;
};

// Copies with memcpy, so the offset needs no alignment. Nothing checks the range: the state must
// hold at least offset + sizeof(T) bytes, which is why tests assert the size first.
template <typename T>
T at(const State& state, int offset)
{
    T value;
    std::memcpy(&value, state.data() + offset, sizeof(T));
    return value;
}

// For floats whose exact bit pattern matters, such as 0.1f, stored as 0x3DCCCCCD.
std::uint32_t bitsAt(const State& state, int offset)
{
    return at<std::uint32_t>(state, offset);
}

// Copies the bytes from "from" up to but not including "to".
QByteArray bytes(const State& state, int from, int to)
{
    return QByteArray(state.data() + from, to - from);
}

// Builds a change from raw bytes, for payloads the typed helpers can't produce, such as a flag
// byte of 2 or a code that belongs to another record.
State payload(int code, const std::vector<unsigned char>& data)
{
    return State(code, int(data.size()), data.data());
}

State pathChange(const char* path)
{
    // The length includes the terminating NUL, which is stored as part of the path.
    return State(ASSUtils::ChangePath, int(std::strlen(path)) + 1, path);
}

// One translator to call the appliers with; modifyState reads nothing but its arguments.
struct Applier
{
    // Keeps the map alive, and with it the property whose translator the pointer below refers to.
    zem::refptr<PellorStateMap> map {new PellorStateMap(new PellorTranslatorFactory)};
    Key* translator = nullptr;

    Applier()
    {
        Property* property = map->getProperty("/Engine/Device1/Assignment1");
        // Giving the property a state of type 18 is what makes its factory supply the key-input
        // translator; without it the cast below would have nothing to find.
        property->replace(Key::createInitialState(), false);
        translator = dynamic_cast<Key*>(property->translator());
    }
    // Returns the new state and leaves the property alone, so calls can be chained by passing each
    // result into the next.
    State apply(const State& old, const State& change) { return translator->modifyState(old, change); }
};

TEST(KeyInputAssignmentRecord, FreshRecordHoldsTheInitialValues)
{
    const State fresh = Key::createInitialState();
    ASSERT_EQ(fresh.type(), 18);
    // Fatal on purpose: the reads below go to fixed offsets and don't check the size. 257 is 40 +
    // 216 + 1 for the empty path's NUL.
    ASSERT_EQ(fresh.size(), FreshSize);
    EXPECT_EQ(at<std::int32_t>(fresh, Key::KeyOffset), 0);
    EXPECT_EQ(at<std::int32_t>(fresh, Key::InteractionOffset), 1);
    EXPECT_EQ(at<float>(fresh, Key::Value1Offset), 0.0f);
    EXPECT_EQ(at<float>(fresh, Key::Value2Offset), 1.0f);
    // Compared as bits, so a value that only rounds to 0.1 or 0.01 wouldn't pass.
    EXPECT_EQ(bitsAt(fresh, Key::ResolutionOffset), 0x3DCCCCCDu);
    EXPECT_EQ(bitsAt(fresh, Key::FineResolutionOffset), 0x3C23D70Au);
    EXPECT_EQ(at<float>(fresh, Key::RangeMinOffset), 0.0f);
    EXPECT_EQ(at<float>(fresh, Key::RangeMaxOffset), 1.0f);
    // Flags, padding, the whole common block and the empty path's NUL.
    EXPECT_EQ(bytes(fresh, Key::AutoRepeatOffset, FreshSize), QByteArray(FreshSize - Key::AutoRepeatOffset, '\0'));
    EXPECT_EQ(Key::layoutProblem(fresh), nullptr);
}

TEST(KeyInputAssignmentRecord, EachChangeWritesItsFieldOnly)
{
    struct Case
    {
        const char* name;
        State change;
        int offset;
        std::vector<unsigned char> stored;
    };
    // Expected bytes are little-endian: 0.5f is 0x3F000000 and appears as 0, 0, 0, 3F. Values are
    // stored without a range check, so interaction 12 and a range minimum of 2.0 go in as they
    // are. Flags are reduced to 0 or 1, and not by testing for nonzero: 2 is stored as 0 and 3 as
    // 1.
    const std::vector<Case> cases = {
        {"key", KeyInASSUtils::makeChangeKey(65), Key::KeyOffset, {65, 0, 0, 0}},
        {"interaction beyond the menu",
         KeyInASSUtils::makeChangeKeyInteractionType(12),
         Key::InteractionOffset,
         {12, 0, 0, 0}},
        {"value 1", KeyInASSUtils::makeChangeKeyValue1(0.5f), Key::Value1Offset, {0, 0, 0, 0x3F}},
        {"value 2", KeyInASSUtils::makeChangeKeyValue2(-2.0f), Key::Value2Offset, {0, 0, 0, 0xC0}},
        {"resolution", KeyInASSUtils::makeChangeResolution(2.0f), Key::ResolutionOffset, {0, 0, 0, 0x40}},
        {"fine resolution",
         KeyInASSUtils::makeChangeFineResolution(1.0f),
         Key::FineResolutionOffset,
         {0, 0, 0x80, 0x3F}},
        {"range min", KeyInASSUtils::makeChangeRangeMin(2.0f), Key::RangeMinOffset, {0, 0, 0, 0x40}},
        {"range max", KeyInASSUtils::makeChangeRangeMax(-2.0f), Key::RangeMaxOffset, {0, 0, 0, 0xC0}},
        {"auto repeat", KeyInASSUtils::makeChangeAutoRepeat(true), Key::AutoRepeatOffset, {1}},
        {"scan code", KeyInASSUtils::makeChangeUseScanCode(true), Key::UseScanCodeOffset, {1}},
        {"reset on deck switch", KeyInASSUtils::makeChangeResetOnDeckSwitch(true), Key::ResetOnDeckSwitchOffset, {1}},
        {"learn key", KeyInASSUtils::makeChangeLearnKey(true), Key::LearnKeyOffset, {1}},
        {"learn code", KeyInASSUtils::makeChangeLearnCode(true), Key::LearnCodeOffset, {1}},
        {"flag byte 2 is off", payload(1086, {2}), Key::AutoRepeatOffset, {0}},
        {"flag byte 3 is on", payload(1090, {3}), Key::LearnCodeOffset, {1}},
    };
    Applier applier;
    const State fresh = Key::createInitialState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State result = applier.apply(fresh, c.change);
        ASSERT_EQ(result.type(), 18);
        ASSERT_EQ(result.size(), FreshSize);
        QByteArray expected = bytes(fresh, 0, FreshSize);
        // Patches the expected field into a copy of the fresh record and compares all 257 bytes,
        // so a write that spills into a neighbouring field or the common block is caught too.
        expected.replace(c.offset, int(c.stored.size()),
                         QByteArray(reinterpret_cast<const char*>(c.stored.data()), int(c.stored.size())));
        EXPECT_EQ(bytes(result, 0, FreshSize), expected);
        EXPECT_NE(result.data(), fresh.data()) << "the property's State is never written in place";
    }
}

TEST(KeyInputAssignmentRecord, ShortChangesAndShortRecordsGiveUnchangedCopies)
{
    Applier applier;
    const State fresh = Key::createInitialState();
    for (int code : {1078, 1079, 1080, 1085, 1086, 1090}) {
        SCOPED_TRACE(code);
        // One byte too few for each kind: three where a number needs four, none where a flag needs
        // one. The 0x7f filler would be visible if any of it were copied.
        const int shortSize = code >= 1086 ? 0 : 3;
        const State result = applier.apply(fresh, State(code, shortSize, "\x7f\x7f\x7f"));
        EXPECT_EQ(bytes(result, 0, result.size()), bytes(fresh, 0, FreshSize));
    }
    // A record cut short (as a fuzzer or a damaged file hands over) is not written past its end.
    const State cut(18, 100, bytes(fresh, 0, 100).constData());
    for (const State& change :
         {KeyInASSUtils::makeChangeRangeMax(3.0f), State(1077, 0), pathChange(DeckPlay), State(ASSUtils::Reset, 0)}) {
        SCOPED_TRACE(change.type());
        const State result = applier.apply(cut, change);
        EXPECT_EQ(result.type(), 18);
        EXPECT_EQ(bytes(result, 0, result.size()), bytes(cut, 0, 100));
    }
    // The extreme case: a record without any bytes stays empty and isn't grown or filled with
    // defaults.
    const State empty = applier.apply(State(18, 0), KeyInASSUtils::makeChangeKey(1));
    EXPECT_EQ(empty.size(), 0);
}

TEST(KeyInputAssignmentRecord, CommonChangesKeepTheKeyRecord)
{
    Applier applier;
    State record = applier.apply(Key::createInitialState(), KeyInASSUtils::makeChangeKey(65));
    record = applier.apply(record, KeyInASSUtils::makeChangeKeyValue2(0.25f));
    record = applier.apply(record, KeyInASSUtils::makeChangeUseScanCode(true));

    const State moved = applier.apply(record, pathChange(DeckPlay));
    ASSERT_EQ(moved.type(), 18);
    // The path has 23 characters, so the state grows from 257 to 40 + 216 + 24 = 280 bytes.
    ASSERT_EQ(moved.size(), 40 + 216 + int(std::strlen(DeckPlay)) + 1);
    EXPECT_EQ(at<std::int32_t>(moved, Key::KeyOffset), 65);
    // Everything in front of the path must survive the resize, both the key record and the common
    // block.
    EXPECT_EQ(bytes(moved, 0, CommonStart + 216), bytes(record, 0, CommonStart + 216));
    EXPECT_STREQ(moved.data() + CommonStart + 216, DeckPlay);

    // Codes of the other records and unknown ones change nothing and keep the type.
    for (int code : {1060, 1091, 4711}) {
        // Four bytes are enough for a number or a flag, so these changes are refused for their
        // code and not for being short.
        const State unknown = applier.apply(moved, payload(code, {9, 9, 9, 9}));
        EXPECT_EQ(unknown.type(), 18) << code;
        EXPECT_EQ(bytes(unknown, 0, unknown.size()), bytes(moved, 0, moved.size())) << code;
    }
}

TEST(KeyInputAssignmentRecord, ResetRestoresTheRecordAndKeepsConditionsAndPath)
{
    Applier applier;
    // The path and the condition go in first, so the reset below runs on a record that is longer
    // than a fresh one and has a filled common block.
    State record = applier.apply(Key::createInitialState(), pathChange(DeckPlay));
    record = applier.apply(record, ASSUtils::makeChangeConditionName(QStringLiteral("Shift"), 0));
    record = applier.apply(record, ASSUtils::makeChangeAutoDeckSwitch(2));
    record = applier.apply(record, KeyInASSUtils::makeChangeKey(65));
    record = applier.apply(record, KeyInASSUtils::makeChangeKeyInteractionType(6));
    record = applier.apply(record, KeyInASSUtils::makeChangeResolution(0.5f));
    // Turns on the five flags, auto-repeat to learn code, through their consecutive codes, so the
    // reset has to clear each of them.
    for (int code = 1086; code <= 1090; ++code)
        record = applier.apply(record, payload(code, {1}));

    const State reset = applier.apply(record, State(1077, 0));
    ASSERT_EQ(reset.type(), 18);
    ASSERT_EQ(reset.size(), record.size());
    const State fresh = Key::createInitialState();
    // Compares up to and including the last flag. The common block and path are checked separately
    // against the record before the reset, since they must not return to fresh values.
    EXPECT_EQ(bytes(reset, 0, Key::LearnCodeOffset + 1), bytes(fresh, 0, Key::LearnCodeOffset + 1));
    EXPECT_EQ(bytes(reset, CommonStart, reset.size()), bytes(record, CommonStart, record.size()));
}

// A live assignment property with the learner's three string properties and
// a few target properties of different kinds.
class KeyInputAssignmentLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Learner properties exist from the start with empty texts, meaning that no learn is
        // pending.
        for (const char* learner :
             {"/Engine/AssignmentLearner/LearnToDedicatedAssignment", Key::LearnKeyPath, Key::LearnCodePath})
            map->getProperty(learner)->replace(StringTranslator::createInitialState(std::string(), false), false);
        // The targets cover the kinds the editor tells apart: a list, a two-state switch, a float
        // range of -12..12, and a range of zero width, which would otherwise give a largest step
        // of 0.
        map->getProperty("/Engine/Test/List5")
            ->replace(StringListTranslator::createInitialState(0, 0, std::string("a,b,c,d,e")), false);
        map->getProperty("/Engine/Test/Switch")
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On"), false);
        map->getProperty("/Engine/Test/Pitch")
            ->replace(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -12.0f, 12.0f, 0.0f, "%.2f", 0, 0),
                      false);
        map->getProperty("/Engine/Test/Flat")
            ->replace(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 3.0f, 3.0f, 0.0f, "%.2f", 0, 0), false);
        translator = make("/Engine/Device1/Assignment1");
        ASSERT_NE(translator, nullptr);
    }

    // The returned pointer belongs to the property and stays usable as long as the property keeps
    // a state of this type.
    Key* make(const char* path)
    {
        Property* property = map->getProperty(path);
        property->replace(Key::createInitialState(), false);
        return dynamic_cast<Key*>(property->translator());
    }

    // Needs a property that has a translator, so it can't be used once a test has unset the
    // learner properties.
    QString learner(const char* path) { return map->getProperty(path)->translator()->string(); }

    zem::refptr<PellorStateMap> map {new PellorStateMap(new PellorTranslatorFactory)};
    Key* translator = nullptr;
};

TEST_F(KeyInputAssignmentLive, SettersReachTheRecordAndNotify)
{
    SignalCount changed(translator, &Key::changed);
    translator->setKey(65);
    translator->setKeyInteractionType(7);
    translator->setKeyValue1(0.5f);
    translator->setKeyValue2(0.75f);
    translator->setResolution(0.2f);
    translator->setFineResolution(0.02f);
    translator->setRangeMin(0.1f);
    translator->setRangeMax(0.9f);
    translator->setAutoRepeat(true);
    translator->setUseScanCode(true);
    translator->setResetOnDeckSwitch(true);
    // Eleven setters with values that differ from the fresh record, and one notification for each.
    EXPECT_EQ(changed.count, 11);
    EXPECT_EQ(translator->key(), 65);
    EXPECT_EQ(translator->keyInteractionType(), 7);
    EXPECT_EQ(translator->keyValue1(), 0.5f);
    EXPECT_EQ(translator->keyValue2(), 0.75f);
    EXPECT_EQ(translator->resolution(), 0.2f);
    EXPECT_EQ(translator->fineResolution(), 0.02f);
    EXPECT_EQ(translator->rangeMin(), 0.1f);
    EXPECT_EQ(translator->rangeMax(), 0.9f);
    EXPECT_TRUE(translator->autoRepeat());
    EXPECT_TRUE(translator->useScanCode());
    EXPECT_TRUE(translator->resetOnDeckSwitch());
    // Shown for interaction 7, a decrement, and hidden again below once the reset returns the
    // interaction to 1, a hold.
    EXPECT_TRUE(translator->show_autorepeat());

    translator->reset();
    EXPECT_EQ(translator->key(), 0);
    EXPECT_EQ(translator->keyInteractionType(), 1);
    EXPECT_FALSE(translator->useScanCode());
    EXPECT_EQ(translator->resolution_string(), QStringLiteral("0.10"));
    EXPECT_EQ(translator->fineResolution_string(), QStringLiteral("0.01"));
    EXPECT_FALSE(translator->show_autorepeat());
}

TEST_F(KeyInputAssignmentLive, ShortStateReadsInitialValues)
{
    State cut(18, 60);
    // Filled with 0x7f so that a getter reading the bytes directly would return obvious nonsense.
    // All 40 bytes of the key record are there, yet the getters fall back to initial values
    // because the layout as a whole is incomplete.
    std::memset(cut.writableData(), 0x7f, 60);
    translator->property()->replace(cut, false);
    // Replacing a state with one of the same type keeps the translator object, so the pointer held
    // by the fixture is still good for the checks below.
    ASSERT_EQ(translator->property()->translator(), translator);
    EXPECT_EQ(translator->key(), 0);
    EXPECT_EQ(translator->keyInteractionType(), 1);
    EXPECT_EQ(translator->keyValue2(), 1.0f);
    EXPECT_FALSE(translator->learnCode());
    EXPECT_EQ(translator->keyText(), QStringLiteral("Unassigned"));
}

TEST(KeyInputAssignmentText, KeysAndScanCodes)
{
    struct Case
    {
        int key;
        bool scanCode;
        const char* text;
    };
    // The same number reads differently by mode: 0x01000021 is the Control key as a key code, but
    // plain 16777249 as a scan code. Zero and negative scan codes count as unassigned.
    const std::vector<Case> cases = {
        {0, false, "Unassigned"},          {65, false, "Key: A"},           {0x01000021, false, "Key: Cntrl/Cmnd"},
        {0x01000020, false, "Key: Shift"}, {0x01000023, false, "Key: Alt"}, {0x01000030, false, "Key: F1"},
        {12, true, "Scan Code: 12"},       {-5, true, "Unassigned"},        {0x01000021, true, "Scan Code: 16777249"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Key::keyTextFor(c.key, c.scanCode), QString::fromLatin1(c.text)) << c.key << " " << c.scanCode;
}

TEST_F(KeyInputAssignmentLive, EditorViewWithoutTarget)
{
    translator->setKeyValue1(0.5f);
    EXPECT_EQ(translator->value1_string(), QStringLiteral("0.50"));
    // One empty entry and not an empty list, so that index 0 is valid even without a target.
    EXPECT_EQ(translator->entriesValue(), QStringList {QString()});
    EXPECT_EQ(translator->value1_index(), 0);
    EXPECT_EQ(translator->value1_type(), 0);
    EXPECT_EQ(translator->maxReso(), 1.0f);
    EXPECT_EQ(translator->maxFineReso(), 1.0f);
    EXPECT_EQ(translator->minMax_type(), 0);
    // An increment offers the range fields even without a target, but the resolution stays hidden.
    translator->setKeyInteractionType(6);
    EXPECT_EQ(translator->minMax_type(), 1);
    EXPECT_FALSE(translator->show_resolution());
    EXPECT_EQ(translator->entriesKeyInteractionType().size(), 9);
    EXPECT_EQ(translator->entriesKeyInteractionType().value(4), QStringLiteral("Toggle Def./Last"));
}

TEST_F(KeyInputAssignmentLive, EditorViewFollowsTheTargetKind)
{
    translator->setPath(QStringLiteral("/Engine/Test/List5"));
    EXPECT_EQ(translator->entriesValue().size(), 5);
    // A list index maps to a fraction of the last index: 3 of 0..4 is 3 / 4 = 0.75, and 2 gives
    // 0.5.
    translator->setValue1_index(3);
    EXPECT_EQ(translator->keyValue1(), 0.75f);
    EXPECT_EQ(translator->value1_index(), 3);
    translator->setValue1_index(2);
    EXPECT_EQ(translator->keyValue1(), 0.5f);
    // Toggling uses both key values, so both are offered as list choices. Interaction 5 further
    // down holds a single value, so its second field is of type 0.
    translator->setKeyInteractionType(3);
    EXPECT_EQ(translator->value1_type(), 2);
    EXPECT_EQ(translator->value2_type(), 2);
    translator->setKeyInteractionType(7);
    EXPECT_EQ(translator->minMax_type(), 2);

    translator->setPath(QStringLiteral("/Engine/Test/Switch"));
    EXPECT_EQ(translator->entriesValue(), QStringList({QStringLiteral("Off"), QStringLiteral("On")}));
    // The switch has the indices 0 and 1, so 2 is held at the last entry, which is stored as 1.0.
    translator->setValue1_index(2);
    EXPECT_EQ(translator->keyValue1(), 1.0f);
    EXPECT_EQ(translator->value1_index(), 1);
    EXPECT_EQ(translator->minMax_type(), 0);

    translator->setPath(QStringLiteral("/Engine/Test/Pitch"));
    // The limits scale with the target's span of 24: a quarter of it, 6, for the normal step and a
    // tenth, 2.4, for the fine one.
    EXPECT_FLOAT_EQ(translator->maxReso(), 6.0f);
    EXPECT_FLOAT_EQ(translator->maxFineReso(), 2.4f);
    EXPECT_TRUE(translator->show_resolution());
    EXPECT_EQ(translator->minMax_type(), 1);
    // Range limits are stored as 0..1 fractions and displayed in the target's units: -12 + 0.75 *
    // 24 = 6.
    translator->setRangeMax(0.75f);
    EXPECT_EQ(translator->max_string(), QStringLiteral("6.00"));
    translator->setKeyInteractionType(5);
    EXPECT_EQ(translator->value1_type(), 1);
    EXPECT_EQ(translator->value2_type(), 0);

    // A span of zero would make both limits zero, so they fall back to 1.0, the same as without a
    // target.
    translator->setPath(QStringLiteral("/Engine/Test/Flat"));
    EXPECT_EQ(translator->maxReso(), 1.0f);
    EXPECT_EQ(translator->maxFineReso(), 1.0f);
}

TEST_F(KeyInputAssignmentLive, ResetOnDeckSwitchIsOfferedForDeckTargetsWithAutoSwitch)
{
    struct Case
    {
        const char* path;
        int autoDeckSwitch;
        bool shown;
    };
    // The flag is offered when the path begins with /Engine/Deck plus a deck number and automatic
    // switching is on. /Engine/DeckSwitch/Left shares the beginning but names no deck, and
    // /Deck1/Play lacks the /Engine part.
    const std::vector<Case> cases = {
        {DeckPlay, 1, true},
        {DeckPlay, 0, false},
        {"/Engine/DeckSwitch/Left", 2, false},
        {"/Deck1/Play", 1, false},
        {"/Engine/Master/Crossfader", 1, false},
    };
    for (const Case& c : cases) {
        translator->setPath(QString::fromLatin1(c.path));
        translator->setAutoDeckSwitch(c.autoDeckSwitch);
        EXPECT_EQ(translator->show_resetOnDeckSwitch(), c.shown) << c.path << " " << c.autoDeckSwitch;
    }
}

TEST_F(KeyInputAssignmentLive, SetPathUpdatesMenusAtOnceAndTheRecordAfterwards)
{
    SignalCount menus(translator, &Key::menusChanged);
    SignalCount changed(translator, &Key::changed);
    translator->setKey(65);
    // Discards the notification caused by setKey, so the count below belongs to setPath alone.
    changed.count = 0;
    translator->setPath(QString::fromLatin1(DeckPlay));
    EXPECT_EQ(menus.count, 1);
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(translator->path(), QString::fromLatin1(DeckPlay));
    EXPECT_EQ(translator->key(), 65);
    EXPECT_EQ(translator->property()->state().type(), 18);
}

TEST_F(KeyInputAssignmentLive, TargetThatAppearsLaterRefreshesTheEditorOnce)
{
    translator->setPath(QStringLiteral("/Engine/Test/Later"));
    EXPECT_EQ(translator->entriesValue(), QStringList {QString()}) << "looked up while still unset";
    // Connected after setPath, so the counts cover what the target's arrival causes and not the
    // path change itself.
    SignalCount changed(translator, &Key::changed);
    SignalCount menus(translator, &Key::menusChanged);
    SignalCount condMenus(translator, &AssignmentTranslator::condMenusChanged);
    Property* later = map->getProperty("/Engine/Test/Later");
    later->replace(StringListTranslator::createInitialState(0, 0, std::string("x,y,z")), false);
    // A second state of the same kind changes the target's value but not what the editor can
    // offer, so the counts must stay at one.
    later->replace(StringListTranslator::createInitialState(1, 0, std::string("x,y,z")), false);
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(menus.count, 1);
    EXPECT_EQ(condMenus.count, 1);
    EXPECT_EQ(translator->entriesValue().size(), 3);
}

TEST_F(KeyInputAssignmentLive, LearningNamesOneAssignmentAtATime)
{
    Key* other = make("/Engine/Device1/Assignment2");
    ASSERT_NE(other, nullptr);
    const QString ownPath = QStringLiteral("/Engine/Device1/Assignment1");
    const QString otherPath = QStringLiteral("/Engine/Device1/Assignment2");

    other->setLearnCode(true);
    EXPECT_EQ(learner(Key::LearnCodePath), otherPath);
    // The learner property holds a single path, so the newer request replaces the older one;
    // nothing is queued.
    translator->setLearnCode(true);
    EXPECT_EQ(learner(Key::LearnCodePath), ownPath);

    // Key learning withdraws the pending code learn, whichever assignment it names.
    translator->setLearnKey(true);
    EXPECT_TRUE(learner(Key::LearnCodePath).isEmpty());
    EXPECT_FALSE(translator->learnCode());
    EXPECT_TRUE(other->learnCode()) << "another record's flag is its own business";
    EXPECT_EQ(learner(Key::LearnKeyPath), ownPath);
    EXPECT_TRUE(translator->learnKey());

    // Withdrawing a learn that is not pending leaves the other assignment's.
    other->setLearnKey(false);
    EXPECT_EQ(learner(Key::LearnKeyPath), ownPath);
    translator->setLearnKey(false);
    EXPECT_TRUE(learner(Key::LearnKeyPath).isEmpty());
    EXPECT_FALSE(translator->learnKey());
}

TEST_F(KeyInputAssignmentLive, LearningWithoutLearnerOnlySetsTheFlag)
{
    for (const char* path : {Key::LearnKeyPath, Key::LearnCodePath})
        map->getProperty(path)->replace(State(), false);
    translator->setLearnKey(true);
    translator->setLearnCode(true);
    EXPECT_TRUE(translator->learnKey());
    EXPECT_TRUE(translator->learnCode());
}

} // namespace KeyInputAssignmentTranslatorTest_cpp
