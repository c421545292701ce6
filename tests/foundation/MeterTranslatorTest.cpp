// The meter translator: one level byte, clipping levels held at full scale,
// the flashing flag and its deliberately thin notification.
#include "tests/common/LogCapture.h"
#include "foundation/translators/MeterTranslator.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <limits>

namespace MeterTranslatorTest_cpp {

using namespace translatortest;

class MeterTest : public TranslatorFixture
{
protected:
    // Passing a property pointer gives the test access to the stored state behind the translator,
    // so raw bytes can be checked next to the getters.
    MeterTranslator* meter(const State& state, Property** property = nullptr)
    {
        return make<MeterTranslator>(state, property);
    }
};

TEST(MeterLayout, InitialStateAndMessages)
{
    const State state = MeterTranslator::createInitialState();
    EXPECT_EQ(state.type(), 12);
    // Bytes 9 and 10 start as 1. The tests below find the flashing flag at byte 8 and the level at
    // byte 12, both zero at first.
    QByteArray expected(16, '\0');
    expected[9] = 1;
    expected[10] = 1;
    EXPECT_EQ(bytesOf(state), expected);

    EXPECT_EQ(MeterUtils::makeChangeValue(200).type(), 1028);
    // The level travels as one raw byte, 200 being 0xc8; the explicit length keeps it from being
    // treated as text.
    EXPECT_EQ(bytesOf(MeterUtils::makeChangeValue(200)), QByteArray("\xc8", 1));
    EXPECT_EQ(MeterUtils::makeFlashing(true).type(), 1029);
    EXPECT_EQ(bytesOf(MeterUtils::makeFlashing(true)), QByteArray("\x01", 1));
}

TEST_F(MeterTest, LevelsToBytes)
{
    struct Case
    {
        float level;
        unsigned char byte;
    };
    // The level is clamped to 0..1, multiplied by 255 and rounded: 0.999 gives 254.745 and so 255.
    // Not-a-number counts as silence.
    const Case cases[] = {
        {0.0f, 0},          {1.0f, 255},
        {0.5f, 128}, // 127.5 rounds up
        {1.0f / 255.0f, 1}, {0.999f, 255},
        {1.2f, 255}, // a clipping deck holds at full scale instead of wrapping
        {37.0f, 255},       {std::numeric_limits<float>::infinity(), 255},
        {-0.3f, 0},         {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Property* property = nullptr;
        MeterTranslator* t = meter(MeterTranslator::createInitialState(), &property);
        // Starts from a non-zero byte (63.75 rounds to 64), so the rows that expect 0 prove that
        // the level was really written.
        t->setValue(0.25f, 0, 0);
        t->setValue(c.level, 3, 4);
        EXPECT_EQ(static_cast<unsigned char>(property->state().data()[12]), c.byte);
        // Reading divides the stored byte by 255, so 0.5 comes back as 128/255, about 0.502, and
        // not as the value that was set.
        EXPECT_FLOAT_EQ(t->value(), c.byte / 255.0f);
        EXPECT_FLOAT_EQ(t->unnormalized(), t->value());
        // Only the level byte moved.
        QByteArray expected = bytesOf(MeterTranslator::createInitialState());
        expected[12] = char(c.byte);
        EXPECT_EQ(bytesOf(property->state()), expected);
    }
}

TEST_F(MeterTest, FlashingAndFixedAnswers)
{
    Property* property = nullptr;
    MeterTranslator* t = meter(MeterTranslator::createInitialState(), &property);
    t->setValue(0.5f, 0, 0);
    // The flag and the level share one state, so changing the flag must leave byte 128 in place.
    t->setFlashing(true);
    EXPECT_TRUE(t->flashing());
    EXPECT_FLOAT_EQ(t->value(), 128 / 255.0f);
    t->setFlashing(false);
    EXPECT_FALSE(t->flashing());

    // None of these calls may have an effect on a meter: below it is still editable and still
    // reads 128/255.
    t->setEditable(false);
    t->setShowSoft(true);
    t->incValue(0.1f, 1.0f, 0.0f, false);
    t->decValue(0.1f, 0.0f, 1.0f, false);
    t->storeState();
    t->restoreState();
    t->resetSoftTakeOver();
    EXPECT_TRUE(t->editable());
    EXPECT_EQ(t->lastChangeType(), 0);
    EXPECT_EQ(t->defaultValue(), 0.0f);
    EXPECT_TRUE(t->getText().isEmpty());
    EXPECT_TRUE(t->string().isEmpty());
    EXPECT_STREQ(t->getType(), "Meter");
    EXPECT_FLOAT_EQ(t->value(), 128 / 255.0f);

    t->setValueToDefault();
    EXPECT_EQ(t->value(), 0.0f);
    // The same type name must also be reachable through the controller interface, which returns it
    // as a std::string.
    EXPECT_EQ(dynamic_cast<ExternalControllerTranslator*>(t)->getType(), std::string("Meter"));
}

TEST_F(MeterTest, FoldingAndNotification)
{
    Property* property = nullptr;
    MeterTranslator* t = meter(MeterTranslator::createInitialState(), &property);
    const State current = property->state();
    // modifyState() computes a new state from the given one; folding in the flag must leave the
    // level byte at 0.
    const State flashing = t->modifyState(current, MeterUtils::makeFlashing(true));
    EXPECT_EQ(flashing.data()[8], 1);
    EXPECT_EQ(flashing.data()[12], 0);
    for (int code : {1019, 1030, 1001, 1102}) {
        const State same = t->modifyState(current, State(code, 1));
        // This compares pointers, not contents: a change the meter does not handle must hand back
        // the very same data instead of a copy.
        EXPECT_EQ(same.data(), current.data()) << code;
    }

    // Only valueChanged(): a meter skips the base notification.
    SignalLog emitted;
    emitted.watch(t, &MeterTranslator::valueChanged, "value");
    emitted.watch(t, &Translator::stateChanged, "state");
    t->setValue(0.75f, 0, 0);
    EXPECT_EQ(emitted.names, QStringList {"value"});
    // 0.75 * 255 is 191.25, stored as 191. QML can read the property, but the write below must be
    // refused.
    EXPECT_FLOAT_EQ(qmlRead(t, "value").toFloat(), 191 / 255.0f);
    EXPECT_FALSE(qmlWrite(t, "value", 0.1f));
}

TEST_F(MeterTest, DamagedMeter)
{
    Property* property = nullptr;
    // Twelve bytes end at index 11, just before the level byte. The flag byte is present and set,
    // yet flashing() must still answer false because the state as a whole is too short.
    MeterTranslator* t = meter(stateOf(12, QByteArray(12, '\x01')), &property);
    LogCapture log;
    EXPECT_EQ(t->value(), 0.0f);
    EXPECT_FALSE(t->flashing());
    // Each of the two getters logs its own warning, and the refused write below adds the third.
    EXPECT_EQ(log.count(ShortValue), 2);
    t->setValue(1.0f, 0, 0); // refused when it is applied
    EXPECT_EQ(bytesOf(property->state()), QByteArray(12, '\x01'));
    EXPECT_EQ(log.count(ShortValue), 3);
    const State current = MeterTranslator::createInitialState();
    // A level change without a payload byte leaves the state as it was, again the same data
    // pointer.
    EXPECT_EQ(t->modifyState(current, State(1028, 0)).data(), current.data());
}

} // namespace MeterTranslatorTest_cpp
