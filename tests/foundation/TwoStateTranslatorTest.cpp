// The two-state value: layout, texts, switching, the change messages and
// their folding, the Qt face, and the mended text and size checks.
#include "foundation/translators/ExternalControllerTranslator.h"
#include "tests/common/LogCapture.h"
#include "foundation/translators/TSUtils.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/foundation/support/StateTestSupport.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace TwoStateTranslatorTest_cpp {

using namespace translatortest;
using TS = TwoStateTranslator;

/** A map that records what goes to the other side, so sent messages can be read. */
class TwoStateTest : public RecordingTranslatorFixture<TS>
{
protected:
    // Properties made by hold() get paths under this prefix, numbered from 1 in each test:
    // "/TS/1", "/TS/2" and so on.
    TwoStateTest()
        : RecordingTranslatorFixture("/TS/")
    {
    }
};

// A value with the default off, so only the current state varies between callers. Tests that need
// the default on call createInitialState themselves.
State offOn(bool state = false)
{
    return TS::createInitialState(state, false, "Off", "On");
}

// ---------------------------------------------------------------------------
// Layout and builders

TEST(TwoStateLayout, InitialStateByteForByte)
{
    // The 144 bytes are change type at 0 and source at 4 (both int32), single-byte flags at 8 to
    // 11, current, default and stored state at 12, 13 and 14, then the off text at 15, the on text
    // at 47 and the learned expression at 79. Every numeric offset used by the tests below relies
    // on this order.
    const State s = TS::createInitialState(true, false, "No", "Yes");
    ASSERT_EQ(s.type(), 1);
    ASSERT_EQ(s.size(), 144);
    QByteArray expected;
    expected += le<std::int32_t>(0) + le<std::int32_t>(0);
    expected += QByteArray("\x00\x01\x01\x00", 4);
    expected += QByteArray("\x01\x00\x00", 3);
    expected += QByteArray("No") + QByteArray(30, '\0');
    expected += QByteArray("Yes") + QByteArray(29, '\0');
    // The learned field is 65 bytes, 64 for the text and one for the terminator: 8 + 4 + 3 + 32 +
    // 32 + 65 = 144.
    expected += QByteArray("Unassigned") + QByteArray(55, '\0');
    EXPECT_EQ(bytesOf(s), expected);

    // A null text pointer must store the same zeroed field as an empty string. Default on with
    // state off shows that bytes 12 and 13 are filled from separate arguments.
    const State empty = TS::createInitialState(false, true, "", nullptr);
    EXPECT_EQ(empty.data()[12], 0);
    EXPECT_EQ(empty.data()[13], 1);
    EXPECT_EQ(bytesOf(empty).mid(15, 64), QByteArray(64, '\0'));
}

TEST(TwoStateLayout, ChangeMessages)
{
    struct Case
    {
        State message;
        int code;
        QByteArray payload;
    };
    // A toggle payload is six bytes: the change type as int32, then the low byte of the source,
    // then the state. Source 300 is 0x12c, so only 0x2c is sent. A learned expression fills 64
    // bytes, zero-padded when shorter and without a terminator when 64 or longer.
    const std::vector<Case> cases = {
        {TSUtils::makeToggleValue(true, 300, -1), 1013, le<std::int32_t>(-1) + QByteArray("\x2c\x01", 2)},
        {TSUtils::makeToggleValue(false, 0, 3), 1013, le<std::int32_t>(3) + QByteArray("\x00\x00", 2)},
        {TSUtils::makeShowSoft(true), 1014, QByteArray("\x01", 1)},
        {TSUtils::makeFlashing(false), 1015, QByteArray("\x00", 1)},
        {TSUtils::makeEditable(true), 1017, QByteArray("\x01", 1)},
        {TSUtils::makeLearnedExpression("Note 60"), 1018, QByteArray("Note 60") + QByteArray(57, '\0')},
        {TSUtils::makeLearnedExpression(QString(70, 'k')), 1018, QByteArray(64, 'k')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.message.type(), c.code);
        EXPECT_EQ(bytesOf(c.message), c.payload);
    }
}

TEST(TwoStateLayout, CleaningServesTypesOneToThree)
{
    zem::refptr<TranslatorFactory> factory(new TranslatorFactory);
    // The same bytes are relabelled with each type code, because cleaning must treat the three
    // types alike. The fields are first dirtied with values that cleaning would have to change,
    // and the state byte at 12 must come through as on.
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        State s = offOn(true).clone();
        State typed(type, s.size(), s.data());
        const std::int32_t changeType = 7, source = 12;
        std::memcpy(typed.writableData(), &changeType, 4);
        std::memcpy(typed.writableData() + 4, &source, 4);
        typed.writableData()[8] = 1;
        typed.writableData()[10] = 0;
        typed.writableData()[11] = 1;
        factory->cleanSerializedState(&typed);
        EXPECT_EQ(fieldOf<std::int32_t>(typed, 0), 0);
        EXPECT_EQ(fieldOf<std::int32_t>(typed, 4), 0);
        EXPECT_EQ(typed.data()[8], 1); // flashing is not the state file's business
        EXPECT_EQ(typed.data()[10], 1);
        EXPECT_EQ(typed.data()[11], 0);
        EXPECT_EQ(typed.data()[12], 1);
    }
}

TEST(TwoStateLayout, FactoryInitialStateForCodeOne)
{
    zem::refptr<TranslatorFactory> factory(new TranslatorFactory);
    // The factory's own value starts on, defaults to on and has upper-case texts.
    EXPECT_EQ(bytesOf(factory->createInitialState(1)), bytesOf(TS::createInitialState(true, true, "OFF", "ON")));
}

// Types 2 and 3 are cleaned like type 1 but must not be read as a two-state value here. They
// answer false even when the state byte is on, and so does an empty State.
TEST(TwoStateLayout, StateFromStateOnlyForTypeOne)
{
    const State on = TS::createInitialState(true, false, "", "");
    EXPECT_TRUE(TS::getStateFromState(on));
    // Current off with default on: a read of the default byte at 13 instead of 12 would return
    // true here.
    EXPECT_FALSE(TS::getStateFromState(TS::createInitialState(false, true, "", "")));
    for (int type : {2, 3, 0})
        EXPECT_FALSE(TS::getStateFromState(State(type, on.size(), on.data()))) << type;
    EXPECT_FALSE(TS::getStateFromState(State()));
}

// ---------------------------------------------------------------------------
// Reads and switching

TEST_F(TwoStateTest, TextsFollowTheState)
{
    TS* t = hold(offOn(false));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->string(), "Off");
    EXPECT_EQ(t->getText(), "Off");
    EXPECT_EQ(t->value(), 0.0f);
    EXPECT_EQ(t->unnormalized(), 0.0f);
    EXPECT_EQ(t->getQStringList(), QStringList({"Off", "On"}));
    t->toggle(true);
    EXPECT_EQ(t->string(), "On");
    EXPECT_TRUE(t->state());
    EXPECT_EQ(t->value(), 1.0f);
    // Switching on leaves the default alone; it is still the off that offOn() gave it.
    EXPECT_EQ(t->defaultValue(), 0.0f);
    EXPECT_STREQ(t->getType(), "TwoStateValue");
    EXPECT_EQ(t->learnedExpression(), "Unassigned");
    EXPECT_TRUE(t->editable());
    EXPECT_FALSE(t->flashing());
}

// Switching goes by comparison with zero, and the source and change type passed along are recorded
// in the value's header.
TEST_F(TwoStateTest, ControllerValuesSwitch)
{
    struct Case
    {
        float value;
        unsigned int source;
        unsigned int changeType;
        bool on;
        std::int32_t recordedSource;
        std::int32_t recordedType;
    };
    // The rows with 0.3, -1 and NaN all switch on. NaN compares unequal to zero, so a test for
    // greater than zero, or a rounding threshold, would break these rows.
    const std::vector<Case> cases = {
        {0.0f, 0, 0, false, 0, 0},
        {0.3f, 0, 0, true, 0, 0},
        {-1.0f, 1, 4, true, 1, 4},
        {std::numeric_limits<float>::quiet_NaN(), 2, 0, true, 2, 0},
        {1.0f, 300, 0, true, 44, 0},           // only the low byte of the source
        {1.0f, 0x10000005u, 0, true, 5, 0},    // the take-over bit is lost
        {0.0f, 0, unsigned(-1), false, 0, -1}, // -1 is recorded as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starts in the opposite state, so the expected state can only come from the setValue()
        // call.
        TS* t = hold(offOn(!c.on));
        t->setValue(c.value, c.source, c.changeType);
        EXPECT_EQ(t->state(), c.on);
        EXPECT_EQ(fieldOf<std::int32_t>(value(), 4), c.recordedSource);
        EXPECT_EQ(t->lastChangeType(), c.recordedType);
    }
}

// Every listed setter must send exactly one change message. The four that switch the state share
// code 1013 and differ in the leading change type: 0 for toggle, 1 for incValue, 2 for decValue, 3
// for setValueToDefault.
TEST_F(TwoStateTest, SettersSendTheirMessages)
{
    struct Case
    {
        const char* name;
        std::function<void(TS*)> call;
        int code;
        QByteArray payload;
    };
    const QByteArray none;
    const std::vector<Case> cases = {
        {"toggle", [](TS* t) { t->toggle(true); }, 1013, le<std::int32_t>(0) + QByteArray("\x00\x01", 2)},
        {"incValue", [](TS* t) { t->incValue(5, 6, 7, false); }, 1013, le<std::int32_t>(1) + QByteArray("\x00\x01", 2)},
        {"decValue", [](TS* t) { t->decValue(5, 6, 7, false); }, 1013, le<std::int32_t>(2) + QByteArray("\x00\x00", 2)},
        {"setValueToDefault", [](TS* t) { t->setValueToDefault(); }, 1013,
         le<std::int32_t>(3) + QByteArray("\x00\x01", 2)},
        {"setShowSoft", [](TS* t) { t->setShowSoft(true); }, 1014, QByteArray("\x01", 1)},
        {"setFlashing", [](TS* t) { t->setFlashing(true); }, 1015, QByteArray("\x01", 1)},
        {"resetNonValueRelated", [](TS* t) { t->resetNonValueRelated(); }, 1016, none},
        {"setEditable", [](TS* t) { t->setEditable(false); }, 1017, QByteArray("\x00", 1)},
        {"setLearnedExpression", [](TS* t) { t->setLearnedExpression("CC 7"); }, 1018,
         QByteArray("CC 7") + QByteArray(60, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Off with the default on, so that setValueToDefault() has to send a state byte of 1.
        // hold() also empties the sent list, which keeps the count of one valid for each row.
        TS* t = hold(TS::createInitialState(false, true, "Off", "On"));
        c.call(t);
        const std::vector<State> modifies = sent('M');
        ASSERT_EQ(modifies.size(), 1u);
        EXPECT_EQ(modifies[0].type(), c.code);
        EXPECT_EQ(bytesOf(modifies[0]), c.payload);
    }

    TS* t = hold(offOn());
    // Resetting the take-over has no change message of its own for a two-state value.
    t->resetSoftTakeOver();
    EXPECT_TRUE(sent('M').empty());
}

TEST_F(TwoStateTest, StoreAndRestoreReplaceTheValue)
{
    TS* t = hold(offOn(true));
    t->setValue(1.0f, 9, 4); // a change type and source that store/restore keep
    t->storeState();
    // storeState() copies the current state into byte 14, where restoreState() finds it again.
    EXPECT_EQ(value().data()[14], 1);
    t->toggle(false);
    // The toggle recorded change type 0 and source 0, so 4 and 9 are written again before
    // restoring. The last two checks can then tell whether restoreState() leaves them alone.
    t->setValue(0.0f, 9, 4);
    map->sent.clear();
    t->restoreState();
    EXPECT_TRUE(t->state());
    // Restoring does not travel as a change message, which is why no change type of its own ends
    // up in the value.
    EXPECT_TRUE(sent('M').empty());
    EXPECT_EQ(t->lastChangeType(), 4);
    EXPECT_EQ(fieldOf<std::int32_t>(value(), 4), 9);
}

TEST_F(TwoStateTest, LearnedExpressionKeepsSixtyFourBytes)
{
    TS* t = hold(offOn());
    // 70 bytes with distinct letters at the end: the first 64 are the sixty a's and "bcde", so a
    // cut at the wrong place shows.
    const QByteArray seventy = QByteArray(60, 'a') + "bcdefghijk";
    t->setLearnedExpression(QString::fromLatin1(seventy));
    EXPECT_EQ(t->learnedExpression(), QString::fromLatin1(seventy.left(64)));
    // Byte 143 is the last of the value and must stay zero, because a full 64-byte text has no
    // terminator of its own.
    EXPECT_EQ(value().data()[79 + 64], 0);
    EXPECT_EQ(t->lastChangeType(), 7);

    t->setLearnedExpression(QString::fromUtf8("Pad ä"));
    EXPECT_EQ(t->learnedExpression(), QString::fromUtf8("Pad ä"));
    // The base class used by controller code must give the same UTF-8 decoded text as the concrete
    // class.
    auto* controller = dynamic_cast<ExternalControllerTranslator*>(t);
    EXPECT_EQ(controller->learnedExpression(), QString::fromUtf8("Pad ä"));

    // The cut may fall inside a character: its first byte is kept, and the
    // reader decodes what is there.
    const QByteArray split = QByteArray(63, 'm') + "\xc3\xa4";
    t->setLearnedExpression(QString::fromUtf8(split));
    EXPECT_EQ(bytesOf(value()).mid(79, 65), split.left(64) + '\0');
    const QString read = t->learnedExpression();
    EXPECT_TRUE(read.startsWith(QString(63, 'm')));
    EXPECT_EQ(read, QString::fromUtf8(split.left(64)));
}

TEST_F(TwoStateTest, FoldingChangeMessages)
{
    TS* t = hold(offOn());
    // Prepared so that each case below has to alter its byte: on at 12, zero at 10 and one at 11,
    // with a source of 77 that a reset must clear.
    State current = offOn(true).clone();
    const std::int32_t source = 77;
    std::memcpy(current.writableData() + 4, &source, 4);
    current.writableData()[10] = 0;
    current.writableData()[11] = 1;
    struct Case
    {
        const char* name;
        State change;
        int offset;
        char byte;
        std::int32_t changeType;
    };
    // Offset 80 is the second byte of the learned field. It holds the 'n' of "Unassigned" before
    // the fold, so a zero there proves that the old text was overwritten and padded, not just its
    // first letter.
    const std::vector<Case> cases = {
        {"Toggle", TSUtils::makeToggleValue(false, 3, 2), 12, 0, 2},
        {"ShowSoft", TSUtils::makeShowSoft(false), 11, 0, 6},
        {"Flashing", TSUtils::makeFlashing(true), 8, 1, 8},
        {"Reset", State(1016, 0), 10, 1, 0},
        {"Editable", TSUtils::makeEditable(false), 9, 0, 5},
        {"Learned", TSUtils::makeLearnedExpression("X"), 80, 0, 7},
    };
    const QByteArray before = bytesOf(current);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State next = t->modifyState(current, c.change);
        ASSERT_EQ(next.size(), 144);
        // Folding must work on a new buffer. States can share their bytes, so writing in place
        // would change the value for other holders; the comparison with the earlier bytes below
        // checks the same rule.
        EXPECT_NE(next.data(), current.data());
        EXPECT_EQ(next.data()[c.offset], c.byte);
        EXPECT_EQ(fieldOf<std::int32_t>(next, 0), c.changeType);
    }
    EXPECT_EQ(bytesOf(current), before);
    // A reset clears the source from 77 to 0, while a toggle records the source carried in its
    // message.
    EXPECT_EQ(fieldOf<std::int32_t>(t->modifyState(current, State(1016, 0)), 4), 0);
    EXPECT_EQ(fieldOf<std::int32_t>(t->modifyState(current, TSUtils::makeToggleValue(true, 3, 0)), 4), 3);
    // An unknown change code hands back the very same buffer, not a copy.
    EXPECT_EQ(t->modifyState(current, State(1001, 12)).data(), current.data());
}

TEST_F(TwoStateTest, AnyTwoTogglesMerge)
{
    TS* t = hold(offOn());
    State later = TSUtils::makeToggleValue(false, 2, 0);
    const QByteArray laterBytes = bytesOf(later);
    // The two differ in state, source and change type and still merge.
    EXPECT_TRUE(t->merge(TSUtils::makeToggleValue(true, 1, 1), later));
    EXPECT_EQ(bytesOf(later), laterBytes); // the later message wins as it is
    // Both messages have to be toggles: a flashing message on either side prevents the merge.
    EXPECT_FALSE(t->merge(TSUtils::makeFlashing(true), later));
    State flashing = TSUtils::makeFlashing(false);
    EXPECT_FALSE(t->merge(TSUtils::makeToggleValue(true, 1, 1), flashing));
}

// ---------------------------------------------------------------------------
// Qt face

TEST_F(TwoStateTest, SignalsInOrder)
{
    TS* t = hold(offOn());
    SignalLog log;
    log.watch(t, &TS::valueChanged, "value");
    log.watch(t, &TS::toggled, "toggled");
    log.watch(t, &TS::flashChanged, "flash");
    log.watch(t, &TS::editableChanged, "editable");
    log.watch(t, &TS::stringChanged, "string");
    log.watch(t, &Translator::stateChanged, "state");
    t->setFlashing(true);
    // Only the flashing flag changed, yet value, toggled and editable are announced too, with the
    // general state signal last. stringChanged is watched to show that it stays silent.
    EXPECT_EQ(log.names, QStringList({"value", "toggled", "flash", "editable", "state"}));
}

TEST_F(TwoStateTest, QmlProperties)
{
    TS* t = hold(offOn());
    EXPECT_EQ(qmlRead(t, "string").toString(), "Off");
    EXPECT_EQ(qmlRead(t, "translatedString").toString(), "Off");
    EXPECT_EQ(qmlRead(t, "numEntries").toInt(), 2);
    EXPECT_EQ(qmlRead(t, "entries").toStringList(), QStringList({"Off", "On"}));
    EXPECT_EQ(qmlRead(t, "translatedEntries").toStringList(), QStringList({"Off", "On"}));
    EXPECT_EQ(qmlRead(t, "learnedExpression").toString(), "Unassigned");

    EXPECT_TRUE(qmlWrite(t, "state", true));
    EXPECT_EQ(qmlRead(t, "index").toInt(), 1);
    EXPECT_TRUE(qmlWrite(t, "index", 0));
    EXPECT_FALSE(t->state());
    // 0.5 switches on, since the property follows the same nonzero rule as setValue().
    EXPECT_TRUE(qmlWrite(t, "value", 0.5f));
    EXPECT_TRUE(t->state());
    EXPECT_TRUE(qmlWrite(t, "flashing", true));
    EXPECT_TRUE(t->flashing());
    for (const char* readOnly : {"string", "editable", "numEntries", "entries", "learnedExpression"})
        EXPECT_FALSE(qmlWrite(t, readOnly, 1)) << readOnly;

    // The shorter slot forms exist for QML.
    EXPECT_TRUE(QMetaObject::invokeMethod(t, "decValue", Q_ARG(float, 1), Q_ARG(float, 0)));
    EXPECT_FALSE(t->state());
    EXPECT_TRUE(QMetaObject::invokeMethod(t, "incValue", Q_ARG(float, 1), Q_ARG(float, 1), Q_ARG(float, 0)));
    EXPECT_TRUE(t->state());
    EXPECT_EQ(t->lastChangeType(), 1);
}

TEST(TwoStateMisuse, DefaultConstructionIsFatal)
{
    // Has to be in place before the construction below, which would otherwise end the test
    // process.
    FatalErrorsRefused refused;
    LogCapture log;
    zem::refptr<TS> orphan(new TS);
    EXPECT_TRUE(log.contains("WARNING: A SURPRISINGLY FATAL ERROR OCCURRED"));
}

// ---------------------------------------------------------------------------
// Mended: texts longer than their 32-byte field are cut at a character boundary

struct TextCut
{
    // Used as the test name suffix, so it must be unique and contain only characters that
    // GoogleTest accepts.
    const char* name;
    QByteArray text;
    // The expected field content without its zero padding, at most 31 bytes.
    QByteArray stored;
    bool logged;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the one from TwoStateTest.
class TwoStateTextCut : public TwoStateTest, public ::testing::WithParamInterface<TextCut>
{};

TEST_P(TwoStateTextCut, TextsNeverOverrunTheirField)
{
    const TextCut& c = GetParam();
    LogCapture log;
    const State s = TS::createInitialState(true, true, c.text.constData(), c.text.constData());
    // The same text goes into both fields, so a cut is logged twice.
    EXPECT_EQ(log.count("cut to"), c.logged ? 2 : 0);
    EXPECT_EQ(bytesOf(s).mid(15, 32), c.stored + QByteArray(32 - c.stored.size(), '\0'));
    EXPECT_EQ(bytesOf(s).mid(47, 32), c.stored + QByteArray(32 - c.stored.size(), '\0'));
    // The learned field directly follows the on text, so an overrun would damage these 11 bytes,
    // terminator included.
    EXPECT_EQ(bytesOf(s).mid(79, 11), QByteArray("Unassigned", 11));
    TS* t = hold(s);
    EXPECT_EQ(t->string(), QString::fromUtf8(c.stored));
}

// A field holds 31 bytes and a terminator. Nine four-byte characters make 36 bytes, and seven of
// them, 28 bytes, are the most that fit whole.
INSTANTIATE_TEST_SUITE_P(Texts, TwoStateTextCut,
                         ::testing::Values(TextCut {"ThirtyOneBytes", QByteArray(31, 'a'), QByteArray(31, 'a'), false},
                                           TextCut {"ThirtyTwoBytes", QByteArray(32, 'b'), QByteArray(31, 'b'), true},
                                           TextCut {"LongAscii", QByteArray(80, 'c'), QByteArray(31, 'c'), true},
                                           // "é" is two bytes; the cut would split it at byte 31.
                                           TextCut {"TwoByteCharacterSplit", QByteArray(30, 'd') + "\xc3\xa9",
                                                    QByteArray(30, 'd'), true},
                                           TextCut {"TwoByteCharacterFits", QByteArray(29, 'e') + "\xc3\xa9x",
                                                    QByteArray(29, 'e') + "\xc3\xa9", true},
                                           // "€" is three bytes, starting at byte 29.
                                           TextCut {"ThreeByteCharacterSplit", QByteArray(29, 'f') + "\xe2\x82\xac",
                                                    QByteArray(29, 'f'), true},
                                           TextCut {"FourByteCharacters", QByteArray("\xf0\x9f\x8e\xb5").repeated(9),
                                                    QByteArray("\xf0\x9f\x8e\xb5").repeated(7), true}),
                         [](const ::testing::TestParamInfo<TextCut>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Mended: values and messages shorter than their layout are not read past their end

TEST_F(TwoStateTest, ShortValueReadsAsUnset)
{
    const State full = offOn(true);
    // Forty bytes do include the state byte at 12, which is on. It must still read as off, because
    // the size is checked against the whole layout and not field by field.
    TS* t = hold(State(1, 40, full.data()));
    ASSERT_NE(t, nullptr);
    LogCapture log;
    EXPECT_FALSE(t->state());
    EXPECT_TRUE(t->string().isEmpty());
    EXPECT_TRUE(t->learnedExpression().isEmpty());
    EXPECT_TRUE(t->getQStringList().isEmpty());
    EXPECT_FALSE(TS::getStateFromState(value()));
    // One line for each of the five reads above. The capture starts after hold(), so nothing
    // logged while the value was set up is counted.
    EXPECT_EQ(log.count("shorter than its layout"), 5);

    t->toggle(false); // the fold refuses it
    EXPECT_EQ(value().size(), 40);
    // Leaves only what storeState() and restoreState() send for the check below.
    map->sent.clear();
    t->storeState(); // refused before anything is sent
    t->restoreState();
    EXPECT_TRUE(map->valueMessages().empty());

    State cleaned = value();
    // Cleaning must leave a short value byte for byte as it was.
    TS::cleanSerializedState(&cleaned);
    EXPECT_EQ(bytesOf(cleaned), QByteArray(full.data(), 40));
}

TEST_F(TwoStateTest, ShortChangeMessagesAreRefused)
{
    TS* t = hold(offOn());
    const State current = value();
    // Each message is one byte short of what its code needs: 6 for a toggle, 1 for the flags, 64
    // for the learned expression.
    const std::vector<State> shortMessages = {State(1013, 5), State(1014, 0), State(1015, 0), State(1017, 0),
                                              State(1018, 63)};
    LogCapture log;
    for (const State& change : shortMessages) {
        SCOPED_TRACE(change.type());
        // The same data pointer shows that the current value came back untouched, not as an equal
        // copy.
        EXPECT_EQ(t->modifyState(current, change).data(), current.data());
    }
    EXPECT_EQ(log.count("Change message shorter than its layout, refused"), int(shortMessages.size()));
}

} // namespace TwoStateTranslatorTest_cpp
