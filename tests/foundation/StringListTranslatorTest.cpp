// The string-list translator: payload layout of the list, reads, index
// changes from setters, encoders and controllers, its change messages, and
// damaged payloads.
#include "tests/common/LogCapture.h"
#include "foundation/translators/StringListTranslator.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cmath>
#include <limits>

namespace StringListTranslatorTest_cpp {

using namespace translatortest;

// Adds two builders on top of the shared fixture. Tests that only look at payload bytes or static
// functions use plain TEST instead, because they need no translator or property.
class StringListTest : public TranslatorFixture
{
protected:
    // Builds a translator over the given payload. Pass `property` when the test must read raw
    // payload bytes, attach an observer or swap the value underneath the translator.
    StringListTranslator* list(const State& state, Property** property = nullptr)
    {
        return make<StringListTranslator>(state, property);
    }

    // Uses four entries, so neighbouring positions lie 1/3 apart (index / (4 - 1)). The default
    // index is 1 rather than 0, which lets a test tell "went to the default" from "went to the
    // first entry". `current` is stored unchecked, so a test can start outside the list.
    StringListTranslator* modes(int current = 0, Property** property = nullptr)
    {
        return list(StringListTranslator::createInitialState(current, 1, "Off,On,Active,Over"), property);
    }
};

/** Tags every translation with its context, to see which context was asked. */
class ContextTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        return QString::fromUtf8(context) + "|" + QString::fromUtf8(source);
    }
    bool isEmpty() const override { return false; }
};

// Reads entry i of the offset table, which starts right after the 28 byte header. The offsets
// count from the start of the payload, not from the start of the texts. Nothing checks i here, so
// the caller must have confirmed the count first.
int offsetAt(const State& state, int i)
{
    return fieldOf<std::int32_t>(state, 28 + 4 * i);
}

TEST(StringListLayout, FourEntriesByteForByte)
{
    const State state = StringListTranslator::createInitialState(2, 1, "Off,On,Active,Over");
    QByteArray expected;
    expected += le<std::int32_t>(0) + le<std::int32_t>(0); // last change type, source
    expected += QByteArray("\x00\x01\x00\x00", 4);         // flashing, editable, reserved
    expected += le<std::int32_t>(4) + le<std::int32_t>(1); // n, default index
    expected += le<std::int32_t>(2) + le<std::int32_t>(0); // current, stored index
    // The first text starts at 28 + 4 * 4 = 44. Each later offset adds the previous text and its
    // NUL: 44 + 4 = 48, 48 + 3 = 51, 51 + 7 = 58. "Over" ends at 63, and the spare byte brings the
    // total to 64.
    expected += le<std::int32_t>(44) + le<std::int32_t>(48) + le<std::int32_t>(51) + le<std::int32_t>(58);
    expected += QByteArray("Off\0On\0Active\0Over\0", 19);
    expected += '\0'; // spare byte
    EXPECT_EQ(state.type(), 4);
    EXPECT_EQ(state.size(), 64);
    EXPECT_EQ(bytesOf(state), expected);
}

// A comma ends an entry, so a trailing comma adds none, while a leading or doubled comma gives an
// empty one. Spaces are kept, and an empty text gives no entries rather than one empty entry.
TEST(StringListLayout, SplittingAtCommas)
{
    struct Case
    {
        const char* text;
        QStringList entries;
    };
    const Case cases[] = {
        {"", {}},
        {"Elapsed,Remaining", {"Elapsed", "Remaining"}},
        {"Jump,Set,", {"Jump", "Set"}},
        {",Jump", {"", "Jump"}},
        {"State A,,State C", {"State A", "", "State C"}},
        {" x , y", {" x ", " y"}},
        {"\xc3\xa4rger", {QString::fromUtf8("\xc3\xa4rger")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const State state = StringListTranslator::createInitialState(0, 0, std::string(c.text));
        const int n = c.entries.size();
        // A wrong count ends the test here, since the loop below would otherwise read offsets that
        // are not in the table.
        ASSERT_EQ(fieldOf<std::int32_t>(state, 12), n);
        int textBytes = 0;
        for (int i = 0; i < n; ++i) {
            // Sizes count UTF-8 bytes, not characters. The entry with the umlaut has 5 characters
            // but 6 bytes, 7 with its NUL, so that payload is 29 + 4 + 7 = 40 bytes long.
            const QByteArray entry = c.entries.at(i).toUtf8();
            EXPECT_EQ(offsetAt(state, i), 28 + 4 * n + textBytes);
            // Building the QByteArray from a bare pointer reads up to the first NUL, so this
            // checks both where the text starts and that it is terminated.
            EXPECT_EQ(QByteArray(state.data() + offsetAt(state, i)), entry);
            textBytes += entry.size() + 1;
        }
        EXPECT_EQ(state.size(), 29 + 4 * n + textBytes);
    }
}

TEST(StringListLayout, QStringListEntriesAreJoinedWithCommas)
{
    // The join does not escape commas, so the entry "a,b" comes back as two and the list has three
    // entries instead of two. Indexes computed from the original QStringList would then be off.
    const State state = StringListTranslator::createInitialState(0, 0, QStringList {"a,b", "c"});
    EXPECT_EQ(bytesOf(state), bytesOf(StringListTranslator::createInitialState(0, 0, "a,b,c")));
    // The factory's list for a bare type 4 is the empty one.
    const State empty = StringListTranslator::createInitialState(0, 0, QStringList());
    EXPECT_EQ(empty.size(), 29);
    EXPECT_EQ(fieldOf<std::int32_t>(empty, 12), 0);
}

TEST(StringListLayout, IndexesAreStoredUnchecked)
{
    // The current index is the first argument but lies at offset 20, after the default index at
    // 16. Using two different bad values shows that they are not swapped. Other tests rely on this
    // lack of checking to start from indexes outside the list.
    const State state = StringListTranslator::createInitialState(7, -3, "a,b");
    EXPECT_EQ(fieldOf<std::int32_t>(state, 16), -3);
    EXPECT_EQ(fieldOf<std::int32_t>(state, 20), 7);
}

TEST(StringListLayout, ChangeMessages)
{
    // The message holds index, source and change type in that order. The list header has the last
    // two the other way round, with the change type at offset 0 and the source at 4, so the
    // message cannot be copied over the header as one block.
    const State set = StringListTranslatorUtils::makeSetCurrentIdx(2, 7, -1);
    EXPECT_EQ(set.type(), 1035);
    EXPECT_EQ(bytesOf(set), le<std::int32_t>(2) + le<std::int32_t>(7) + le<std::int32_t>(-1));
    const State store = StringListTranslatorUtils::makeSetStoredCurrentIdx(3);
    EXPECT_EQ(store.type(), 1036);
    EXPECT_EQ(bytesOf(store), le<std::int32_t>(3));
    const State editable = StringListTranslatorUtils::makeSetEditable(true);
    EXPECT_EQ(editable.type(), 1037);
    EXPECT_EQ(bytesOf(editable), QByteArray("\x01", 1));
}

TEST(StringListLayout, CleaningClearsOnlyChangeTypeAndSource)
{
    State state = StringListTranslator::createInitialState(1, 0, "a,b").clone();
    // Fills the two fields to be cleared and also the four flag bytes after them, so that clearing
    // too much would show up as a difference in bytes 8 to 11.
    std::memset(state.writableData(), 0x55, 12);
    QByteArray expected = bytesOf(state);
    expected.replace(0, 8, QByteArray(8, '\0'));
    StringListTranslator::cleanSerializedState(&state);
    EXPECT_EQ(bytesOf(state), expected);
}

// An empty value is a normal state and passes without a log line. A payload shorter than the 28
// byte header is reported once and left alone, even though the 8 bytes to be cleared would fit in
// its 20.
TEST(StringListLayout, CleaningLeavesEmptyAndCutValues)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int lines;
    };
    const Case cases[] = {
        {"empty list", QByteArray(), 0},
        {"header cut short", QByteArray(20, '\x55'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state = stateOf(4, c.bytes);
        LogCapture log;
        StringListTranslator::cleanSerializedState(&state);
        EXPECT_EQ(bytesOf(state), c.bytes);
        EXPECT_EQ(log.messages().size(), c.lines);
    }
}

// A position maps to position * (n - 1), rounded to nearest: 0.5 * 3 = 1.5 gives 2. The static
// conversion does not clamp, so 2.0 gives 6 and the caller has to limit the result. Name lookup is
// case sensitive and gives -1 when nothing matches.
TEST(StringListStatics, PositionsAndNames)
{
    const State state = StringListTranslator::createInitialState(2, 0, "Jump,Set,Loop,Cue");
    EXPECT_EQ(StringListTranslator::value2int(0.5f, state), 2);
    EXPECT_EQ(StringListTranslator::value2int(1.0f, state), 3);
    EXPECT_EQ(StringListTranslator::value2int(2.0f, state), 6); // not limited
    EXPECT_FLOAT_EQ(StringListTranslator::value2float(1, state), 1.0f / 3.0f);
    EXPECT_EQ(StringListTranslator::string2int("Loop", state), 2);
    EXPECT_EQ(StringListTranslator::string2int("loop", state), -1);
    EXPECT_EQ(StringListTranslator::currentIndexFromState(state), 2);

    const State one = StringListTranslator::createInitialState(0, 0, "Only");
    EXPECT_EQ(StringListTranslator::value2int(0.9f, one), 0);
    // With one entry n - 1 is 0, so the plain formula would divide 0 by 0. The result must be a
    // real 0, not NaN.
    EXPECT_EQ(StringListTranslator::value2float(0, one), 0.0f);
}

// An index outside the list is reported as stored, not clamped: index 4 reads as 4 / 3 with an
// empty text. The on state means "index is not 0", so -1 counts as on too.
TEST_F(StringListTest, ReadsOfFourModes)
{
    struct Case
    {
        int index;
        const char* text;
        float value;
        bool on;
    };
    const Case cases[] = {
        {0, "Off", 0.0f, false},      {1, "On", 1.0f / 3.0f, true}, {2, "Active", 2.0f / 3.0f, true},
        {3, "Over", 1.0f, true},      {4, "", 4.0f / 3.0f, true}, // an index outside the list has no text
        {-1, "", -1.0f / 3.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        StringListTranslator* t = modes(c.index);
        EXPECT_EQ(t->currentIdx(), c.index);
        EXPECT_EQ(t->string(), c.text);
        EXPECT_EQ(t->getText(), c.text);
        EXPECT_FLOAT_EQ(t->value(), c.value);
        EXPECT_EQ(t->state(), c.on);
        EXPECT_FLOAT_EQ(t->unnormalized(), float(c.index));
        EXPECT_EQ(t->numStrings(), 4);
        EXPECT_EQ(t->defaultIndex(), 1);
        EXPECT_FLOAT_EQ(t->defaultValue(), 1.0f / 3.0f);
        EXPECT_EQ(t->getStringList(), "Off,On,Active,Over");
        EXPECT_EQ(t->getQStringList(), (QStringList {"Off", "On", "Active", "Over"}));
        EXPECT_EQ(t->indexOf("Active"), 2);
        EXPECT_EQ(t->indexOf("active"), -1);
        EXPECT_TRUE(t->editable());
        EXPECT_FALSE(t->flashing());
        EXPECT_EQ(t->lastChangeType(), 0);
    }
}

// A valid list with no entries still has its header, so currentIdx() returns the stored 0. A
// payload of zero bytes gives -1 instead, as EmptyValueGivesDefaultsQuietly shows.
TEST_F(StringListTest, NoEntries)
{
    StringListTranslator* t = list(StringListTranslator::createInitialState(0, 0, ""));
    EXPECT_EQ(t->numStrings(), 0);
    EXPECT_EQ(t->currentIdx(), 0);
    EXPECT_TRUE(t->string().isEmpty());
    EXPECT_EQ(t->value(), 0.0f);
    EXPECT_TRUE(t->getStringList().isEmpty());
    EXPECT_TRUE(t->getQStringList().isEmpty());
}

// Unlike the static value2int(), the setter limits its result to the list: 1.7 * 3 would round to
// 5 but selects 3, and a negative position selects 0. NaN must be caught before the conversion to
// int, which C++ leaves undefined for it; here it selects 0. Source and change type are stored
// along with the index.
TEST_F(StringListTest, SetValueSelectsTheNearestEntry)
{
    struct Case
    {
        const char* list;
        float value;
        unsigned source;
        unsigned changeType;
        int index;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"Off,On,Active,Over", 0.5f, 0, 0, 2},
        {"Off,On,Active,Over", 0.49f, 0, 0, 1},
        {"Off,On,Active,Over", 1.7f, 0, 0, 3},
        {"Off,On,Active,Over", -0.3f, 1, 4, 0},
        {"Off,On,Active,Over", nan, 0, 0, 0},
        {"Off,On,Active,Over", 0.9f, 7, 1, 3},
        {"Only", 0.9f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.list << " " << c.value);
        Property* property = nullptr;
        StringListTranslator* t = list(StringListTranslator::createInitialState(1, 0, c.list), &property);
        t->setValue(c.value, c.source, c.changeType);
        EXPECT_EQ(t->currentIdx(), c.index);
        EXPECT_EQ(t->lastChangeType(), int(c.changeType));
        EXPECT_EQ(fieldOf<std::int32_t>(property->state(), 4), int(c.source));
    }
    StringListTranslator* one = list(StringListTranslator::createInitialState(0, 0, "Only"));
    EXPECT_EQ(one->value(), 0.0f);
}

// An index outside the list is dropped rather than clamped, and observers are not notified. This
// is stricter than setValue(), which moves to the nearest end.
TEST_F(StringListTest, SetCurrentIdxWithinTheListOnly)
{
    Property* property = nullptr;
    StringListTranslator* t = modes(1, &property);
    CountingObserver observer;
    property->addObserver(&observer);
    // Taken after attaching, so that whatever attaching itself may count does not disturb the
    // comparisons below.
    const int initial = observer.changes;

    t->setCurrentIdx(4);
    t->setCurrentIdx(-1);
    EXPECT_EQ(observer.changes, initial);
    EXPECT_EQ(t->currentIdx(), 1);

    t->setCurrentIdx(2);
    EXPECT_EQ(observer.changes, initial + 1);
    EXPECT_EQ(t->currentIdx(), 2);
    EXPECT_EQ(t->lastChangeType(), -1);
    EXPECT_EQ(t->string(), "Active");
    // The observer is a local object, so it is detached before it goes out of scope and the
    // property keeps no pointer to it.
    property->removeObserver(&observer);
}

TEST_F(StringListTest, EncoderSteps)
{
    enum Direction
    {
        Up,
        Down
    };
    struct Case
    {
        int current;
        Direction direction;
        float limit;
        float wrapTo;
        bool roundRobin;
        int index;
    };
    // A start beyond the bound is brought back to it: going up from 2 with upper bound 1 gives 1,
    // and going down from 1 with lower bound 2 gives 2. For the ends of the int range the bound
    // has to be compared before stepping, because adding 1 to the largest int is undefined.
    const Case cases[] = {
        {3, Up, 1.0f, 0.0f, true, 0},  // wraps to the low end
        {3, Up, 1.0f, 0.0f, false, 3}, // stays at the top
        {1, Up, 1.0f, 0.0f, false, 2},
        {2, Up, 0.5f, 0.0f, false, 1},  // limit 0.5 reaches index 1 only
        {2, Up, 0.5f, 0.4f, true, 1},   // wrap target (0.4 * 3 + 0.1) = 1
        {0, Down, 0.0f, 1.0f, true, 3}, // wraps to the high end
        {0, Down, 0.0f, 1.0f, false, 0},
        {3, Down, 0.0f, 1.0f, false, 2},
        {1, Down, 0.7f, 1.0f, false, 2}, // lower bound (0.7 * 3 + 0.1) = 2
        // Stored indexes are unchecked: a step from the ends of the int range
        // lands on the bound instead of wrapping around.
        {std::numeric_limits<int>::max(), Up, 1.0f, 0.0f, false, 3},
        {std::numeric_limits<int>::max(), Up, 1.0f, 0.0f, true, 0},
        {std::numeric_limits<int>::min(), Down, 0.0f, 1.0f, false, 0},
        {std::numeric_limits<int>::min(), Down, 0.0f, 1.0f, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << (c.direction == Up ? " up" : " down"));
        StringListTranslator* t = modes(c.current);
        if (c.direction == Up)
            t->incValue(0.0f, c.limit, c.wrapTo, c.roundRobin);
        else
            t->decValue(0.0f, c.limit, c.wrapTo, c.roundRobin);
        EXPECT_EQ(t->currentIdx(), c.index);
        EXPECT_EQ(t->lastChangeType(), c.direction == Up ? 1 : 2);
    }

    // With fewer than two entries every step selects the first.
    for (const char* text : {"Only", ""}) {
        SCOPED_TRACE(text);
        // Starts at 5, outside both lists, so reaching 0 proves that the step wrote an index and
        // did not merely leave one in place.
        StringListTranslator* t = list(StringListTranslator::createInitialState(5, 0, text));
        t->incValue(0.0f, 1.0f, 0.0f, true);
        EXPECT_EQ(t->currentIdx(), 0);
        t->decValue(0.0f, 0.0f, 1.0f, true);
        EXPECT_EQ(t->currentIdx(), 0);
        EXPECT_EQ(t->lastChangeType(), 2);
    }
}

// Storing copies the current index into its own field at offset 24, so later index changes do not
// touch it and restoring can bring 2 back after the move to 1. Restoring records change type -1,
// like a plain setCurrentIdx(), while going to the default records 3.
TEST_F(StringListTest, DefaultStoreRestoreToggle)
{
    Property* property = nullptr;
    StringListTranslator* t = modes(3, &property);
    t->setValueToDefault();
    EXPECT_EQ(t->currentIdx(), 1);
    EXPECT_EQ(t->lastChangeType(), 3);

    t->setCurrentIdx(2);
    t->storeState();
    EXPECT_EQ(fieldOf<std::int32_t>(property->state(), 24), 2);
    t->setCurrentIdx(1);
    t->restoreState();
    EXPECT_EQ(t->currentIdx(), 2);
    EXPECT_EQ(t->lastChangeType(), -1);

    // Toggling on selects the last entry, not the next or the previously used one: it moves from 2
    // to 3 although index 2 already counts as on. Toggling off selects entry 0.
    t->toggle(true);
    EXPECT_EQ(t->currentIdx(), 3);
    t->toggle(false);
    EXPECT_EQ(t->currentIdx(), 0);
    EXPECT_FALSE(t->state());
}

TEST_F(StringListTest, EditableAndListReplacement)
{
    Property* property = nullptr;
    StringListTranslator* t = list(StringListTranslator::createInitialState(5, 5, "a,b,c,d,e,f"), &property);
    t->setEditable(false);
    EXPECT_FALSE(t->editable());
    // A list keeps no flashing from these calls: flashing() stays false after setFlashing(true).
    t->setFlashing(true);
    t->setShowSoft(true);
    t->resetSoftTakeOver();
    EXPECT_FALSE(t->flashing());

    // Replacing the list writes a whole new payload, so the old current, default and editable
    // values are lost. Keeping index 5 would point outside the two new entries. Code that wants to
    // preserve any of these has to set them again afterwards.
    t->setQStringList({"Jump", "Set"});
    EXPECT_EQ(bytesOf(property->state()), bytesOf(StringListTranslator::createInitialState(0, 0, "Jump,Set")));
    EXPECT_EQ(t->currentIdx(), 0);
    EXPECT_EQ(t->defaultIndex(), 0);
    EXPECT_TRUE(t->editable());
    EXPECT_EQ(t->indexOf("Set"), 1);
}

// modifyState() works on the state passed in, not on the translator's own property. It returns a
// new buffer when a change applies and hands back the same buffer when it does not, so comparing
// data() pointers tells the two apart.
TEST_F(StringListTest, FoldingChangeMessages)
{
    StringListTranslator* t = modes(0);
    const State current = StringListTranslator::createInitialState(0, 0, "a,b,c");

    // A source of -1 moves only the index.
    const State quiet = t->modifyState(current, StringListTranslatorUtils::makeSetCurrentIdx(2, -1, 4));
    EXPECT_EQ(fieldOf<std::int32_t>(quiet, 20), 2);
    EXPECT_EQ(fieldOf<std::int32_t>(quiet, 0), 0);
    EXPECT_EQ(fieldOf<std::int32_t>(quiet, 4), 0);
    EXPECT_NE(quiet.data(), current.data());

    const State loud = t->modifyState(current, StringListTranslatorUtils::makeSetCurrentIdx(1, 9, 4));
    EXPECT_EQ(fieldOf<std::int32_t>(loud, 4), 9);
    EXPECT_EQ(fieldOf<std::int32_t>(loud, 0), 4);

    const State stored = t->modifyState(current, StringListTranslatorUtils::makeSetStoredCurrentIdx(2));
    EXPECT_EQ(fieldOf<std::int32_t>(stored, 24), 2);
    const State locked = t->modifyState(current, StringListTranslatorUtils::makeSetEditable(false));
    EXPECT_EQ(locked.data()[9], 0);
    // Everything but the changed field stays.
    QByteArray expected = bytesOf(current);
    expected.replace(24, 4, le<std::int32_t>(2));
    EXPECT_EQ(bytesOf(stored), expected);

    // Codes 1034 and 1038 sit directly beside the three known ones. The 12 byte payload would be
    // long enough for any of those, so the code alone must cause the refusal.
    for (int code : {1001, 1034, 1038, 1102}) {
        const State same = t->modifyState(current, State(code, 12));
        EXPECT_EQ(same.data(), current.data()) << code;
    }
}

// The current text and the entry list are looked up under different contexts, so a translation has
// to be present in both for the two to agree. Without a translator the source text comes back
// unchanged.
TEST_F(StringListTest, TranslationContexts)
{
    ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    StringListTranslator* t = modes(2);
    EXPECT_EQ(t->getTranslatedString(), "StateTranslator|Active");
    EXPECT_EQ(t->getTranslatedQStringList(),
              (QStringList {"PropertyValue|Off", "PropertyValue|On", "PropertyValue|Active", "PropertyValue|Over"}));
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(t->getTranslatedString(), "Active");
}

// Changing one flag emits the full set of signals in this order, with the general state signal
// last. A receiver therefore cannot conclude from a signal that its value really changed, and has
// to compare.
TEST_F(StringListTest, SignalsOnEveryChange)
{
    StringListTranslator* t = modes(0);
    SignalLog log;
    log.watch(t, &StringListTranslator::valueChanged, "value");
    log.watch(t, &StringListTranslator::toggled, "toggled");
    log.watch(t, &StringListTranslator::stringChanged, "string");
    log.watch(t, &StringListTranslator::flashChanged, "flash");
    log.watch(t, &StringListTranslator::editableChanged, "editable");
    log.watch(t, &Translator::stateChanged, "state");
    t->setEditable(false);
    EXPECT_EQ(log.names, (QStringList {"value", "toggled", "string", "flash", "editable", "state"}));
}

// The same object is driven through the controller interface and through its QML properties, and
// both end in the same index: position 2/3 gives 2, and state false gives 0. The entry count can
// be read but not written, as it follows from the entries.
TEST_F(StringListTest, ControllerAndQmlFaces)
{
    StringListTranslator* t = modes(0);
    ExternalControllerTranslator* controller = dynamic_cast<ExternalControllerTranslator*>(t);
    ASSERT_NE(controller, nullptr);
    EXPECT_STREQ(controller->getType(), "DiscreteValue");
    controller->setValue(1.0f, 0, 4);
    EXPECT_EQ(controller->getText(), "Over");
    EXPECT_TRUE(controller->learnedExpression().isEmpty());

    EXPECT_TRUE(qmlWrite(t, "index", 1));
    EXPECT_EQ(qmlRead(t, "string").toString(), "On");
    EXPECT_TRUE(qmlWrite(t, "value", 2.0f / 3.0f));
    EXPECT_EQ(qmlRead(t, "index").toInt(), 2);
    EXPECT_TRUE(qmlWrite(t, "state", false));
    EXPECT_EQ(qmlRead(t, "index").toInt(), 0);
    EXPECT_TRUE(qmlWrite(t, "entries", QStringList {"x", "y"}));
    EXPECT_EQ(qmlRead(t, "numEntries").toInt(), 2);
    EXPECT_FALSE(qmlWrite(t, "numEntries", 5));
}

// A value of type 4 with no bytes means "not set yet", so reads give defaults and writes are
// dropped, both without logging. The on state is false here although the index reads as -1, which
// a valid list would report as on.
TEST_F(StringListTest, EmptyValueGivesDefaultsQuietly)
{
    Property* property = nullptr;
    LogCapture log;
    StringListTranslator* t = list(StringListTranslator::createInitialState(0, 0, "a,b"), &property);
    property->set(State(4, 0), true);
    CountingObserver observer;
    property->addObserver(&observer);
    const int initial = observer.changes;

    EXPECT_EQ(t->numStrings(), 0);
    EXPECT_EQ(t->currentIdx(), -1);
    EXPECT_EQ(t->defaultIndex(), -1);
    EXPECT_EQ(t->value(), 0.0f);
    EXPECT_TRUE(t->editable());
    EXPECT_EQ(t->lastChangeType(), 0);
    EXPECT_FALSE(t->state());
    // Without a list, indexOf() gives 0 for a text that cannot be found, where a valid list gives
    // -1. A result of 0 is therefore no proof of a match; check numStrings() as well.
    EXPECT_EQ(t->indexOf("a"), 0);
    EXPECT_TRUE(t->string().isEmpty());
    t->setCurrentIdx(0);
    t->setValue(1.0f, 0, 0);
    t->incValue(0, 1, 0, true);
    t->storeState();
    EXPECT_EQ(observer.changes, initial);
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join("\n").toStdString();
    property->removeObserver(&observer);
}

TEST_F(StringListTest, DamagedPayloadsReadAsUnset)
{
    const State sound = StringListTranslator::createInitialState(1, 0, "Off,On,Active,Over");
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // Changes one 32 bit field of a valid payload and keeps its 64 bytes, so each case has a
    // single cause of damage.
    auto patched = [&sound](int offset, std::int32_t value) {
        QByteArray bytes = bytesOf(sound);
        bytes.replace(offset, 4, le(value));
        return bytes;
    };
    QByteArray unterminated = bytesOf(sound);
    // Both bytes are overwritten because the spare byte is also 0: with only the first one
    // changed, the last text would still end inside the payload.
    unterminated[unterminated.size() - 2] = 'x'; // the last text's NUL
    unterminated[unterminated.size() - 1] = 'x'; // the spare byte
    // The values sit close to the limits being checked. Offset 64 is the first one past the 64
    // byte payload, offset 12 lies inside it but points at the count field, and 36 bytes hold only
    // two of the four offsets. The largest count would overflow a 32 bit product with 4, so the
    // size check must not rely on one.
    const Case cases[] = {
        {"header cut short", bytesOf(sound).left(20)},
        {"count beyond the payload", patched(12, 1000)},
        {"huge count", patched(12, std::numeric_limits<std::int32_t>::max())},
        {"negative count", patched(12, -2)},
        {"offset beyond the end", patched(28 + 4 * 3, 64)},
        {"negative offset", patched(28, -100)},
        {"offset into the header", patched(28 + 4, 12)},
        {"text without NUL", unterminated},
        {"offset table cut", bytesOf(sound).left(36)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Property* property = nullptr;
        StringListTranslator* t = list(stateOf(4, c.bytes), &property);
        CountingObserver observer;
        property->addObserver(&observer);
        const int initial = observer.changes;
        // Opened after the translator is built, so the counts below cover only the calls made from
        // here on.
        LogCapture log;

        EXPECT_EQ(t->numStrings(), 0);
        EXPECT_EQ(log.count("Damaged string list"), 1);
        EXPECT_EQ(t->currentIdx(), -1);
        EXPECT_TRUE(t->string().isEmpty());
        EXPECT_TRUE(t->getQStringList().isEmpty());
        EXPECT_EQ(t->value(), 0.0f);
        EXPECT_EQ(StringListTranslator::string2int("On", property->state()), -1);
        EXPECT_EQ(StringListTranslator::value2int(1.0f, property->state()), 0);
        t->setCurrentIdx(1);
        t->setValue(1.0f, 0, 0);
        t->decValue(0, 0, 1, true);
        t->setValueToDefault();
        EXPECT_EQ(observer.changes, initial);
        // Seven reads, two of them static, and four writers each check the payload once. Adding a
        // call above, or making one method check twice, changes this number.
        EXPECT_EQ(log.count("Damaged string list"), 11); // one line per operation

        const State current = property->state();
        EXPECT_EQ(t->modifyState(current, StringListTranslatorUtils::makeSetCurrentIdx(1, 0, 0)).data(),
                  current.data());

        // A whole new list repairs the value.
        t->setQStringList({"a", "b"});
        EXPECT_EQ(t->getStringList(), "a,b");
        property->removeObserver(&observer);
    }
}

// A known code with no payload is refused before its fields are read, leaving the state as it was
// with one log line per message.
TEST_F(StringListTest, ShortChangeMessagesAreRefused)
{
    StringListTranslator* t = modes(0);
    const State current = StringListTranslator::createInitialState(0, 0, "a,b");
    LogCapture log;
    for (int code : {1035, 1036, 1037}) {
        const State same = t->modifyState(current, State(code, 0));
        EXPECT_EQ(same.data(), current.data()) << code;
    }
    EXPECT_EQ(log.count(ShortMessage), 3);
}

TEST_F(StringListTest, WrongTypeIsRefused)
{
    FatalErrorsRefused refused;
    Property* property = nullptr;
    // Holds a counted reference so that the translator stays alive for the calls below, whatever
    // the property does with it once its type changes.
    zem::refptr<StringListTranslator> t = modes(2, &property);
    property->replace(State(7, 5, "abcd"), false); // now a text: the old translator is left behind
    LogCapture log;
    EXPECT_EQ(t->currentIdx(), -1);
    EXPECT_EQ(t->numStrings(), 0);
    EXPECT_TRUE(t->string().isEmpty());
    EXPECT_GE(log.count("Translator::checkState(): Wrong type"), 3);
    const State text = property->state();
    // The type of the current state is checked as well as that of the message; otherwise an index
    // would be written into the bytes of a text.
    EXPECT_EQ(t->modifyState(text, StringListTranslatorUtils::makeSetCurrentIdx(0, 0, 0)).data(), text.data());
    t->setCurrentIdx(0);
    EXPECT_EQ(property->state().type(), 7);

    // Every other read gives the result of an empty list.
    EXPECT_EQ(t->defaultIndex(), -1);
    EXPECT_EQ(t->value(), 0.0f);
    EXPECT_EQ(t->defaultValue(), 0.0f);
    EXPECT_EQ(t->unnormalized(), 0.0f);
    EXPECT_FALSE(t->state());
    EXPECT_TRUE(t->getStringList().isEmpty());
    EXPECT_TRUE(t->getQStringList().isEmpty());
    EXPECT_EQ(t->indexOf("abcd"), 0);
    EXPECT_EQ(t->lastChangeType(), 0);
    EXPECT_TRUE(t->editable());

    // The checked writers send nothing.
    CountingObserver observer;
    property->addObserver(&observer);
    const int initial = observer.changes;
    // Drops the lines logged by the reads, so that the count of 7 below stands for exactly one
    // type check in each of the seven writers.
    log.clear();
    t->setValue(1.0f, 0, 0);
    t->incValue(0, 1, 0, true);
    t->decValue(0, 0, 1, true);
    t->setValueToDefault();
    t->storeState();
    t->restoreState();
    t->toggle(true);
    EXPECT_EQ(log.count("Translator::checkState(): Wrong type"), 7);
    EXPECT_EQ(observer.changes, initial);
    EXPECT_EQ(bytesOf(property->state()), bytesOf(text));
    property->removeObserver(&observer);
}

} // namespace StringListTranslatorTest_cpp
