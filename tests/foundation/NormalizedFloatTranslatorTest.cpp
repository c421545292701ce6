// The normalized-float value: its layout, scales and texts, the change
// messages its setters send, how they fold, and soft take-over.
#include "foundation/translators/ExternalControllerTranslator.h"
#include "tests/common/LogCapture.h"
#include "platform/mach/MachTime.h"
#include "foundation/translators/NFUtils.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/utils/PTUtils.h"
#include "tests/foundation/support/StateTestSupport.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace NormalizedFloatTranslatorTest_cpp {

using namespace translatortest;
using NF = NormalizedFloatTranslator;

/** Reads of a value, by field. */
struct Fields
{
    // Tells what kind of change came last. The tests below see 0 after a restore, 1 and 2 for up
    // and down, 3 for the default, 5, 6 and 8 for editable, show-soft and flashing, and 4 for a
    // snapshot recall.
    std::int32_t changeType;
    // Who moved the value last: 0 stands for the program, other numbers for controllers. The flag
    // bit of a word such as 0x10000009 is not kept, so that one is stored as 9.
    std::uint32_t source;
    bool flashing, editable, inSync, showSoft;
    // The first four are normalized to 0..1, while minimum, maximum and step are in display units.
    // softValue is the position last reported, which can differ from value while a controller
    // waits to take over.
    float value, defaultValue, softValue, stored, minimum, maximum, step;
    std::int32_t scale;
};

// Reads the payload at fixed byte offsets, so it must change together with the layout. The format
// text follows the scale at offset 44 and is not part of this struct.
Fields fieldsOf(const State& s)
{
    return {fieldOf<std::int32_t>(s, 0),
            fieldOf<std::uint32_t>(s, 4),
            s.data()[8] != 0,
            s.data()[9] != 0,
            s.data()[10] != 0,
            s.data()[11] != 0,
            fieldOf<float>(s, 12),
            fieldOf<float>(s, 16),
            fieldOf<float>(s, 20),
            fieldOf<float>(s, 24),
            fieldOf<float>(s, 28),
            fieldOf<float>(s, 32),
            fieldOf<float>(s, 36),
            fieldOf<std::int32_t>(s, 40)};
}

/** A value with the controller fields set as given. */
State withSituation(State s, std::uint32_t source, bool inSync, bool showSoft, float value, float softValue)
{
    // Copies of a State can share one payload, so the bytes are cloned before writing; otherwise
    // the caller's value would change as well.
    s = s.clone();
    // The offsets are the ones fieldsOf reads: source at 4, inSync at 10, showSoft at 11, value at
    // 12 and softValue at 20. Fields not named here keep what they had.
    std::memcpy(s.writableData() + 4, &source, 4);
    s.writableData()[10] = inSync ? 1 : 0;
    s.writableData()[11] = showSoft ? 1 : 0;
    std::memcpy(s.writableData() + 12, &value, 4);
    std::memcpy(s.writableData() + 20, &softValue, 4);
    return s;
}

// The default is fixed at 0.25, away from the usual 0.5 value, so a test can tell the two apart.
// The stored value also starts from the default, which is why a restore without an earlier store
// gives 0.25.
State linear(float value = 0.5f, float min = 0.0f, float max = 1.0f, float step = 0.0f, const char* format = "%.2f")
{
    return NF::createInitialState(value, 0.25f, min, max, step, format, NF::Linear, 0);
}

/** A map that records what goes to the other side, so sent messages can be read. */
class NormalizedFloatTest : public RecordingTranslatorFixture<NF>
{
protected:
    NormalizedFloatTest()
        : RecordingTranslatorFixture("/NF/")
    {
    }
};

// ---------------------------------------------------------------------------
// Layout and builders

TEST(NormalizedFloatLayout, InitialStateByteForByte)
{
    const State s = NF::createInitialState(0.75f, 0.5f, -26.0f, 6.0f, 0.1f, "%.2f dB", NF::Bipolar, 4);
    ASSERT_EQ(s.type(), 0);
    ASSERT_EQ(s.size(), 80);
    QByteArray expected;
    expected += le<std::int32_t>(0) + le<std::uint32_t>(0);
    // Flashing off, editable on, in sync, show-soft off. The explicit length is needed because the
    // literal begins with a NUL and would otherwise be taken as empty.
    expected += QByteArray("\x00\x01\x01\x00", 4);
    // In order: value, default, soft value, stored value. The soft value starts as a copy of the
    // value, and the stored one as a copy of the default.
    expected += le(0.75f) + le(0.5f) + le(0.75f) + le(0.5f);
    expected += le(-26.0f) + le(6.0f) + le(0.1f) + le<std::int32_t>(1);
    // The format field has a fixed 32 bytes: 7 characters of text and 25 NULs.
    expected += QByteArray("%.2f dB") + QByteArray(32 - 7, '\0');
    // Compares the 76 bytes up to the end of the format field; the last four of the 80 are not
    // pinned here.
    EXPECT_EQ(bytesOf(s).left(76), expected);
}

// The field has room for 31 characters and a closing NUL. A text of 32 is dropped whole and logged
// once, not cut short, and a null pointer gives the same empty field.
TEST(NormalizedFloatLayout, FormatLengthLimit)
{
    const QByteArray longest(31, 'x');
    const QByteArray tooLong(32, 'y');
    LogCapture log;
    const State kept = NF::createInitialState(0, 0, 0, 1, 0, longest.constData(), NF::Linear, 0);
    EXPECT_EQ(bytesOf(kept).mid(44, 32), longest + '\0');
    EXPECT_TRUE(log.messages().isEmpty());

    const State dropped = NF::createInitialState(0, 0, 0, 1, 0, tooLong.constData(), NF::Linear, 0);
    EXPECT_EQ(bytesOf(dropped).mid(44, 32), QByteArray(32, '\0'));
    EXPECT_EQ(log.count("Error: Format string to long ( \"" + QString(tooLong) + "\" )"), 1);

    const State none = NF::createInitialState(0, 0, 0, 1, 0, nullptr, NF::Linear, 0);
    EXPECT_EQ(bytesOf(none).mid(44, 32), QByteArray(32, '\0'));
}

TEST(NormalizedFloatLayout, ChangeMessages)
{
    struct Case
    {
        State message;
        int code;
        QByteArray payload;
    };
    // A value message holds the change type, the source and the value, 12 bytes together. Flag
    // messages carry one byte, the range message two floats, and the others shown here one float.
    const std::vector<Case> cases = {
        {NFUtils::makeChangeValue(0.5f, 0x10000007u, -1), 1001,
         le<std::int32_t>(-1) + le<std::uint32_t>(0x10000007u) + le(0.5f)},
        {NFUtils::makeChangeDefaultValue(0.3f), 1002, le(0.3f)},
        {NFUtils::makeStoreValue(0.6f), 1003, le(0.6f)},
        {NFUtils::makeFlashing(true), 1005, QByteArray("\x01", 1)},
        {NFUtils::makeEditable(false), 1006, QByteArray("\x00", 1)},
        {NFUtils::makeShowSoft(true), 1007, QByteArray("\x01", 1)},
        {NFUtils::makeSetMinMax(-12.0f, 12.0f), 1008, le(-12.0f) + le(12.0f)},
        {NFUtils::makeIncDecValue(-0.1f), 1009, le(-0.1f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.message.type(), c.code);
        EXPECT_EQ(bytesOf(c.message), c.payload);
    }
}

// Cleaning removes what belongs to the last controller contact: change type, source, sync and
// show-soft state. What belongs to the value itself stays, including the flashing flag and even
// the soft value of 0.9.
TEST(NormalizedFloatLayout, CleaningClearsTheControllerSituation)
{
    State s = withSituation(linear(0.4f), 9, false, true, 0.4f, 0.9f);
    std::int32_t changeType = 4;
    std::memcpy(s.writableData(), &changeType, 4);
    s.writableData()[8] = 1;
    NF::cleanSerializedState(&s);
    const Fields f = fieldsOf(s);
    EXPECT_EQ(f.changeType, 0);
    EXPECT_EQ(f.source, 0u);
    EXPECT_TRUE(f.inSync);
    EXPECT_FALSE(f.showSoft);
    EXPECT_TRUE(f.flashing);
    EXPECT_FLOAT_EQ(f.value, 0.4f);
    EXPECT_FLOAT_EQ(f.softValue, 0.9f);

    // The factory cleans type-0 values read from a state file the same way.
    State viaFactory = withSituation(linear(0.4f), 9, false, true, 0.4f, 0.9f);
    zem::refptr<TranslatorFactory> factory(new TranslatorFactory);
    factory->cleanSerializedState(&viaFactory);
    EXPECT_EQ(fieldsOf(viaFactory).source, 0u);
    EXPECT_TRUE(fieldsOf(viaFactory).inSync);
}

// ---------------------------------------------------------------------------
// Texts and scales

struct TextCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    int scale;
    float min, max, step;
    const char* format;
    float value;
    const char* text;
};

class NormalizedFloatText : public NormalizedFloatTest, public ::testing::WithParamInterface<TextCase>
{};

TEST_P(NormalizedFloatText, ShowsTheValueInItsUnits)
{
    const TextCase& c = GetParam();
    // The value under test is already in the initial state, so the text comes from formatting
    // alone and no setter takes part.
    NF* t = hold(NF::createInitialState(c.value, 0, c.min, c.max, c.step, c.format, c.scale, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->string(), QString(c.text));
    EXPECT_EQ(t->getText(), t->string());
}

INSTANTIATE_TEST_SUITE_P(
    Scales, NormalizedFloatText,
    ::testing::Values(TextCase {"BipolarCentre", NF::Bipolar, -26, 6, 0, "%.2f dB", 0.5f, "0.00 dB"},
                      TextCase {"BipolarLow", NF::Bipolar, -26, 6, 0, "%.2f dB", 0.25f, "-13.00 dB"},
                      TextCase {"BipolarHigh", NF::Bipolar, -26, 6, 0, "%.2f dB", 0.75f, "3.00 dB"},
                      TextCase {"BipolarStep", NF::Bipolar, -12, 12, 0.1f, "%.2f dB", 0.6f, "2.40 dB"},
                      TextCase {"DecibelFull", NF::Decibel, 0, 1, 0, "%.2f dB", 1.0f, "0.00 dB"},
                      TextCase {"DecibelHalf", NF::Decibel, 0, 1, 0, "%.2f dB", 0.5f, "-6.02 dB"},
                      TextCase {"DecibelSilence", NF::Decibel, 0, 1, 0, "%.2f dB", 0.0f, "-inf dB"},
                      TextCase {"BalanceLeft", NF::BalanceRatio, 0, 1, 0, "", 0.0f, "50:100"},
                      TextCase {"BalanceCentre", NF::BalanceRatio, 0, 1, 0, "", 0.5f, "100:100"},
                      TextCase {"BalanceRight", NF::BalanceRatio, 0, 1, 0, "", 0.75f, "100:75"},
                      TextCase {"TimeSeconds", NF::SquaredMilliseconds, 0, 2000, 0, "", 1.0f, "2.00 s"},
                      TextCase {"TimeMilliseconds", NF::SquaredMilliseconds, 0, 2000, 0, "", 0.75f, "500 ms"},
                      TextCase {"TimeNegative", NF::SquaredMilliseconds, 0, 2000, 0, "", 0.25f, "-500 ms"},
                      TextCase {"LogarithmicLow", NF::Logarithmic, 20, 20000, 0, "%.0f Hz", 0.0f, "20 Hz"},
                      TextCase {"LogarithmicMiddle", NF::Logarithmic, 20, 20000, 0, "%.0f Hz", 0.5f, "632 Hz"},
                      TextCase {"FaderUnity", NF::FaderGain, -60, 12, 0, "%.2f dB", 0.7f, "0.00 dB"},
                      TextCase {"FaderTop", NF::FaderGain, -60, 12, 0, "%.1f dB", 1.0f, "12.0 dB"},
                      TextCase {"FaderFloor", NF::FaderGain, -60, 12, 0, "%.2f dB", 0.0f, "-60.00 dB"},
                      TextCase {"LinearNoNegativeZero", NF::Linear, -1, 1, 0, "%.2f", 0.498f, "0.00"},
                      TextCase {"LinearPercent", NF::Linear, 0, 100, 0, "%.0f%%", 0.25f, "25%"},
                      TextCase {"UnknownScaleIsLinear", 42, 0, 10, 0, "%.1f", 0.5f, "5.0"},
                      TextCase {"EmptyFormat", NF::Linear, 0, 1, 0, "", 0.5f, ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(NormalizedFloatTest, MappingsBothWays)
{
    struct Case
    {
        int scale;
        float min, max;
        float normalized, units;
    };
    // The units of the fader scale are a gain factor and not decibels: 0.7 gives about 1, which
    // the text case above shows as 0.00 dB. The range -60..12 of that scale is in decibels all the
    // same.
    const std::vector<Case> cases = {
        {NF::Linear, -12, 12, 0.25f, -6.0f},      {NF::Bipolar, -26, 6, 0.25f, -13.0f},
        {NF::Bipolar, -26, 6, 0.75f, 3.0f},       {NF::Decibel, 0, 1, 0.5f, -6.0206f},
        {NF::FaderGain, -60, 12, 0.7f, 0.99987f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const State s = NF::createInitialState(0, 0, c.min, c.max, 0, "", c.scale, 0);
        NF* t = hold(s);
        // Both mappings work on the State passed in. The tolerances leave room for float rounding
        // and for the shortened constants in the table.
        EXPECT_NEAR(t->unnormalize(s, c.normalized), c.units, 1e-3);
        EXPECT_NEAR(t->normalize(s, c.units), c.normalized, 1e-4);
    }
    // Linear and logarithmic normalizing limits to the range; equal bounds give 0.
    const State flat = NF::createInitialState(0, 0, 5, 5, 0, "", NF::Linear, 0);
    NF* t = hold(flat);
    EXPECT_EQ(t->normalize(flat, 7.0f), 0.0f);
    const State range = linear(0, 0, 100);
    // The translator still holds the flat range here, but the limits come from the State in the
    // argument: 150 in 0..100 ends at 1, and -3 at 0.
    EXPECT_EQ(t->normalize(range, 150.0f), 1.0f);
    EXPECT_EQ(t->normalize(range, -3.0f), 0.0f);
}

// The mappings are not guarded: ranges they cannot serve give non-finite
// numbers, and nothing breaks on the way to the text.
TEST_F(NormalizedFloatTest, UnguardedMappingsGiveNonFiniteNumbers)
{
    struct Case
    {
        const char* name;
        int scale;
        float min, max;
        bool toUnits; // unnormalize x, else normalize u
        float argument;
    };
    // The logarithm of 0 is minus infinity. A logarithmic range needs both bounds on the same side
    // of zero, so a minimum of 0 or -20 has no finite middle. The fader case asks for the position
    // of a negative gain.
    const std::vector<Case> cases = {
        {"DecibelAtZero", NF::Decibel, 0, 1, true, 0.0f},
        {"LogarithmicFromZero", NF::Logarithmic, 0, 20000, true, 0.5f},
        {"LogarithmicAcrossZero", NF::Logarithmic, -20, 20000, true, 0.5f},
        {"FaderGainBelowItsFloor", NF::FaderGain, -60, 12, false, -0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State s = NF::createInitialState(0.5f, 0, c.min, c.max, 0, "%.1f", c.scale, 0);
        NF* t = hold(s);
        const float result = c.toUnits ? t->unnormalize(s, c.argument) : t->normalize(s, c.argument);
        EXPECT_FALSE(std::isfinite(result)) << result;
        // The text is not compared; the call is there to show that formatting returns for such a
        // range.
        t->string();
    }

    // setUnnormalized below the fader curve's floor passes the non-finite value on.
    NF* fader = hold(NF::createInitialState(0.5f, 0, -60, 12, 0, "%.1f", NF::FaderGain, 0));
    fader->setUnnormalized(-0.05f);
    ASSERT_EQ(modifies().size(), 1u);
    // Offset 8 is the value in the message, behind the change type and the source with four bytes
    // each.
    EXPECT_FALSE(std::isfinite(fieldOf<float>(modifies()[0], 8)));
}

TEST_F(NormalizedFloatTest, ZeroValueAndReads)
{
    NF* t = hold(NF::createInitialState(0.75f, 0.5f, -26, 6, 0, "%.2f dB", NF::Bipolar, 0));
    // The bipolar scale has its zero in the middle of the travel, whatever the bounds are: -26..6
    // is lopsided, yet the answer is 0.5. The linear scale further down answers 0.
    EXPECT_FLOAT_EQ(t->zeroValue(), 0.5f);
    EXPECT_FLOAT_EQ(t->value(), 0.75f);
    EXPECT_FLOAT_EQ(t->defaultValue(), 0.5f);
    EXPECT_FLOAT_EQ(t->softValue(), 0.75f);
    EXPECT_FLOAT_EQ(t->unnormalized(), 3.0f);
    EXPECT_FLOAT_EQ(t->minimum(), -26.0f);
    EXPECT_FLOAT_EQ(t->maximum(), 6.0f);
    EXPECT_FALSE(t->flashing());
    EXPECT_TRUE(t->editable());
    EXPECT_FALSE(t->showSoft());
    EXPECT_EQ(t->lastChangeType(), 0);
    EXPECT_STREQ(t->getType(), "ContinuousValue");

    NF* plain = hold(linear(0.5f, 10, 20));
    EXPECT_FLOAT_EQ(plain->zeroValue(), 0.0f);
}

// ---------------------------------------------------------------------------
// Setters: the message each one sends, and its result

TEST_F(NormalizedFloatTest, SettersSendTheirMessages)
{
    struct Case
    {
        const char* name;
        std::function<void(NF*)> call;
        int code;
        QByteArray payload;
    };
    // The start is value 0.5, default 0.25 and range 0..100. Value and default are limited to 0..1
    // before sending, so 1.3 goes out as 1 and -0.2 as 0. A single new bound is sent as a pair
    // with the current other bound. Storing sends the current value along, while restoring and the
    // two resets have no payload. A decrease is an increase with a negative amount.
    const std::vector<Case> cases = {
        {"setValue", [](NF* t) { t->setValue(0.8f, 7, 4); }, 1001,
         le<std::int32_t>(4) + le<std::uint32_t>(7) + le(0.8f)},
        {"setValueAbove", [](NF* t) { t->setValue(1.3f, 0, 0); }, 1001,
         le<std::int32_t>(0) + le<std::uint32_t>(0) + le(1.0f)},
        {"setValueBelow", [](NF* t) { t->setValue(-0.2f, 0, 0); }, 1001,
         le<std::int32_t>(0) + le<std::uint32_t>(0) + le(0.0f)},
        {"setUnnormalized", [](NF* t) { t->setUnnormalized(75.0f); }, 1001,
         le<std::int32_t>(0) + le<std::uint32_t>(0) + le(0.75f)},
        {"setDefaultValue", [](NF* t) { t->setDefaultValue(1.5f); }, 1002, le(1.0f)},
        {"setValueToDefault", [](NF* t) { t->setValueToDefault(); }, 1001,
         le<std::int32_t>(3) + le<std::uint32_t>(0) + le(0.25f)},
        {"storeState", [](NF* t) { t->storeState(); }, 1003, le(0.5f)},
        {"restoreState", [](NF* t) { t->restoreState(); }, 1004, QByteArray()},
        {"setMinimum", [](NF* t) { t->setMinimum(-100.0f); }, 1008, le(-100.0f) + le(100.0f)},
        {"setMaximum", [](NF* t) { t->setMaximum(50.0f); }, 1008, le(0.0f) + le(50.0f)},
        {"setRange", [](NF* t) { t->setRange(-1.0f, 1.0f); }, 1008, le(-1.0f) + le(1.0f)},
        {"setFlashing", [](NF* t) { t->setFlashing(true); }, 1005, QByteArray("\x01", 1)},
        {"setEditable", [](NF* t) { t->setEditable(false); }, 1006, QByteArray("\x00", 1)},
        {"setShowSoft", [](NF* t) { t->setShowSoft(true); }, 1007, QByteArray("\x01", 1)},
        {"resetSoftTakeOver", [](NF* t) { t->resetSoftTakeOver(); }, 1010, QByteArray()},
        {"resetNonValueRelated", [](NF* t) { t->resetNonValueRelated(); }, 1011, QByteArray()},
        {"inc", [](NF* t) { t->inc(0.1f); }, 1009, le(0.1f)},
        {"dec", [](NF* t) { t->dec(0.1f); }, 1009, le(-0.1f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts afresh for each case, so one setter's result is not the next one's starting point
        // and one message is expected per round.
        NF* t = hold(linear(0.5f, 0, 100));
        c.call(t);
        const std::vector<State> sent = modifies();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type(), c.code);
        EXPECT_EQ(bytesOf(sent[0]), c.payload);
    }
}

// Stepping works in display units and goes to the nearest step: 0.456 of 0..100 is 45.6, so step 1
// gives 46 and step 10 turns 44.9 into 40. A step of 0 switches it off.
TEST_F(NormalizedFloatTest, ValuesLandOnSteps)
{
    struct Case
    {
        float min, max, step;
        float set;
        float stored;
    };
    const std::vector<Case> cases = {
        {-12, 12, 0.1f, 0.504f, 0.5f}, // 0.096 is less than one step: 0
        {0, 100, 1.0f, 0.456f, 0.46f},
        {0, 100, 0.0f, 0.456f, 0.456f},
        {0, 100, 10.0f, 0.449f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        NF* t = hold(linear(0.0f, c.min, c.max, c.step));
        t->setValue(c.set, 0, 0);
        EXPECT_NEAR(t->value(), c.stored, 1e-6);
    }

    NF* t = hold(linear(0.0f, 0, 100, 1.0f));
    t->setUnnormalized(12.4f);
    EXPECT_NEAR(t->value(), 0.12f, 1e-6);
    // An amount smaller than one step becomes 0 instead of going to the nearest step, so 0.7 does
    // not turn into 1.
    t->setUnnormalized(0.7f); // less than one step
    EXPECT_EQ(t->value(), 0.0f);
    EXPECT_FLOAT_EQ(t->unnormalized(), 0.0f);
}

TEST_F(NormalizedFloatTest, EncoderSteps)
{
    struct Case
    {
        const char* name;
        State initial;
        bool up;
        // The limit is a normalized position on both kinds of scale, while the meaning of diff
        // depends on the scale.
        float diff, limit;
        float sent;
        int changeType;
    };
    // On the linear scale diff counts display units: 50 + 2.5 = 52.5, which lands on step 53. On
    // the decibel scale it is added to the normalized value: 0.5 + 0.1 = 0.6. A move past the
    // limit stops there: 50 + 20 would be 70, but the limit 0.6 holds it at 60, and 0.5 - 0.4 ends
    // at 0.2.
    const std::vector<Case> cases = {
        {"IncByUnits", linear(0.5f, 0, 100, 1.0f), true, 2.5f, 1.0f, 0.53f, 1},
        {"IncToLimit", linear(0.5f, 0, 100, 1.0f), true, 20.0f, 0.6f, 0.6f, 1},
        {"DecByUnits", linear(0.5f, 0, 100, 1.0f), false, 10.0f, 0.0f, 0.4f, 2},
        {"DecToLimit", linear(0.5f, 0, 100, 1.0f), false, 30.0f, 0.3f, 0.3f, 2},
        {"DecibelIncNormalized", NF::createInitialState(0.5f, 1, 0, 1, 0, "", NF::Decibel, 0), true, 0.1f, 1.0f, 0.6f,
         1},
        {"DecibelIncLimited", NF::createInitialState(0.5f, 1, 0, 1, 0, "", NF::Decibel, 0), true, 0.4f, 0.7f, 0.7f, 1},
        {"DecibelDecLimited", NF::createInitialState(0.5f, 1, 0, 1, 0, "", NF::Decibel, 0), false, 0.4f, 0.2f, 0.2f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NF* t = hold(c.initial);
        if (c.up)
            t->incValue(c.diff, c.limit, 0.0f, false);
        else
            t->decValue(c.diff, c.limit, 1.0f, false);
        const std::vector<State> sent = modifies();
        ASSERT_EQ(sent.size(), 1u);
        // Encoder steps go out as a finished absolute value from source 0, unlike inc and dec,
        // which send the amount and leave the sum to the fold. The change type still tells the
        // direction.
        EXPECT_EQ(sent[0].type(), 1001);
        EXPECT_EQ(fieldOf<std::int32_t>(sent[0], 0), c.changeType);
        EXPECT_EQ(fieldOf<std::uint32_t>(sent[0], 4), 0u);
        EXPECT_NEAR(fieldOf<float>(sent[0], 8), c.sent, 1e-6);
        EXPECT_EQ(t->lastChangeType(), c.changeType);
    }
}

TEST_F(NormalizedFloatTest, RangeChangeKeepsTheNormalizedValue)
{
    NF* t = hold(linear(0.5f, 0, 100, 0, "%.1f"));
    EXPECT_EQ(t->string(), "50.0");
    // A new range leaves the position alone and so moves the displayed number: halfway through
    // 50..100 is 75, through 50..60 it is 55, and through -10..10 it is 0.
    t->setMinimum(50.0f);
    EXPECT_FLOAT_EQ(t->value(), 0.5f);
    EXPECT_EQ(t->string(), "75.0");
    t->setMaximum(60.0f);
    EXPECT_EQ(t->string(), "55.0");
    t->setRange(-10.0f, 10.0f);
    EXPECT_EQ(t->string(), "0.0");
    EXPECT_FLOAT_EQ(t->minimum(), -10.0f);
    EXPECT_FLOAT_EQ(t->maximum(), 10.0f);
}

TEST_F(NormalizedFloatTest, SetStringParsesDisplayUnits)
{
    NF* t = hold(linear(0.5f, -12, 12, 0, "%.1f"));
    int stringSignals = 0;
    QObject::connect(t, &NF::stringChanged, [&stringSignals] { ++stringSignals; });

    // The number is read in display units: (3 + 12) / 24 = 0.625.
    t->setString("3");
    EXPECT_FLOAT_EQ(t->value(), 0.625f);
    EXPECT_EQ(t->string(), "3.0");
    EXPECT_TRUE(modifies().empty()); // a replace, not a change message

    const State before = value();
    stringSignals = 0;
    // Text that is not a number leaves the very same payload in place, as the pointer comparison
    // shows. The signal is still sent once, so a listener reads the old text again.
    t->setString("loud");
    EXPECT_EQ(value().data(), before.data());
    EXPECT_EQ(stringSignals, 1);
}

TEST_F(NormalizedFloatTest, StoreRestoreAndDefault)
{
    NF* t = hold(linear(0.5f));
    // Replaces the stored 0.25 that came from the default, so getting 0.5 back after the restore
    // shows that storing worked.
    t->storeState();
    t->setValue(0.9f, 0, 0);
    t->restoreState();
    EXPECT_FLOAT_EQ(t->value(), 0.5f);
    EXPECT_EQ(t->lastChangeType(), 0);

    t->setDefaultValue(0.1f);
    EXPECT_FLOAT_EQ(t->defaultValue(), 0.1f);
    // Changing the default and going back to it both report change type 3, so a listener cannot
    // tell them apart by the type.
    EXPECT_EQ(t->lastChangeType(), 3);
    t->setValueToDefault();
    EXPECT_FLOAT_EQ(t->value(), 0.1f);
    EXPECT_EQ(t->lastChangeType(), 3);
}

// ---------------------------------------------------------------------------
// Folding change messages

TEST_F(NormalizedFloatTest, FoldingChangeMessages)
{
    NF* t = hold(linear(0.5f));
    // The starting point differs from a clean state on purpose: source 9, out of sync, shown soft
    // and close to the top. That makes visible which messages clear the controller's part and
    // where an increase is limited.
    const State current = withSituation(linear(0.95f), 9, false, true, 0.95f, 0.2f);
    struct Case
    {
        const char* name;
        State change;
        std::function<void(const Fields&)> check;
    };
    // Storing is the one case here that is checked to keep source 9; the cases that look for
    // source 0 hand the value back to the program. Restoring gives 0.25, the stored value that
    // linear starts with. The increase would reach 1.05 and is limited to 1, and a new range does
    // not move the value.
    const std::vector<Case> cases = {
        {"Default", NFUtils::makeChangeDefaultValue(0.3f),
         [](const Fields& f) {
             EXPECT_FLOAT_EQ(f.defaultValue, 0.3f);
             EXPECT_EQ(f.changeType, 3);
             EXPECT_EQ(f.source, 0u);
         }},
        {"Store", NFUtils::makeStoreValue(0.7f),
         [](const Fields& f) {
             EXPECT_FLOAT_EQ(f.stored, 0.7f);
             EXPECT_EQ(f.source, 9u);
         }},
        {"Restore", State(1004, 0),
         [](const Fields& f) {
             EXPECT_FLOAT_EQ(f.value, 0.25f);
             EXPECT_EQ(f.changeType, 0);
             EXPECT_EQ(f.source, 0u);
         }},
        {"Flashing", NFUtils::makeFlashing(true),
         [](const Fields& f) {
             EXPECT_TRUE(f.flashing);
             EXPECT_EQ(f.changeType, 8);
         }},
        {"Editable", NFUtils::makeEditable(false),
         [](const Fields& f) {
             EXPECT_FALSE(f.editable);
             EXPECT_EQ(f.changeType, 5);
         }},
        {"ShowSoft", NFUtils::makeShowSoft(false),
         [](const Fields& f) {
             EXPECT_FALSE(f.showSoft);
             EXPECT_EQ(f.changeType, 6);
         }},
        {"MinMax", NFUtils::makeSetMinMax(-5, 5),
         [](const Fields& f) {
             EXPECT_FLOAT_EQ(f.minimum, -5);
             EXPECT_FLOAT_EQ(f.maximum, 5);
             EXPECT_FLOAT_EQ(f.value, 0.95f);
             EXPECT_EQ(f.source, 0u);
         }},
        {"IncUp", NFUtils::makeIncDecValue(0.1f),
         [](const Fields& f) {
             EXPECT_FLOAT_EQ(f.value, 1.0f);
             EXPECT_EQ(f.changeType, 1);
             EXPECT_EQ(f.source, 0u);
         }},
        {"IncDown", NFUtils::makeIncDecValue(-0.1f),
         [](const Fields& f) {
             EXPECT_FLOAT_EQ(f.value, 0.85f);
             EXPECT_EQ(f.changeType, 2);
         }},
        {"ResetSoft", State(1010, 0),
         [](const Fields& f) {
             EXPECT_EQ(f.source, 0u);
             EXPECT_TRUE(f.inSync);
             EXPECT_FALSE(f.showSoft);
             EXPECT_EQ(f.changeType, 6);
         }},
        {"ResetNonValue", State(1011, 0),
         [](const Fields& f) {
             EXPECT_EQ(f.source, 0u);
             EXPECT_TRUE(f.inSync);
             EXPECT_FALSE(f.showSoft);
             EXPECT_EQ(f.changeType, 0);
         }},
    };
    const QByteArray before = bytesOf(current);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fold works on the two States it is given, so it can be tested without sending a
        // message.
        const State next = t->modifyState(current, c.change);
        // A different pointer shows that the fold made a new payload; others may still hold the
        // current one.
        EXPECT_NE(next.data(), current.data());
        EXPECT_EQ(next.size(), current.size());
        c.check(fieldsOf(next));
    }
    EXPECT_EQ(bytesOf(current), before); // the current payload is never written

    // An unknown message type is no error: the same payload comes back and nothing changes.
    const State unknown = t->modifyState(current, State(1013, 6));
    EXPECT_EQ(unknown.data(), current.data());
}

TEST_F(NormalizedFloatTest, MergeOnlySameSourceAndChangeType)
{
    NF* t = hold(linear());
    struct Case
    {
        State earlier, later;
        bool merges;
    };
    // Two value messages fold into one just when source and change type both agree. A different
    // source must stay separate because take-over depends on who reports, and a different change
    // type because listeners can read it. Increases and flags are not merged, even two flag
    // messages of the same type.
    const std::vector<Case> cases = {
        {NFUtils::makeChangeValue(0.1f, 7, 0), NFUtils::makeChangeValue(0.9f, 7, 0), true},
        {NFUtils::makeChangeValue(0.1f, 7, 0), NFUtils::makeChangeValue(0.9f, 8, 0), false},
        {NFUtils::makeChangeValue(0.1f, 7, 0), NFUtils::makeChangeValue(0.9f, 7, 1), false},
        {NFUtils::makeChangeValue(0.1f, 7, 0), NFUtils::makeIncDecValue(0.1f), false},
        {NFUtils::makeFlashing(true), NFUtils::makeFlashing(false), false},
    };
    for (const Case& c : cases) {
        // A copy, since merge takes a State it could write to. On success the later message stands
        // for both and so has to come out unchanged.
        State later = c.later;
        const QByteArray laterBytes = bytesOf(later);
        EXPECT_EQ(t->merge(c.earlier, later), c.merges);
        EXPECT_EQ(bytesOf(later), laterBytes);
    }
}

// ---------------------------------------------------------------------------
// Soft take-over

struct SoftCase
{
    const char* name;
    std::uint32_t previousSource;
    bool inSync;
    float value, softValue;
    // The source argument as the caller gives it, flag bits included. source_ below is what
    // remains of it in the value.
    std::uint32_t word;
    float reported;
    // expectations
    float value_;
    bool inSync_, showSoft_;
    float softValue_;
    // Fields with a trailing underscore are the expected results; those without are the situation
    // before the call.
    std::uint32_t source_;
};

class SoftTakeOver : public NormalizedFloatTest, public ::testing::WithParamInterface<SoftCase>
{};

TEST_P(SoftTakeOver, DecidesWhoMovesTheValue)
{
    const SoftCase& c = GetParam();
    // Builds the earlier situation directly in the payload, so one report is enough to reach the
    // case and no history has to be played first.
    NF* t = hold(withSituation(linear(), c.previousSource, c.inSync, false, c.value, c.softValue));
    t->setValue(c.reported, c.word, 0);
    const Fields f = fieldsOf(value());
    EXPECT_FLOAT_EQ(f.value, c.value_);
    EXPECT_EQ(f.inSync, c.inSync_);
    EXPECT_EQ(f.showSoft, c.showSoft_);
    EXPECT_FLOAT_EQ(f.softValue, c.softValue_);
    EXPECT_EQ(f.source, c.source_);
    EXPECT_FLOAT_EQ(t->softValue(), c.softValue_);
    EXPECT_EQ(t->showSoft(), c.showSoft_);
}

// The program and source 1 move the value at once, and so does the flagged 0x10000009, even from
// 0.1 to 0.95. A new controller 9 takes over if it is within 0.05: 0.52 against 0.5 does, 0.9 does
// not and is kept as soft value. A waiting controller takes over when its reports reach or pass
// the value: 0.7 then 0.15 passes 0.2, but 0.3 then 0.4 stays below 0.5. A word with the top bit
// set changes just the source and soft value.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftTakeOver,
    ::testing::Values(
        // The program after a soft controller: the controller must catch the new value.
        SoftCase {"ProgramAfterController", 7, true, 0.5f, 0.5f, 0, 0.2f, 0.2f, false, false, 0.5f, 0},
        SoftCase {"ProgramAfterProgram", 0, true, 0.5f, 0.5f, 0, 0.2f, 0.2f, true, false, 0.2f, 0},
        SoftCase {"PlainController", 7, false, 0.5f, 0.9f, 1, 0.1f, 0.1f, true, true, 0.1f, 1},
        SoftCase {"ImmediateTakeOver", 0, true, 0.1f, 0.1f, 0x10000009u, 0.95f, 0.95f, true, true, 0.95f, 9},
        SoftCase {"OtherControllerNear", 0, true, 0.5f, 0.5f, 9, 0.52f, 0.52f, true, false, 0.52f, 9},
        SoftCase {"OtherControllerFar", 0, true, 0.5f, 0.5f, 9, 0.9f, 0.5f, false, true, 0.9f, 9},
        SoftCase {"SameControllerInSync", 9, true, 0.5f, 0.5f, 9, 0.9f, 0.9f, true, true, 0.9f, 9},
        SoftCase {"SameControllerStillAbove", 9, false, 0.2f, 0.8f, 9, 0.7f, 0.2f, false, false, 0.7f, 9},
        SoftCase {"SameControllerCrossesDown", 9, false, 0.2f, 0.7f, 9, 0.15f, 0.15f, true, false, 0.15f, 9},
        SoftCase {"SameControllerReachesFromBelow", 9, false, 0.5f, 0.3f, 9, 0.6f, 0.6f, true, false, 0.6f, 9},
        SoftCase {"SameControllerStillBelow", 9, false, 0.5f, 0.3f, 9, 0.4f, 0.5f, false, false, 0.4f, 9},
        SoftCase {"NegativeSourceOnlyRecorded", 0, true, 0.5f, 0.5f, 0x80000000u, 0.9f, 0.5f, true, false, 0.9f,
                  0x80000000u}),
    [](const ::testing::TestParamInfo<SoftCase>& info) { return std::string(info.param.name); });

TEST_F(NormalizedFloatTest, SoftTakeOverStory)
{
    NF* t = hold(linear(0.5f));
    t->setValue(0.52f, 7, 0); // controller 7 comes near and takes over
    // Once in sync, controller 7 may jump: 0.8 is far from 0.52 but is followed, because the
    // distance rule applies to taking over and not to later moves.
    t->setValue(0.8f, 7, 0);
    EXPECT_FLOAT_EQ(t->value(), 0.8f);

    t->setValue(0.2f); // the GUI moves the value away
    EXPECT_FLOAT_EQ(t->value(), 0.2f);
    // The controller's last position stays as soft value. The program is now the source, so the
    // next report from 7 is judged like that of a new controller.
    EXPECT_FLOAT_EQ(t->softValue(), 0.8f);

    t->setValue(0.7f, 7, 0); // judged by the 0.05 rule: waits, shown soft
    EXPECT_FLOAT_EQ(t->value(), 0.2f);
    EXPECT_TRUE(t->showSoft());
    EXPECT_FLOAT_EQ(t->softValue(), 0.7f);

    t->setValue(0.15f, 7, 0); // crosses the value: caught
    EXPECT_FLOAT_EQ(t->value(), 0.15f);
    // In sync again after the catch, so the value follows without a distance check.
    t->setValue(0.4f, 7, 0);
    EXPECT_FLOAT_EQ(t->value(), 0.4f);

    t->resetSoftTakeOver();
    EXPECT_FALSE(t->showSoft());
    EXPECT_EQ(t->lastChangeType(), 6);
}

// A change type of -1 in the message means that the last one stays: 8 from the flashing change
// survives the new value, and 4 then replaces it. The setter takes an unsigned number, hence the
// cast.
TEST_F(NormalizedFloatTest, KeepChangeTypeInValueMessage)
{
    NF* t = hold(linear());
    t->setFlashing(true);
    EXPECT_EQ(t->lastChangeType(), 8);
    t->setValue(0.3f, 0, unsigned(-1));
    EXPECT_EQ(t->lastChangeType(), 8);
    t->setValue(0.4f, 0, 4);
    EXPECT_EQ(t->lastChangeType(), 4);
}

// ---------------------------------------------------------------------------
// Qt face and controller interface

TEST_F(NormalizedFloatTest, SignalsInOrderOnEveryChange)
{
    NF* t = hold(linear());
    SignalLog log;
    log.watch(t, &NF::valueChanged, "value");
    log.watch(t, &NF::stringChanged, "string");
    log.watch(t, &NF::softValueChanged, "soft");
    log.watch(t, &NF::flashChanged, "flash");
    log.watch(t, &NF::editableChanged, "editable");
    log.watch(t, &NF::showSoftChanged, "showSoft");
    log.watch(t, &NF::minimumChanged, "minimum");
    log.watch(t, &NF::maximumChanged, "maximum");
    log.watch(t, &NF::defaultValueChanged, "default");
    log.watch(t, &Translator::stateChanged, "state");
    // One flag changes, yet the signals of the other fields are sent as well, in a fixed order
    // with stateChanged last. A listener must therefore not conclude from a signal that its own
    // field has a new value.
    t->setFlashing(true);
    EXPECT_EQ(log.names,
              QStringList({"value", "string", "soft", "flash", "editable", "showSoft", "minimum", "maximum", "default",
                           "state"}));
}

TEST_F(NormalizedFloatTest, QmlProperties)
{
    NF* t = hold(NF::createInitialState(0.5f, 0.5f, -26, 6, 0, "%.2f dB", NF::Bipolar, 0));
    EXPECT_FLOAT_EQ(qmlRead(t, "value").toFloat(), 0.5f);
    EXPECT_EQ(qmlRead(t, "string").toString(), "0.00 dB");
    EXPECT_FLOAT_EQ(qmlRead(t, "zeroValue").toFloat(), 0.5f);
    EXPECT_FLOAT_EQ(qmlRead(t, "minimum").toFloat(), -26.0f);

    EXPECT_TRUE(qmlWrite(t, "value", 0.75f));
    EXPECT_EQ(t->string(), "3.00 dB");
    // Writing the property counts as a move by the program, so it does not take part in soft
    // take-over as a controller would.
    EXPECT_EQ(fieldsOf(value()).source, 0u);
    EXPECT_TRUE(qmlWrite(t, "unnormalized", -13.0f));
    EXPECT_FLOAT_EQ(t->value(), 0.25f);
    // The value goes from 0.25 to the minimum, as -26 is read in display units and is the lower
    // bound.
    EXPECT_TRUE(qmlWrite(t, "string", "-26"));
    EXPECT_FLOAT_EQ(t->value(), 0.0f);
    EXPECT_TRUE(qmlWrite(t, "defaultValue", 0.6f));
    EXPECT_FLOAT_EQ(t->defaultValue(), 0.6f);

    // These can be read from QML but not written; changing the range or the flags takes a call to
    // the setter.
    for (const char* readOnly : {"flashing", "softValue", "editable", "minimum", "maximum", "showSoft", "zeroValue"})
        EXPECT_FALSE(qmlWrite(t, readOnly, 1)) << readOnly;

    // The increase has to be reachable by name for QML. It adds to the 0 left by the string write
    // above, so 0.25 is the full result.
    EXPECT_TRUE(QMetaObject::invokeMethod(t, "inc", Q_ARG(float, 0.25f)));
    EXPECT_FLOAT_EQ(t->value(), 0.25f);
}

TEST_F(NormalizedFloatTest, ControllerInterface)
{
    NF* t = hold(linear(0.5f, 0, 100, 0, "%.0f"));
    // Goes through the controller interface as a caller would that does not know the concrete
    // class.
    auto* controller = dynamic_cast<ExternalControllerTranslator*>(property->translator());
    ASSERT_NE(controller, nullptr);
    EXPECT_STREQ(controller->getType(), "ContinuousValue");
    controller->setValue(0.3f, 0, 4); // a snapshot recall
    EXPECT_FLOAT_EQ(controller->value(), 0.3f);
    EXPECT_EQ(controller->lastChangeType(), 4);
    EXPECT_EQ(controller->getText(), "30");
    EXPECT_FLOAT_EQ(controller->unnormalized(), 30.0f);
    // The interface asks for this setter, but a normalized float keeps no learned expression, so
    // reading it back gives an empty one.
    controller->setLearnedExpression("x");
    EXPECT_TRUE(controller->learnedExpression().isEmpty());
    EXPECT_EQ(t, dynamic_cast<NF*>(controller));
}

TEST(NormalizedFloatMisuse, DefaultConstructionIsFatal)
{
    // Both helpers must exist before the object is built, because the constructor itself reports
    // the fatal error. The test goes on afterwards to look at the log.
    FatalErrorsRefused refused;
    LogCapture log;
    zem::refptr<NF> orphan(new NF);
    EXPECT_TRUE(log.contains("WARNING: A SURPRISINGLY FATAL ERROR OCCURRED"));
}

// ---------------------------------------------------------------------------
// Mended: stored formats are checked before formatting

struct FormatCase
{
    const char* format;
    bool usable;
};

class StoredFormat : public NormalizedFloatTest, public ::testing::WithParamInterface<FormatCase>
{};

TEST_P(StoredFormat, OnlyOneFloatingConversionReachesTheFormatter)
{
    const FormatCase& c = GetParam();
    // Half of 0..10 is 5, the number that the expected text below is formatted from.
    NF* t = hold(NF::createInitialState(0.5f, 0, 0, 10, 0, c.format, NF::Linear, 0));
    // Starts after the value is in place, so the count covers the messages of this one string()
    // call.
    LogCapture log;
    const QString text = t->string();
    if (c.usable) {
        EXPECT_EQ(text, QString::asprintf(c.format, 5.0));
        EXPECT_TRUE(log.messages().isEmpty());
    } else {
        // A refused format gives an empty text and one log line, and the call still returns
        // normally.
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(log.count("using the empty format"), 1);
    }
}

// One double is passed to the formatter, so the format must take exactly one. "%d", "%s", "%n" and
// "%Lf" want another type, "%*f" and "%.*f" a further argument, and two conversions a second
// number. "%%" is plain text and does not count, so "100%%" has no conversion, while "%5.1f%%" has
// one. The limit lies between 99 and 100 for width and precision alike.
INSTANTIATE_TEST_SUITE_P(
    Formats, StoredFormat,
    ::testing::Values(FormatCase {"%.2f dB", true}, FormatCase {"%5.1f%%", true}, FormatCase {"%e", true},
                      FormatCase {"%+08.3lf", true}, FormatCase {"Gain %g x", true}, FormatCase {"%d", false},
                      FormatCase {"%s", false}, FormatCase {"%.2f %.2f", false}, FormatCase {"%n", false},
                      FormatCase {"%*f", false}, FormatCase {"%.*f", false}, FormatCase {"%Lf", false},
                      FormatCase {"%1$f", false}, FormatCase {"no number", false}, FormatCase {"100%%", false},
                      FormatCase {"%", false}, FormatCase {"%%%", false},
                      // Width and precision of at most two digits: a damaged
                      // format must not ask for a text of gigabytes.
                      FormatCase {"%99.99f", true}, FormatCase {"%10.3f dB", true}, FormatCase {"%.f", true},
                      FormatCase {"%100f", false}, FormatCase {"%.100f", false}, FormatCase {"%2000000000f", false},
                      FormatCase {"%.999999999f", false}));

// Mended: a format that ends in a lone "%" (the master section's "%.0f %") shows the
// sign itself, where printf leaves the format undefined; the stored text stays.
TEST_F(NormalizedFloatTest, ALonePercentAtTheEndIsShownAsItself)
{
    // In "%.1f %%%" the first two signs form a pair that prints one, and the lone last sign adds
    // another, giving "50.0 %%". "%.0f %%" is an ordinary pair and shows a single sign.
    const struct
    {
        const char* format;
        const char* shown;
    } cases[] = {{"%.0f %", "50 %"}, {"%.2f%", "50.00%"}, {"%.1f %%%", "50.0 %%"}, {"%.0f %%", "50 %"}};
    for (const auto& c : cases) {
        NF* t = hold(NF::createInitialState(0.5f, 0, 0, 100, -1, c.format, NF::Linear, 0));
        LogCapture log;
        EXPECT_EQ(t->string(), QString(c.shown)) << c.format;
        EXPECT_TRUE(log.messages().isEmpty()) << c.format;
        // The correction is made while formatting; the payload keeps the text as it was given.
        EXPECT_EQ(PayloadFields::readText(value(), NF::FormatOffset, NF::FormatSize), QByteArray(c.format));
    }
}

TEST_F(NormalizedFloatTest, FormatFieldWithoutItsNulIsNotUsed)
{
    State s = linear(0.5f);
    s = s.clone();
    // Fills the 32 bytes of the format field, its closing NUL included. With "%" put in front the
    // text begins like a valid "%f", but reading it as a C string would run on into the bytes
    // behind the field.
    std::memset(s.writableData() + 44, 'f', 32);
    s.writableData()[44] = '%';
    NF* t = hold(s);
    LogCapture log;
    EXPECT_TRUE(t->string().isEmpty());
    EXPECT_EQ(log.count("Format field without its NUL"), 1);
}

// ---------------------------------------------------------------------------
// Mended: values and messages shorter than their layout are not read past their end

TEST_F(NormalizedFloatTest, ShortValueReadsAsUnset)
{
    const State full = linear(0.7f);
    // 40 bytes end just before the scale. The bytes of the value, 0.7, are still there, but a
    // payload below the full length is not read in part: value, text and flags come back as unset.
    NF* t = hold(State(0, 40, full.data()));
    ASSERT_NE(t, nullptr);
    LogCapture log;
    EXPECT_EQ(t->value(), 0.0f);
    EXPECT_TRUE(t->string().isEmpty());
    EXPECT_FALSE(t->editable());
    EXPECT_EQ(t->lastChangeType(), 0);
    // One line for each of the four reads above, so a short payload is reported again on each
    // read.
    EXPECT_EQ(log.count("shorter than its layout"), 4);

    log.clear();
    // setValue and inc are stopped at different places. The first has to read the held value and
    // gives up before sending; the second sends its amount without that and is refused in
    // modifyState. Together they make the two log lines.
    t->setValue(0.2f, 0, 0); // refused before anything is sent
    EXPECT_TRUE(modifies().empty());
    t->inc(0.1f); // sent, but the fold refuses it
    EXPECT_EQ(value().size(), 40);
    EXPECT_EQ(log.count("shorter than its layout"), 2);

    State cleaned = value();
    NF::cleanSerializedState(&cleaned);
    EXPECT_EQ(bytesOf(cleaned), QByteArray(full.data(), 40));
}

TEST_F(NormalizedFloatTest, ShortChangeMessagesAreRefused)
{
    NF* t = hold(linear(0.5f));
    const State current = value();
    // Each is too short for its type: 8 of 12 bytes for a value, 3 of 4 for a default, 4 of 8 for
    // a range, none of 1 for a flag and 2 of 4 for an increase.
    const std::vector<State> shortMessages = {State(1001, 8), State(1002, 3), State(1008, 4), State(1005, 0),
                                              State(1009, 2)};
    LogCapture log;
    for (const State& change : shortMessages) {
        SCOPED_TRACE(change.type());
        // The same pointer comes back, so a refused message leaves the value untouched instead of
        // being applied in part.
        EXPECT_EQ(t->modifyState(current, change).data(), current.data());
    }
    EXPECT_EQ(log.count("Change message shorter than its layout, refused"), int(shortMessages.size()));
    State later = State(1001, 4);
    // Merging would let the later message replace the earlier one, so a short later message must
    // not be accepted and the complete one stays.
    EXPECT_FALSE(t->merge(NFUtils::makeChangeValue(0, 0, 0), later));
}

// ---------------------------------------------------------------------------
// The translators' clock

TEST(PTUtils, MillisecondClockFollowsThePlatformClock)
{
    // Reading the platform clock before and after shuts the tested reading in between, which holds
    // only if both share origin and unit. Equality is allowed, since the three calls can fall
    // within one millisecond.
    const std::uint64_t before = zem::platform::monotonicMilliseconds();
    const std::uint64_t now = PTUtils::getCurrentTime();
    const std::uint64_t after = zem::platform::monotonicMilliseconds();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

} // namespace NormalizedFloatTranslatorTest_cpp
