// The base factory's complete code-to-class table, its initial States for
// bare codes and the cleaning of States read from a state file.
#include "foundation/translators/BiLinearTranslator.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <limits>

namespace TranslatorTableTest_cpp {

using namespace translatortest;

class TranslatorTableTest : public TranslatorFixture
{};

TEST_F(TranslatorTableTest, EveryValueCodeHasItsClass)
{
    struct Case
    {
        int code;
        const char* className;
    };
    // Codes 15 to 19 are missing because the base factory has no class of its own for them.
    const Case cases[] = {
        {0, "NormalizedFloatTranslator"}, {1, "TwoStateTranslator"},        {2, "ActionHoldTranslator"},
        {3, "ActionTriggerTranslator"},   {4, "StringListTranslator"},      {5, "ChildListTranslator"},
        {6, "DeltaActionTranslator"},     {7, "StringTranslator"},          {8, "PingTranslator"},
        {9, "IntegerTranslator"},         {10, "BiLinearTranslator"},       {11, "TimeTranslator"},
        {12, "MeterTranslator"},          {13, "DoubleTranslator"},         {14, "ByteArrayTranslator"},
        {20, "TimeCodeTranslator"},       {21, "TimeCodeLengthTranslator"}, {22, "BufferTranslator"},
        {23, "WzParamTranslator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Property* property = hold(State(c.code, 128)); // zero bytes fit every fixed layout
        Translator* translator = property->translator();
        ASSERT_NE(translator, nullptr);
        // The name comes from the object's own meta object, so a class without Q_OBJECT would show
        // up here under the name of its parent.
        EXPECT_STREQ(translator->metaObject()->className(), c.className);
        EXPECT_EQ(translator->property(), property);
    }
}

TEST_F(TranslatorTableTest, ChangingTheCodeChangesTheClass)
{
    Property* property = hold(StringTranslator::createInitialState("x", false));
    EXPECT_NE(translatorOf<StringTranslator>(property), nullptr);
    property->replace(IntegerTranslator::createInitialState(1, 0, 2), false);
    EXPECT_NE(translatorOf<IntegerTranslator>(property), nullptr);
    // With no class for code 16 the property must let go of the integer translator; keeping it
    // would leave a reader of integers on a state of another type.
    property->replace(State(16, 4), false);
    EXPECT_EQ(property->translator(), nullptr);
}

// A child list, then a text, then a code the base factory has no class for.
TEST_F(TranslatorTableTest, EachNewCodeRenewsOrDropsTheTranslator)
{
    struct Step
    {
        State value;
        const char* className; // null: no translator
    };
    const Step steps[] = {
        {State(5, 4), "ChildListTranslator"}, // an empty child list: count 0
        {StringTranslator::createInitialState("x", false), "StringTranslator"},
        {State(16, 4), nullptr},
    };
    // One property goes through the steps in order, so each expectation also depends on the
    // translator left by the step before.
    Property* property = map->getProperty("/Renewed");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value.type());
        property->replace(step.value, false);
        if (step.className == nullptr) {
            EXPECT_EQ(property->translator(), nullptr);
            // Skips the class check, which would otherwise read the meta object of a null
            // translator.
            continue;
        }
        ASSERT_NE(property->translator(), nullptr);
        EXPECT_STREQ(property->translator()->metaObject()->className(), step.className);
    }
}

TEST_F(TranslatorTableTest, InitialStatesOfBareCodes)
{
    struct Case
    {
        int code;
        QByteArray bytes;
        const char* className;
    };
    // The expected bytes are an empty list for 4, a lone terminating zero for 7, and for 9 three
    // little-endian numbers: 0, the smallest and the largest 32-bit integer, 12 bytes in total.
    const Case cases[] = {
        {4, bytesOf(StringListTranslator::createInitialState(0, 0, "")), "StringListTranslator"},
        {7, QByteArray("\0", 1), "StringTranslator"},
        {9,
         le(std::int32_t(0)) + le(std::numeric_limits<std::int32_t>::min())
             + le(std::numeric_limits<std::int32_t>::max()),
         "IntegerTranslator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const State state = map->createInitialState(c.code);
        EXPECT_EQ(state.type(), c.code);
        EXPECT_EQ(bytesOf(state), c.bytes);
        // Registers the property with the bare state directly, which shows that a default from the
        // factory is complete enough to receive its translator.
        zem::refptr<Property> property = map->registerProperty("/Bare/" + std::to_string(c.code), state, false);
        ASSERT_NE(property->translator(), nullptr);
        EXPECT_STREQ(property->translator()->metaObject()->className(), c.className);
    }
    // The comparison above takes its expected bytes from StringListTranslator itself, so a changed
    // layout would alter both sides alike. The fixed offset and the size of 29 catch such a
    // change.
    EXPECT_EQ(fieldOf<std::int32_t>(map->createInitialState(4), 12), 0);
    EXPECT_EQ(bytesOf(map->createInitialState(4)).size(), 29);

    // Read through their translators, the bare values are empty, blank and zero.
    EXPECT_EQ(translatorOf<StringListTranslator>(hold(map->createInitialState(4)))->numStrings(), 0);
    EXPECT_TRUE(translatorOf<StringTranslator>(hold(map->createInitialState(7)))->string().isEmpty());
    IntegerTranslator* integer = translatorOf<IntegerTranslator>(hold(map->createInitialState(9)));
    EXPECT_EQ(integer->value(), 0);
    // The default limits span the whole int range, so they exclude no value.
    EXPECT_EQ(integer->minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(integer->maximum(), std::numeric_limits<int>::max());
}

TEST_F(TranslatorTableTest, CleaningStatesReadFromAFile)
{
    struct Case
    {
        State fresh;
    };
    // Types 4, 6 and 10, for which cleaning has work to do, in contrast to codes such as 7 and 9,
    // whose data it leaves as it is.
    const Case cases[] = {
        {StringListTranslator::createInitialState(1, 0, "a,b")},
        {DeltaActionTranslator::createInitialState()},
        {BiLinearTranslator::createInitialState(0.5f, 0.5f, -1.0f, 0.0f, 1.0f, 0.0f, "%.2f")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fresh.type());
        // A saved controller situation: change type 4 from source 9, soft flags off/on.
        State saved = c.fresh.clone();
        // Two 32-bit numbers make exactly the 8 bytes that the next line copies over the start of
        // the state.
        const QByteArray header = le<std::int32_t>(4) + le<std::uint32_t>(9);
        std::memcpy(saved.writableData(), header.constData(), 8);
        // For the string list only the first 8 bytes are altered; the flags at bytes 10 and 11 are
        // set just for the other two types.
        if (c.fresh.type() != 4) {
            saved.writableData()[10] = 0;
            saved.writableData()[11] = 1;
        }
        map->translatorFactory()->cleanSerializedState(&saved);
        // The whole state is compared, so cleaning has to undo the altered bytes and also leave
        // the rest alone, such as the list text a,b.
        EXPECT_EQ(bytesOf(saved), bytesOf(c.fresh));
    }
}

} // namespace TranslatorTableTest_cpp
