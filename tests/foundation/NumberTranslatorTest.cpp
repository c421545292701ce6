// The integer translator (range limiting, add/dec counters with 32-bit
// wrap-around) and the double translator.
#include "foundation/translators/DoubleTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "tests/common/LogCapture.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <limits>
#include <thread>
#include <vector>

namespace NumberTranslatorTest_cpp {

using namespace translatortest;

constexpr int IntMin = std::numeric_limits<int>::min();
constexpr int IntMax = std::numeric_limits<int>::max();

// The optional property pointer receives the property the translator works on, so a test can
// compare stored bytes with the getters or swap the state underneath the translator.
class NumberTest : public TranslatorFixture
{
protected:
    IntegerTranslator* integer(const State& state, Property** property = nullptr)
    {
        return make<IntegerTranslator>(state, property);
    }
    // Goes through createInitialState, so a start value outside the range is already limited.
    // Tests that need exact, short or empty bytes hand a State to the other overload.
    IntegerTranslator* integer(int value, int minimum, int maximum, Property** property = nullptr)
    {
        return integer(IntegerTranslator::createInitialState(value, minimum, maximum), property);
    }
    DoubleTranslator* real(const State& state, Property** property = nullptr)
    {
        return make<DoubleTranslator>(state, property);
    }
};

// Expected bytes of an integer state: value at offset 0, minimum at 4, maximum at 8, 12 bytes in
// total. The add message has the same shape, with its amount in the value slot and zeros for the
// range.
QByteArray intPayload(std::int32_t value, std::int32_t minimum, std::int32_t maximum)
{
    return le(value) + le(minimum) + le(maximum);
}

TEST(IntegerLayout, ValueLimitedToTheRange)
{
    struct Case
    {
        int value, minimum, maximum;
        int stored;
    };
    // 5 in 0..3 is stored as 3 and -1 as 0, while the limits are written as given. That holds for
    // the inverted row too: its payload still says minimum 5, maximum 1.
    const Case cases[] = {
        {5, 0, 3, 3},           {-1, 0, 3, 0},
        {2, 0, 3, 2},           {2, 5, 1, 5}, // an inverted range gives the minimum
        {0, IntMin, IntMax, 0}, {-1, IntMin, IntMax, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.minimum << ".." << c.maximum);
        const State state = IntegerTranslator::createInitialState(c.value, c.minimum, c.maximum);
        EXPECT_EQ(state.type(), 9);
        EXPECT_EQ(bytesOf(state), intPayload(c.stored, c.minimum, c.maximum));
    }
}

TEST(IntegerLayout, AddMessage)
{
    const State message = IntUtils::makeChangeValue(-7);
    EXPECT_EQ(message.type(), 1012);
    EXPECT_EQ(bytesOf(message), intPayload(-7, 0, 0));
}

TEST_F(NumberTest, SettersKeepTheRange)
{
    enum Setter
    {
        Value,
        Minimum,
        Maximum
    };
    struct Case
    {
        const char* name;
        Setter setter;
        int argument;
        QByteArray result;
    };
    // Each row starts again from 20 in 0..20. Lowering the maximum to 10 pulls the value down with
    // it. Raising the minimum to 25 leaves the maximum at 20, so the range is inverted and the
    // value follows the minimum to 25.
    const Case cases[] = {
        {"value inside", Value, 7, intPayload(7, 0, 20)},
        {"value above", Value, 30, intPayload(20, 0, 20)},
        {"value below", Value, -4, intPayload(0, 0, 20)},
        {"maximum below the value", Maximum, 10, intPayload(10, 0, 10)},
        {"minimum above the value", Minimum, 25, intPayload(25, 25, 20)},
        {"minimum below the value", Minimum, -5, intPayload(20, -5, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Property* property = nullptr;
        IntegerTranslator* t = integer(20, 0, 20, &property);
        switch (c.setter) {
        case Value: t->setValue(c.argument); break;
        case Minimum: t->setMinimum(c.argument); break;
        case Maximum: t->setMaximum(c.argument); break;
        }
        EXPECT_EQ(bytesOf(property->state()), c.result);
        EXPECT_EQ(t->value(), fieldOf<std::int32_t>(property->state(), 0));
        EXPECT_EQ(t->minimum(), fieldOf<std::int32_t>(property->state(), 4));
        EXPECT_EQ(t->maximum(), fieldOf<std::int32_t>(property->state(), 8));
    }
}

TEST_F(NumberTest, EqualValueStillNotifies)
{
    Property* property = nullptr;
    IntegerTranslator* t = integer(3, 0, 10, &property);
    CountingObserver observer;
    property->addObserver(&observer);
    // Taken after addObserver, so a notification sent on registration would not count as a change
    // made by the setter.
    const int initial = observer.changes;
    int emitted = 0;
    QObject::connect(t, &IntegerTranslator::valueChanged, [&emitted] { ++emitted; });
    // Writing the stored 3 again still replaces the state and emits valueChanged; the parameter
    // translator, by contrast, drops equal values.
    t->setValue(3);
    EXPECT_EQ(observer.changes, initial + 1);
    EXPECT_EQ(emitted, 1);
    // The observer is a local, so it is taken off before it goes out of scope.
    property->removeObserver(&observer);
}

TEST_F(NumberTest, CountersAddWithoutLimit)
{
    struct Case
    {
        int start, minimum, maximum;
        int add, dec;
        int result;
    };
    // add and dec ignore the range and wrap at 32 bits: IntMax - 1 plus 2 passes IntMax and lands
    // on IntMin, and IntMin minus 1 lands on IntMax.
    const Case cases[] = {
        {0, 0, 0, 1, 0, 1},   // past the maximum
        {0, 0, 10, 0, 3, -3}, // below the minimum
        {IntMax - 1, IntMin, IntMax, 2, 0, IntMin},
        {IntMin, IntMin, IntMax, 0, 1, IntMax},
        {5, IntMin, IntMax, 3, 3, 5},
        {0, IntMin, IntMax, 0, IntMin, IntMin}, // -IntMin wraps to itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " +" << c.add << " -" << c.dec);
        Property* property = nullptr;
        IntegerTranslator* t = integer(stateOf(9, intPayload(c.start, c.minimum, c.maximum)), &property);
        // Zero leaves the call out, so a row tests just the operations it names, add before dec.
        if (c.add != 0)
            t->add(c.add);
        if (c.dec != 0)
            t->dec(c.dec);
        EXPECT_EQ(t->value(), c.result);
        EXPECT_EQ(t->minimum(), c.minimum);
        EXPECT_EQ(t->maximum(), c.maximum);
        EXPECT_EQ(t->string(), QString::number(c.result));
    }
}

// A job counter is raised and lowered from several threads at once (library
// jobs, spiders): no change may be lost.
TEST_F(NumberTest, CountersFromSeveralThreadsLoseNoChange)
{
    IntegerTranslator* t = integer(0, IntMin, IntMax);
    constexpr int kThreads = 4;
    constexpr int kSteps = 2000;
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run; t is one
    // pointer shared by them.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([t, i] {
            for (int step = 0; step < kSteps; ++step) {
                t->add(2);
                if (i % 2 == 0)
                    t->dec(1);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Four threads add 2 in 2000 steps, giving 16000; threads 0 and 2 also take away 1 per step,
    // 4000 together, so the counter must end at 12000.
    EXPECT_EQ(t->value(), kThreads * kSteps * 2 - kThreads / 2 * kSteps);
}

TEST_F(NumberTest, OnlyTheAddMessageIsFolded)
{
    // The translator's own state, 0 in 0..1, plays no part: modifyState folds the message into the
    // state passed in, so 4 + 2 gives 6 with the range 0..9 kept.
    IntegerTranslator* t = integer(0, 0, 1);
    const State current = IntegerTranslator::createInitialState(4, 0, 9);
    const State added = t->modifyState(current, IntUtils::makeChangeValue(2));
    EXPECT_EQ(bytesOf(added), intPayload(6, 0, 9));
    EXPECT_EQ(bytesOf(current), intPayload(4, 0, 9));
    for (int code : {1001, 1013, 1019, 1030}) {
        const State same = t->modifyState(current, State(code, 12));
        // Pointers are compared, not contents: for other codes the result must share the input's
        // buffer, so a needless copy would fail too.
        EXPECT_EQ(same.data(), current.data()) << code;
    }
}

TEST_F(NumberTest, QmlFace)
{
    IntegerTranslator* t = integer(-1, IntMin, IntMax);
    EXPECT_EQ(qmlRead(t, "value").toInt(), -1);
    EXPECT_TRUE(qmlWrite(t, "value", 12));
    EXPECT_EQ(t->value(), 12);
    EXPECT_EQ(qmlRead(t, "minimum").toInt(), IntMin);
    EXPECT_EQ(qmlRead(t, "maximum").toInt(), IntMax);
    EXPECT_FALSE(qmlWrite(t, "maximum", 3));
}

TEST_F(NumberTest, EmptyDamagedAndWrongTypeIntegers)
{
    FatalErrorsRefused refused;
    // An empty value reads as 0 quietly but has no range to keep.
    Property* property = nullptr;
    // Type 9 with zero bytes: getters answer 0 without a log line, but setValue logs one and
    // leaves the size at 0.
    IntegerTranslator* empty = integer(State(9, 0), &property);
    {
        LogCapture log;
        EXPECT_EQ(empty->value(), 0);
        EXPECT_EQ(empty->maximum(), 0);
        EXPECT_TRUE(log.messages().isEmpty());
        empty->setValue(4);
        EXPECT_EQ(property->state().size(), 0);
        EXPECT_EQ(log.messages().size(), 1);
    }

    // A cut payload is damaged: reads give 0 with one line each, nothing is sent or folded.
    IntegerTranslator* cut = integer(stateOf(9, le<std::int32_t>(77)), &property);
    {
        // The payload holds 4 of the 12 bytes. The counts run on within this log: the read makes
        // 1, the refused setMaximum 2 and the refused add 3.
        LogCapture log;
        EXPECT_EQ(cut->value(), 0);
        EXPECT_EQ(log.count(ShortValue), 1);
        cut->setMaximum(5);
        EXPECT_EQ(log.count(ShortValue), 2);
        cut->add(1); // refused when it is applied
        EXPECT_EQ(bytesOf(property->state()), le<std::int32_t>(77));
        EXPECT_EQ(log.count(ShortValue), 3);
    }

    // The reference keeps the translator alive on its own while its property is switched from type
    // 9 to type 13 underneath it.
    zem::refptr<IntegerTranslator> orphan = integer(5, 0, 9, &property);
    property->replace(DoubleTranslator::createInitialState(2.5), false);
    // Opened after the replacement, so the counts cover just value() and setValue(). Both log the
    // two lines, hence 2 each.
    LogCapture log;
    EXPECT_EQ(orphan->value(), 0);
    orphan->setValue(3);
    EXPECT_EQ(property->state().type(), 13);
    EXPECT_EQ(log.count("Translator::checkState(): Wrong type"), 2);
    EXPECT_EQ(log.count("IntegerTranslator: Wrong Type"), 2);
}

TEST(DoubleLayout, EightBytes)
{
    const State state = DoubleTranslator::createInitialState(-2.75);
    EXPECT_EQ(state.type(), 13);
    EXPECT_EQ(bytesOf(state), le(-2.75));
}

TEST_F(NumberTest, DoubleValues)
{
    Property* property = nullptr;
    DoubleTranslator* t = real(DoubleTranslator::createInitialState(0.1), &property);
    EXPECT_EQ(t->value(), 0.1);
    CountingObserver observer;
    property->addObserver(&observer);
    const int initial = observer.changes;
    t->setValue(1e300);
    // The repeated value notifies again, so two calls give two changes, as with integers.
    t->setValue(1e300);
    EXPECT_EQ(t->value(), 1e300);
    EXPECT_EQ(observer.changes, initial + 2);
    EXPECT_TRUE(qmlWrite(t, "value", 3.5));
    EXPECT_EQ(qmlRead(t, "value").toDouble(), 3.5);
    // Change messages leave a double alone.
    const State current = property->state();
    EXPECT_EQ(t->modifyState(current, IntUtils::makeChangeValue(1)).data(), current.data());
    property->removeObserver(&observer);
}

TEST_F(NumberTest, EmptyDamagedAndWrongTypeDoubles)
{
    FatalErrorsRefused refused;
    LogCapture log;
    EXPECT_EQ(real(State(13, 0))->value(), 0.0);
    EXPECT_TRUE(log.messages().isEmpty());

    Property* property = nullptr;
    // 5 of the 8 bytes are there. The read reports a short value, yet setValue works, since a
    // double has no stored range to carry over; the cut integer refuses setMaximum.
    DoubleTranslator* cut = real(stateOf(13, QByteArray(5, '\x7f')), &property);
    EXPECT_EQ(cut->value(), 0.0);
    EXPECT_EQ(log.count(ShortValue), 1);
    cut->setValue(4.0); // a whole new value renews the payload
    EXPECT_EQ(cut->value(), 4.0);

    zem::refptr<DoubleTranslator> orphan = cut;
    property->replace(IntegerTranslator::createInitialState(1, 0, 2), false);
    // Drops the lines logged so far, so the 2 below stand for the read and the write on the wrong
    // type.
    log.clear();
    EXPECT_EQ(orphan->value(), 0.0);
    orphan->setValue(9.0);
    EXPECT_EQ(property->state().type(), 9);
    EXPECT_EQ(log.count("DoubleTranslator: Wrong Type"), 2);
}

} // namespace NumberTranslatorTest_cpp
