// The parameter translator: its layout, setters that send only real changes,
// steps and texts, and damaged text lengths.
#include "tests/common/LogCapture.h"
#include "foundation/translators/WzParamTranslator.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <cmath>
#include <limits>

namespace ParameterTranslatorTest_cpp {

using namespace translatortest;

class ParameterTest : public TranslatorFixture
{
protected:
    WzParamTranslator* param(const State& state, Property** property = nullptr)
    {
        return make<WzParamTranslator>(state, property);
    }
};

// Layout of a parameter state: value at offset 0, default at 4, steps at 8, text length at 12,
// then the UTF-8 text and four zero bytes. The length leaves those zeros out, so "Cutoff" gives 6
// and a size of 16 + 6 + 4 = 26.
QByteArray paramPayload(float value, float defaultValue, std::int32_t steps, const QByteArray& text)
{
    return le(value) + le(defaultValue) + le(steps) + le<std::int32_t>(text.size()) + text + QByteArray(4, '\0');
}

TEST(ParameterLayout, Builders)
{
    struct Case
    {
        const char* name;
        State state;
        QByteArray bytes;
    };
    // A single float fills both value and default. The last argument, 99 in the text row, leaves
    // no trace in the bytes, and steps start at 0. The two-character text of the utility row
    // counts as 3 bytes, and a null text is stored like an empty one.
    const Case cases[] = {
        {"one float", WzParamTranslator::createInitialState(0.25f), paramPayload(0.25f, 0.25f, 0, "")},
        {"text", WzParamTranslator::createInitialState(0.5f, 0.75f, "Cutoff", 99),
         paramPayload(0.5f, 0.75f, 0, "Cutoff")},
        {"utility", WzParamUtils::createInitialState(1.0f, 0.0f, "Q\xc3\xa4", 0),
         paramPayload(1.0f, 0.0f, 0, "Q\xc3\xa4")},
        {"no text", WzParamUtils::createInitialState(0.0f, 0.0f, nullptr, 0), paramPayload(0.0f, 0.0f, 0, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.state.type(), 23);
        EXPECT_EQ(c.state.size(), c.bytes.size());
        EXPECT_EQ(bytesOf(c.state), c.bytes);
    }
    EXPECT_EQ(WzParamTranslator::createInitialState(0.25f).size(), 20);
}

TEST_F(ParameterTest, SettersSendOnlyChanges)
{
    using Operation = void (*)(WzParamTranslator*);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        State start;
        // A plain function pointer, so the lambdas must not capture. The NaN rows therefore call
        // std::nanf in place instead of using the local nan.
        Operation operation;
        int notifications;
        QByteArray result;
    };
    const State start = WzParamTranslator::createInitialState(0.5f, 0.5f, "Rate", 0);
    // Raw bytes put the NaN into storage; setValue would turn it into 0, as the NaN row shows.
    const State nanValue = stateOf(23, paramPayload(nan, 0.5f, 0, "Rate"));
    // setValue limits to 0..1, so 1.5 is stored as 1.0, and -0.2 and NaN as 0.0; the default takes
    // 2.0 and even NaN unchanged. An equal value, default, step count or text sends nothing. A
    // stored NaN compares unequal to 0.0, so writing 0.0 over it counts as a change. Of "Mix",
    // U+0000, "x" the 3 bytes before the NUL are kept.
    const Case cases[] = {
        {"value above 1", start, [](WzParamTranslator* t) { t->setValue(1.5f); }, 1,
         paramPayload(1.0f, 0.5f, 0, "Rate")},
        {"value below 0", start, [](WzParamTranslator* t) { t->setValue(-0.2f); }, 1,
         paramPayload(0.0f, 0.5f, 0, "Rate")},
        {"NaN value", start, [](WzParamTranslator* t) { t->setValue(std::nanf("")); }, 1,
         paramPayload(0.0f, 0.5f, 0, "Rate")},
        {"same value", start, [](WzParamTranslator* t) { t->setValue(0.5f); }, 0, paramPayload(0.5f, 0.5f, 0, "Rate")},
        {"stored NaN is replaced", nanValue, [](WzParamTranslator* t) { t->setValue(0.0f); }, 1,
         paramPayload(0.0f, 0.5f, 0, "Rate")},
        {"default not limited", start, [](WzParamTranslator* t) { t->setDefaultValue(2.0f); }, 1,
         paramPayload(0.5f, 2.0f, 0, "Rate")},
        {"same default", start, [](WzParamTranslator* t) { t->setDefaultValue(0.5f); }, 0,
         paramPayload(0.5f, 0.5f, 0, "Rate")},
        {"NaN default", start, [](WzParamTranslator* t) { t->setDefaultValue(std::nanf("")); }, 1,
         paramPayload(0.5f, std::nanf(""), 0, "Rate")},
        {"steps", start, [](WzParamTranslator* t) { t->setSteps(8); }, 1, paramPayload(0.5f, 0.5f, 8, "Rate")},
        {"same steps", start, [](WzParamTranslator* t) { t->setSteps(0); }, 0, paramPayload(0.5f, 0.5f, 0, "Rate")},
        {"same text", start, [](WzParamTranslator* t) { t->setString("Rate"); }, 0,
         paramPayload(0.5f, 0.5f, 0, "Rate")},
        {"new text", start, [](WzParamTranslator* t) { t->setString("Resonance"); }, 1,
         paramPayload(0.5f, 0.5f, 0, "Resonance")},
        {"text cut at U+0000", start, [](WzParamTranslator* t) { t->setString(QString("Mix") + QChar(0) + "x"); }, 1,
         paramPayload(0.5f, 0.5f, 0, "Mix")},
        {"empty text", start, [](WzParamTranslator* t) { t->setString(""); }, 1, paramPayload(0.5f, 0.5f, 0, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Property* property = nullptr;
        WzParamTranslator* t = param(c.start, &property);
        CountingObserver observer;
        property->addObserver(&observer);
        const int initial = observer.changes;
        c.operation(t);
        EXPECT_EQ(observer.changes - initial, c.notifications);
        // Comparing bytes lets the NaN default match, since as a float NaN does not equal itself.
        EXPECT_EQ(bytesOf(property->state()), c.result);
        property->removeObserver(&observer);
    }
}

TEST_F(ParameterTest, TextChangeKeepsValueDefaultAndSteps)
{
    Property* property = nullptr;
    WzParamTranslator* t = param(WzParamTranslator::createInitialState(0.3f, 0.6f, "Time", 0), &property);
    t->setSteps(16);
    t->setString("Feedback");
    // The text grows from 4 to 8 bytes, so the state grows from 24 to 28 and the header has to be
    // carried over into the new size.
    EXPECT_EQ(property->state().size(), 8 + 20);
    EXPECT_FLOAT_EQ(t->value(), 0.3f);
    EXPECT_FLOAT_EQ(t->defaultValue(), 0.6f);
    EXPECT_EQ(t->steps(), 16);
    EXPECT_EQ(t->string(), "Feedback");
}

TEST_F(ParameterTest, ReadsSignalsAndQmlFace)
{
    WzParamTranslator* t = param(WzParamTranslator::createInitialState(0.1f, 0.9f, "Dry/Wet", 0));
    EXPECT_FLOAT_EQ(t->value(), 0.1f);
    EXPECT_FLOAT_EQ(t->defaultValue(), 0.9f);
    EXPECT_EQ(t->steps(), 0);
    EXPECT_EQ(t->string(), "Dry/Wet");
    EXPECT_STREQ(t->getType(), "WzParam");
    // setEditable changes nothing: the parameter still reports itself editable, and the QML
    // property below refuses the write.
    t->setEditable(false);
    EXPECT_TRUE(t->editable());

    SignalLog emitted;
    emitted.watch(t, &WzParamTranslator::valueChanged, "value");
    emitted.watch(t, &WzParamTranslator::stringChanged, "string");
    emitted.watch(t, &WzParamTranslator::editableChanged, "editable");
    emitted.watch(t, &WzParamTranslator::defaultValueChanged, "default");
    emitted.watch(t, &WzParamTranslator::stepsChanged, "steps");
    emitted.watch(t, &Translator::stateChanged, "state");
    EXPECT_TRUE(qmlWrite(t, "steps", 4));
    // One write to steps fires the five field signals in this order and then stateChanged, so a
    // slot cannot tell from the signal which field changed.
    EXPECT_EQ(emitted.names, (QStringList {"value", "string", "editable", "default", "steps", "state"}));

    EXPECT_TRUE(qmlWrite(t, "value", 0.4f));
    EXPECT_TRUE(qmlWrite(t, "defaultValue", 0.2f));
    EXPECT_TRUE(qmlWrite(t, "string", "Amount"));
    EXPECT_FALSE(qmlWrite(t, "editable", false));
    EXPECT_FLOAT_EQ(qmlRead(t, "value").toFloat(), 0.4f);
    EXPECT_FLOAT_EQ(qmlRead(t, "defaultValue").toFloat(), 0.2f);
    EXPECT_EQ(qmlRead(t, "string").toString(), "Amount");
    EXPECT_EQ(qmlRead(t, "steps").toInt(), 4);
    EXPECT_TRUE(qmlRead(t, "editable").toBool());

    // No change messages: modify leaves the value, and nothing merges.
    const State current = WzParamTranslator::createInitialState(0.5f);
    EXPECT_EQ(t->modifyState(current, State(1001, 12)).data(), current.data());
    State later = current;
    EXPECT_FALSE(t->merge(current, later));
}

TEST_F(ParameterTest, DamagedTextLengths)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* line;
    };
    const char* badLength = "Damaged parameter value";
    const QByteArray sound = paramPayload(0.5f, 0.5f, 2, "Gain");
    // Overwrites the four length bytes at offset 12 and leaves the rest of the 24-byte payload
    // intact, so the length alone is at fault.
    auto withLength = [&sound](std::int32_t length) {
        QByteArray bytes = sound;
        bytes.replace(12, 4, le(length));
        return bytes;
    };
    // With 24 bytes, length 4 fits exactly: 16 + 4 + 4. Length 5 would need 25 and is refused,
    // although 16 + 5 alone would still fit. The huge length would overflow a 32-bit sum of header
    // and length, and the 14-byte cut ends inside the length field.
    const Case cases[] = {
        {"cut header", sound.left(14), ShortValue},
        {"length past the end", withLength(100), badLength},
        {"length without room for NUL and spare", withLength(5), badLength},
        {"negative length", withLength(-1), badLength},
        {"huge length", withLength(std::numeric_limits<std::int32_t>::max()), badLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Property* property = nullptr;
        WzParamTranslator* t = param(stateOf(23, c.bytes), &property);
        LogCapture log;
        EXPECT_TRUE(t->string().isEmpty());
        // The value bytes still hold 0.5, yet the read gives 0: a bad text length spoils the whole
        // payload, not just string().
        EXPECT_EQ(t->value(), 0.0f);
        EXPECT_EQ(t->steps(), 0);
        t->setValue(1.0f);
        t->setString("x");
        t->setSteps(3);
        t->setDefaultValue(0.0f);
        EXPECT_EQ(bytesOf(property->state()), c.bytes);
        // Three reads and four setters make 7; the total below rules out extra lines of another
        // kind.
        EXPECT_EQ(log.count(c.line), 7); // one line per operation
        EXPECT_EQ(log.messages().size(), 7);
    }
}

} // namespace ParameterTranslatorTest_cpp
