// The delta-action translator: movements replace each other, flag changes
// carry change types above 4, and the controller face.
#include "foundation/translators/DeltaActionTranslator.h"
#include "tests/common/LogCapture.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <limits>

namespace DeltaActionTranslatorTest_cpp {

using namespace translatortest;

class DeltaTest : public TranslatorFixture
{
protected:
    // Wraps the given state in a translator through the fixture's make. Pass property when the
    // test must also read the stored state or replace it.
    DeltaActionTranslator* delta(const State& state, Property** property = nullptr)
    {
        return make<DeltaActionTranslator>(state, property);
    }
};

/** A type-6 payload from its fields. */
QByteArray deltaPayload(std::int32_t changeType, std::uint32_t source, const char flags[4], float value)
{
    // The four flag bytes are copied by explicit length because they contain zeros, which would
    // end the string early. The payload is 16 bytes in all: change type, source, flags, value.
    return le(changeType) + le(source) + QByteArray(flags, 4) + le(value);
}

TEST(DeltaLayout, InitialState)
{
    const State state = DeltaActionTranslator::createInitialState();
    EXPECT_EQ(state.type(), 6);
    EXPECT_EQ(bytesOf(state), deltaPayload(0, 0, "\0\1\1\0", 0.0f));
}

// Pins the message layouts byte for byte. The payload order differs from the argument order:
// makeChangeValue(0.5f, 7, 4) writes the change type 4 first, then the source 7, then the value
// 0.5.
TEST(DeltaLayout, ChangeMessages)
{
    struct Case
    {
        State message;
        int type;
        QByteArray bytes;
    };
    const Case cases[] = {
        {DAUtils::makeChangeValue(0.5f, 7, 4), 1019, le<std::int32_t>(4) + le<std::uint32_t>(7) + le(0.5f)},
        {DAUtils::makeIncValue(0.1f, 1.0f), 1020, le(0.1f) + le(1.0f)},
        {DAUtils::makeDecValue(-0.1f, 0.0f), 1021, le(-0.1f) + le(0.0f)},
        {DAUtils::makeFlashing(true), 1022, QByteArray("\1", 1)},
        {DAUtils::makeEditable(false), 1023, QByteArray("\0", 1)},
        {DAUtils::makeShowSoft(true), 1024, QByteArray("\1", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.message.type(), c.type);
        EXPECT_EQ(bytesOf(c.message), c.bytes);
    }
}

// Cleaning zeroes the change type and source but keeps the value and the first two flag bytes. The
// third flag byte is set to 1 and the fourth to 0, so 1,0,0,1 becomes 1,0,1,0.
TEST(DeltaLayout, CleaningKeepsValueAndFlags)
{
    State state = stateOf(6, deltaPayload(4, 9, "\1\0\0\1", 0.25f));
    DeltaActionTranslator::cleanSerializedState(&state);
    EXPECT_EQ(bytesOf(state), deltaPayload(0, 0, "\1\0\1\0", 0.25f));
}

TEST_F(DeltaTest, OperationsAndTheirResults)
{
    using Operation = void (*)(DeltaActionTranslator*);
    struct Case
    {
        const char* name;
        Operation operation;
        QByteArray result;
    };
    // Each starts from a value that is neither initial nor zero.
    const QByteArray start = deltaPayload(1, 5, "\0\1\0\1", 0.7f);
    // Movements overwrite the value and clear the source: an increment of 0.1 from 0.7 stores 0.1,
    // not 0.8. The sign picks the change type, 1 for above zero and 2 for everything else, NaN
    // included. Flag changes touch one byte and leave source 5 and value 0.7 alone: flashing is
    // the first byte, editable the second, show soft the fourth.
    const Case cases[] = {
        {"inc replaces, not adds", [](DeltaActionTranslator* t) { t->incValue(0.1f, 1.0f, 0.0f, true); },
         deltaPayload(1, 0, "\0\1\0\1", 0.1f)},
        {"dec negates", [](DeltaActionTranslator* t) { t->decValue(0.1f, 0.0f, 1.0f, true); },
         deltaPayload(2, 0, "\0\1\0\1", -0.1f)},
        {"zero counts as down", [](DeltaActionTranslator* t) { t->incValue(0.0f, 1.0f, 0.0f, false); },
         deltaPayload(2, 0, "\0\1\0\1", 0.0f)},
        {"NaN counts as down",
         [](DeltaActionTranslator* t) { t->incValue(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f, false); },
         deltaPayload(2, 0, "\0\1\0\1", std::numeric_limits<float>::quiet_NaN())},
        {"set value as sent", [](DeltaActionTranslator* t) { t->setValue(0.3f, 7, 4); },
         deltaPayload(4, 7, "\0\1\0\1", 0.3f)},
        {"set value with -1", [](DeltaActionTranslator* t) { t->setValue(-2.0f, 3, unsigned(-1)); },
         deltaPayload(-1, 3, "\0\1\0\1", -2.0f)},
        {"default", [](DeltaActionTranslator* t) { t->setValueToDefault(); }, deltaPayload(3, 0, "\0\1\0\1", 0.0f)},
        {"flashing", [](DeltaActionTranslator* t) { t->setFlashing(true); }, deltaPayload(8, 5, "\1\1\0\1", 0.7f)},
        {"editable", [](DeltaActionTranslator* t) { t->setEditable(false); }, deltaPayload(5, 5, "\0\0\0\1", 0.7f)},
        {"show soft", [](DeltaActionTranslator* t) { t->setShowSoft(false); }, deltaPayload(6, 5, "\0\1\0\0", 0.7f)},
        {"restore", [](DeltaActionTranslator* t) { t->restoreState(); }, deltaPayload(0, 0, "\0\1\0\1", 0.0f)},
        {"reset non-value fields", [](DeltaActionTranslator* t) { t->resetNonValueRelated(); },
         deltaPayload(6, 0, "\0\1\1\0", 0.7f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Property* property = nullptr;
        // A new translator per case keeps one operation's result from becoming the next one's
        // start.
        DeltaActionTranslator* t = delta(stateOf(6, start), &property);
        c.operation(t);
        // Comparing bytes rather than floats lets the NaN case pass, since NaN never equals
        // itself.
        EXPECT_EQ(bytesOf(property->state()), c.result);
    }
}

// A movement is an event, not just a stored value. Two increments of 0.1 leave identical state,
// yet observers and signals must report both, or the second movement would be lost.
TEST_F(DeltaTest, EqualMovementsNotifyTwice)
{
    Property* property = nullptr;
    DeltaActionTranslator* t = delta(DeltaActionTranslator::createInitialState(), &property);
    CountingObserver observer;
    property->addObserver(&observer);
    // The count is read after addObserver, so a notification caused by attaching is not mistaken
    // for a movement.
    const int initial = observer.changes;
    SignalLog emitted;
    emitted.watch(t, &DeltaActionTranslator::valueChanged, "value");
    emitted.watch(t, &DeltaActionTranslator::stringChanged, "string");
    emitted.watch(t, &DeltaActionTranslator::flashChanged, "flash");
    emitted.watch(t, &Translator::stateChanged, "state");

    t->incValue(0.1f, 1.0f, 0.0f, false);
    EXPECT_FLOAT_EQ(t->value(), 0.1f);
    t->incValue(0.1f, 1.0f, 0.0f, false);
    EXPECT_FLOAT_EQ(t->value(), 0.1f);
    EXPECT_EQ(t->lastChangeType(), 1);
    EXPECT_EQ(observer.changes, initial + 2);
    // Also fixes the order within one change: the value, string and flash signals come before the
    // general state signal.
    EXPECT_EQ(emitted.names, (QStringList {"value", "string", "flash", "state", "value", "string", "flash", "state"}));
    // The observer is a local, so it is detached before it goes out of scope.
    property->removeObserver(&observer);
}

TEST_F(DeltaTest, ResetSoftTakeOverFromAnySender)
{
    DeltaActionTranslator* t = delta(DeltaActionTranslator::createInitialState());
    const State current = stateOf(6, deltaPayload(1, 9, "\1\0\0\1", 0.5f));
    // Message 1026 needs no payload. It gives change type 6 and source 0, sets the third flag byte
    // and clears the fourth, while flashing and the value 0.5 stay.
    const State reset = t->modifyState(current, State(1026, 0));
    EXPECT_EQ(bytesOf(reset), deltaPayload(6, 0, "\1\0\1\0", 0.5f));
    for (int code : {1018, 1028, 1001, 1102}) {
        const State same = t->modifyState(current, State(code, 12));
        // For codes it does not handle, modifyState must hand back the current state's own data,
        // not an equal copy, so the data pointers are compared.
        EXPECT_EQ(same.data(), current.data()) << code;
    }
}

TEST_F(DeltaTest, ReadsAndFaces)
{
    DeltaActionTranslator* t = delta(stateOf(6, deltaPayload(2, 0, "\1\0\1\0", 1e-07f)));
    EXPECT_EQ(t->string(), "1e-07");
    EXPECT_EQ(t->getText(), "1e-07");
    EXPECT_FLOAT_EQ(t->unnormalized(), 1e-07f);
    EXPECT_EQ(t->defaultValue(), 0.0f);
    EXPECT_TRUE(t->flashing());
    EXPECT_FALSE(t->editable());
    // Neither storing the state nor resetting soft takeover may disturb the value, which is
    // checked right after.
    t->storeState();
    t->resetSoftTakeOver();
    EXPECT_FLOAT_EQ(t->value(), 1e-07f);

    // The same object must also serve callers that know only the controller interface, and a value
    // set through it shows in the translator's own reads.
    ExternalControllerTranslator* controller = dynamic_cast<ExternalControllerTranslator*>(t);
    ASSERT_NE(controller, nullptr);
    EXPECT_STREQ(controller->getType(), "ContinuousValue");
    controller->setValue(0.5f, 0, 0);
    EXPECT_EQ(t->string(), "0.5");

    // Writing string from QML succeeds but changes nothing: the text still reads 0.5. Writing
    // value does take effect, and leaves change type 0.
    EXPECT_TRUE(qmlWrite(t, "string", "0.9"));
    EXPECT_EQ(qmlRead(t, "string").toString(), "0.5");
    EXPECT_TRUE(qmlWrite(t, "value", -0.25f));
    EXPECT_FLOAT_EQ(qmlRead(t, "value").toFloat(), -0.25f);
    EXPECT_EQ(t->lastChangeType(), 0);
}

TEST_F(DeltaTest, DamagedAndWrongType)
{
    FatalErrorsRefused refused;
    Property* property = nullptr;
    // Eight bytes hold only a change type and a source, half of a full payload.
    DeltaActionTranslator* t = delta(stateOf(6, le<std::int32_t>(1) + le<std::uint32_t>(2)), &property);
    {
        LogCapture log;
        EXPECT_EQ(t->value(), 0.0f);
        // The stored change type is 1, but a short state is refused as a whole, so even a field
        // that lies inside it reads as 0.
        EXPECT_EQ(t->lastChangeType(), 0);
        EXPECT_FALSE(t->flashing());
        EXPECT_TRUE(t->string().isEmpty());
        // One line for each of the four reads above. The refused increment below adds the fifth,
        // and the state keeps its 8 bytes.
        EXPECT_EQ(log.count(ShortValue), 4);
        t->incValue(0.5f, 1.0f, 0.0f, false); // refused when it is applied
        EXPECT_EQ(property->state().size(), 8);
        EXPECT_EQ(log.count(ShortValue), 5);
        // Cleaning works in place, so it runs on a clone that can be compared with the untouched
        // original. A short state must come through unchanged.
        State cut = property->state().clone();
        DeltaActionTranslator::cleanSerializedState(&cut);
        EXPECT_EQ(bytesOf(cut), bytesOf(property->state()));
    }
    // A message too short for its code is refused as well.
    const State current = DeltaActionTranslator::createInitialState();
    // Code 1019 needs 12 bytes and gets 4; code 1022 needs 1 and gets none. Both return the
    // current state's own data.
    EXPECT_EQ(t->modifyState(current, State(1019, 4)).data(), current.data());
    EXPECT_EQ(t->modifyState(current, State(1022, 0)).data(), current.data());

    // The refptr holds its own reference, so the translator can still be read after the property
    // has changed to a state of type 7. That read gives an empty string and logs one line.
    zem::refptr<DeltaActionTranslator> orphan = delta(DeltaActionTranslator::createInitialState(), &property);
    property->replace(State(7, 1), false);
    LogCapture log;
    EXPECT_TRUE(orphan->string().isEmpty());
    EXPECT_EQ(log.count("Translator::checkState(): Wrong type"), 1);
}

} // namespace DeltaActionTranslatorTest_cpp
