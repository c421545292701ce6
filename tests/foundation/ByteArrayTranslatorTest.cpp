// The byte-array translator, the typed buffer translator with its refused
// sizes, and the bilinear translator's centre-split mapping.
#include "foundation/translators/BiLinearTranslator.h"
#include "foundation/translators/BufferTranslator.h"
#include "foundation/translators/ByteArrayTranslator.h"
#include "tests/common/LogCapture.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <cmath>
#include <limits>

namespace ByteArrayTranslatorTest_cpp {

using namespace translatortest;

// Checks three translators by writing through one path and reading through another: the C++
// accessors, the Qt properties and the raw bytes of the State. The layout tests work on States
// alone; the fixture tests use make(), which hands back the typed translator and, when asked, its
// property. Damaged or mistyped values must end in a neutral result and a counted log message, so
// those tests capture the log first.
class BlockTest : public TranslatorFixture
{};

QByteArray pattern(int size)
{
    // The factor 37 is odd, so the bytes run through all 256 values before they repeat. Index 0
    // gives 11, index 1 gives 48, and index 145 gives 0, so the longer patterns also contain a
    // zero byte.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 37 + 11);
    return bytes;
}

// The value is normalized, so the default 0.5 stands at the centre, whatever the range is.
State bilinear(float minimum, float centre, float maximum, float value = 0.5f)
{
    return BiLinearTranslator::createInitialState(value, 0.5f, minimum, centre, maximum, 0.0f, "%.1f dB");
}

TEST(ByteArrayLayout, EmptyBlock)
{
    const State state = ByteArrayTranslator::createInitialState();
    // The block has no header of its own: an empty array is a State of type 14 with zero bytes.
    EXPECT_EQ(state.type(), 14);
    EXPECT_EQ(state.size(), 0);
}

TEST_F(BlockTest, BlocksRoundTrip)
{
    // The second block is given with its length, because a plain C string would end at the first
    // zero byte. The property starts with ten bytes, so the three cases shrink it to nothing,
    // shrink it to four bytes and grow it to 1000.
    const QByteArray cases[] = {QByteArray(), QByteArray("\0\1\0\2", 4), pattern(1000)};
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        Property* property = nullptr;
        ByteArrayTranslator* t = make<ByteArrayTranslator>(stateOf(14, "old header"), &property);
        t->setByteArray(bytes);
        EXPECT_EQ(property->state().size(), bytes.size());
        EXPECT_EQ(t->bytearray(), bytes);
        EXPECT_EQ(t->getByteArray(), bytes);
        EXPECT_EQ(qmlRead(t, "bytearray").toByteArray(), bytes);
    }
}

TEST_F(BlockTest, EveryWriteNotifies)
{
    Property* property = nullptr;
    ByteArrayTranslator* t = make<ByteArrayTranslator>(ByteArrayTranslator::createInitialState(), &property);
    CountingObserver observer;
    property->addObserver(&observer);
    // Counted after the observer is added, so a notification caused by adding it would not upset
    // the sum below.
    const int initial = observer.changes;
    SignalLog emitted;
    emitted.watch(t, &ByteArrayTranslator::valueChanged, "value");
    emitted.watch(t, &Translator::stateChanged, "state");
    EXPECT_TRUE(qmlWrite(t, "bytearray", QByteArray("splitter")));
    // The same bytes are written a second time on purpose: a write is not compared with the old
    // value, so it notifies again and emits value before state once more.
    t->setByteArray("splitter");
    EXPECT_EQ(observer.changes, initial + 2);
    EXPECT_EQ(emitted.names, (QStringList {"value", "state", "value", "state"}));
    // The observer lives on this function's stack, so it has to leave the property before the
    // function ends.
    property->removeObserver(&observer);
}

TEST_F(BlockTest, ByteArrayOfAnotherType)
{
    FatalErrorsRefused refused;
    Property* property = nullptr;
    // The reference keeps the translator alive when the replace below gives the property a type
    // that belongs to another translator.
    zem::refptr<ByteArrayTranslator> t = make<ByteArrayTranslator>(stateOf(14, "abc"), &property);
    property->replace(stateOf(9, le<std::int32_t>(1) + le<std::int32_t>(0) + le<std::int32_t>(2)), false);
    LogCapture log;
    EXPECT_EQ(t->bytearray(), bytesOf(property->state())); // the bytes, whatever their type
    EXPECT_EQ(log.count("ByteArrayTranslator: Wrong Type"), 1);
    t->setByteArray("xyz");
    // A refused write must leave the value's type alone instead of turning it into a byte array.
    EXPECT_EQ(property->state().type(), 9);
    // The setter's message is spelled differently from the reader's, and the text here must match
    // it letter for letter.
    EXPECT_EQ(log.count("ByteArraTranslator: Wrong Type"), 1);
    // One message comes from the read and one from the write.
    EXPECT_EQ(log.count("Translator::checkState(): Wrong type"), 2);
}

TEST(BufferLayout, TypedBuffers)
{
    struct Case
    {
        int subType;
        QByteArray bytes;
    };
    // The payload is a four-byte sub-type followed by the bytes, so sub-type 7 with ten bytes
    // makes 14. Negative sub-types are allowed, and the four different bytes of 0x01020304 would
    // show a wrong byte order.
    const Case cases[] = {
        {7, pattern(10)},
        {0, QByteArray()},
        {-3, QByteArray("abc")},
        {0x01020304, pattern(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subType);
        // An empty buffer is passed as a null pointer with size 0, which is accepted; null with a
        // size above 0 is refused, as the next test shows.
        const State state = BufferTranslator::createInitialState(
            c.subType, c.bytes.isEmpty() ? nullptr : c.bytes.constData(), c.bytes.size());
        EXPECT_EQ(state.type(), 22);
        EXPECT_EQ(bytesOf(state), le<std::int32_t>(c.subType) + c.bytes);
        // Starting at -1 proves that the call sets the size, even when the buffer is empty.
        int size = -1;
        const char* data = BufferTranslator::bufferFromState(state, size);
        EXPECT_EQ(size, c.bytes.size());
        EXPECT_EQ(QByteArray(data, size), c.bytes);
    }
}

TEST(BufferLayout, RefusedSizes)
{
    const char bytes[] = "data";
    struct Case
    {
        const char* name;
        const void* data;
        int size;
    };
    // The third size looks valid, but with the four bytes of the sub-type it comes to one more
    // than an int can hold. The check must therefore come before the addition.
    const Case cases[] = {
        {"negative size", bytes, -1},
        {"most negative size", bytes, std::numeric_limits<int>::min()},
        {"size without room for the sub-type", bytes, std::numeric_limits<int>::max() - 3},
        {"bytes missing", nullptr, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // A refusal gives an unset State, so the caller can tell it from a valid empty buffer.
        EXPECT_TRUE(BufferTranslator::createInitialState(1, c.data, c.size).isUnset());
        EXPECT_EQ(log.count("Buffer refused"), 1);
    }

    // A State too short for its sub-type has no bytes to hand out.
    for (int cut : {0, 2, 3}) {
        SCOPED_TRACE(cut);
        LogCapture log;
        int size = -1;
        EXPECT_EQ(BufferTranslator::bufferFromState(stateOf(22, QByteArray(cut, 'x')), size), nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(log.count(ShortValue), 1);
    }
    int size = -1;
    // Exactly four bytes are enough: the sub-type is there and the buffer behind it is empty.
    BufferTranslator::bufferFromState(stateOf(22, le<std::int32_t>(4)), size);
    EXPECT_EQ(size, 0);
}

TEST_F(BlockTest, BufferTranslator)
{
    Property* property = nullptr;
    const QByteArray bytes = pattern(10);
    BufferTranslator* t =
        make<BufferTranslator>(BufferTranslator::createInitialState(5, bytes.constData(), 10), &property);
    EXPECT_EQ(t->subType(), 5);
    EXPECT_STREQ(t->getType(), "DiscreteValue");
    SignalLog emitted;
    emitted.watch(t, &BufferTranslator::subTypeChanged, "subType");
    emitted.watch(t, &Translator::stateChanged, "state");
    // Both the sub-type and the buffer change in one replace, which emits subType once and then
    // state.
    property->replace(BufferTranslator::createInitialState(6, nullptr, 0), false);
    EXPECT_EQ(qmlRead(t, "subType").toInt(), 6);
    // The property is read-only for QML, so the write fails and adds no signal to the list checked
    // below.
    EXPECT_FALSE(qmlWrite(t, "subType", 1));
    EXPECT_EQ(emitted.names, (QStringList {"subType", "state"}));

    {
        LogCapture log;
        property->replace(stateOf(22, QByteArray("\1\2", 2)), false);
        // Two bytes cannot hold a sub-type, so 0 stands in for it and a single message is logged
        // for the replace and the read together.
        EXPECT_EQ(t->subType(), 0);
        EXPECT_EQ(log.count(ShortValue), 1);
    }

    FatalErrorsRefused refused;
    // Held by reference, because the property moves on to a byte-array translator in the next line
    // while this one is still asked for its sub-type.
    zem::refptr<BufferTranslator> orphan = t;
    property->replace(ByteArrayTranslator::createInitialState(), false);
    LogCapture log;
    EXPECT_EQ(orphan->subType(), 0);
    EXPECT_EQ(log.count("Translator::checkState(): Wrong type"), 1);
}

TEST(BiLinearLayout, NormalizedFloatPayloadWithCentre)
{
    const State state = BiLinearTranslator::createInitialState(0.25f, 0.5f, -26.0f, 0.0f, 6.0f, 0.1f, "%.2f dB");
    // The same range, value and format without a centre: the first 76 bytes must agree, and the
    // centre takes the last four of the 80.
    const State base = NormalizedFloatTranslator::createInitialState(0.25f, 0.5f, -26.0f, 6.0f, 0.1f, "%.2f dB", 0, 4);
    EXPECT_EQ(state.type(), 10);
    ASSERT_EQ(state.size(), 80);
    EXPECT_EQ(bytesOf(state).left(76), bytesOf(base).left(76));
    EXPECT_EQ(fieldOf<float>(state, 76), 0.0f);
    EXPECT_EQ(fieldOf<std::int32_t>(state, 40), 0); // linear scale type

    // Four bytes near the start are overwritten, as they might be in a saved value, and cleaning
    // must bring back exactly what createInitialState writes.
    State saved = stateOf(10, bytesOf(state));
    saved.writableData()[0] = 4;
    saved.writableData()[4] = 9;
    saved.writableData()[10] = 0;
    saved.writableData()[11] = 1;
    BiLinearTranslator::cleanSerializedState(&saved);
    EXPECT_EQ(bytesOf(saved), bytesOf(state));
}

TEST_F(BlockTest, CentreSplitMapping)
{
    struct Case
    {
        float minimum, centre, maximum;
        float unnormalized;
        float normalized;
    };
    // Each side of the centre gets half of the control. In -26|0|6, -13 is halfway up the lower
    // side and gives 0.25, and 3 is halfway up the upper side and gives 0.5 + 0.25 = 0.75. Values
    // outside the range are clamped and NaN counts as the minimum. With the centre on an end, one
    // side has no width, and the mapping must not divide by it: the centre still gives 0.5.
    const Case toNormalized[] = {
        {-26, 0, 6, 0, 0.5f},    {-26, 0, 6, -13, 0.25f}, {-26, 0, 6, 3, 0.75f},
        {-26, 0, 6, 10, 1.0f},   {-26, 0, 6, -40, 0.0f},  {-26, 0, 6, std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {0, 1, 10, 5.5f, 0.75f}, {0, 1, 10, 0.5f, 0.25f}, {-1, 1, 1, 1, 0.5f},   // centre at the maximum
        {-1, 1, 1, -1, 0.0f},    {-1, 1, 1, 0, 0.25f},    {-1, -1, 1, -1, 0.5f}, // centre at the minimum
        {-1, -1, 1, 1, 1.0f},
    };
    for (const Case& c : toNormalized) {
        SCOPED_TRACE(testing::Message() << "normalize " << c.unnormalized << " in " << c.minimum << "|" << c.centre
                                        << "|" << c.maximum);
        BiLinearTranslator* t = make<BiLinearTranslator>(bilinear(c.minimum, c.centre, c.maximum));
        EXPECT_FLOAT_EQ(t->normalize(bilinear(c.minimum, c.centre, c.maximum), c.unnormalized), c.normalized);
    }
    // The way back: 0.75 in 0|1|10 is halfway from 1 to 10, so 5.5. Positions beyond 0 and 1 are
    // clamped to the ends of the range, and NaN gives the minimum.
    const Case toUnnormalized[] = {
        {-26, 0, 6, 0, 0.5f},    {-26, 0, 6, -13, 0.25f}, {-26, 0, 6, 3, 0.75f},
        {-26, 0, 6, 6, 1.5f},    {-26, 0, 6, -26, -0.5f}, {-26, 0, 6, -26, std::numeric_limits<float>::quiet_NaN()},
        {0, 1, 10, 5.5f, 0.75f}, {0, 1, 10, 1, 0.5f},
    };
    for (const Case& c : toUnnormalized) {
        SCOPED_TRACE(testing::Message() << "unnormalize " << c.normalized << " in " << c.minimum << "|" << c.centre
                                        << "|" << c.maximum);
        BiLinearTranslator* t = make<BiLinearTranslator>(bilinear(c.minimum, c.centre, c.maximum));
        EXPECT_FLOAT_EQ(t->unnormalize(bilinear(c.minimum, c.centre, c.maximum), c.normalized), c.unnormalized);
    }
}

TEST_F(BlockTest, BiLinearIsANormalizedFloatControl)
{
    Property* property = nullptr;
    BiLinearTranslator* t = make<BiLinearTranslator>(bilinear(0.0f, 1.0f, 10.0f, 0.5f), &property);
    ExternalControllerTranslator* controller = dynamic_cast<ExternalControllerTranslator*>(property->translator());
    ASSERT_NE(controller, nullptr);
    EXPECT_STREQ(controller->getType(), "ContinuousValue");

    // The centre sits in the middle of the control.
    EXPECT_FLOAT_EQ(t->unnormalized(), 1.0f);
    EXPECT_EQ(t->string(), "1.0 dB");
    t->setUnnormalized(5.5f);
    EXPECT_FLOAT_EQ(t->value(), 0.75f);
    EXPECT_EQ(property->state().type(), 10);
    // Setting a value must leave the centre in the payload untouched, or the next conversion would
    // use another mapping.
    EXPECT_EQ(fieldOf<float>(property->state(), 76), 1.0f);
    controller->setValue(0.25f, 0, 0);
    // A controller position of 0.25 is halfway up the lower side, from 0 to 1, so 0.5.
    EXPECT_FLOAT_EQ(t->unnormalized(), 0.5f);
    EXPECT_EQ(t->getText(), "0.5 dB");
}

TEST_F(BlockTest, DamagedBiLinear)
{
    // A type-10 value without its centre: the mapping refuses to read past it.
    const State cut = stateOf(10, bytesOf(bilinear(-1, 0, 1)).left(76));
    // The translator itself holds an intact value; the damaged one is only passed in, so the size
    // check has to apply to the argument.
    BiLinearTranslator* t = make<BiLinearTranslator>(bilinear(-1, 0, 1));
    LogCapture log;
    EXPECT_EQ(t->normalize(cut, 0.5f), 0.0f);
    EXPECT_EQ(t->unnormalize(cut, 0.5f), 0.0f);
    EXPECT_EQ(log.count(ShortValue), 2);
}

} // namespace ByteArrayTranslatorTest_cpp
