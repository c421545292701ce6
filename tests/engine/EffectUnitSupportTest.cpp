// The constant readers the effect units share: text read as a number, a gain constant
// refused with one warning naming the unit and the constant when it is not a finite
// number (the units keeping their gain), and observers let go of every property.
#include "engine/effects/EffectUnitSupport.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace EffectUnitSupportTest_cpp {

using namespace enginetest;

// Checks how effect units read gain constants from the property tree and what they do with text
// that is not a usable number. The first two tests call the shared helpers directly, with this
// observer counting the change notices it receives. The last one sends good, bad and good values
// through real units in a rack and runs a block after each change before looking at the wet gain.
// Log captures are opened just before the step under test, so their counts cover that step alone.
class CountingObserver : public Property::Observer
{
public:
    void stateChanged(Property*) override { ++changes; }
    int changes = 0;
};

TEST(EffectUnitSupportTest, GainConstantIsReadOrRefusedWithOneWarning)
{
    // The two flags differ for "nan": it parses as a floating-point value, so the plain reader
    // accepts it, while the gain reader refuses it.
    struct Case
    {
        const char* text;
        bool read;     // readConstantText
        bool accepted; // readGainConstant
        double gain;   // when accepted
    };
    const Case cases[] = {
        {"1.5", true, true, 1.5},  {"-2", true, true, -2.0},  {"0.25f", true, true, 0.25},
        {"nan", true, false, 0.0}, {"NaN", true, false, 0.0},
    };
    EffectTestTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tree.setConstant("AdditionalGainTest", c.text);
        Property* property = tree.m_map->getProperty("/Constants/AdditionalGainTest");
        // 7.0 matches none of the gains in the table, so a value that was left alone can be told
        // from one that was written.
        double value = 7.0;
        EXPECT_EQ(effectunits::readConstantText(property, value), c.read);
        LogCapture log;
        double gain = 7.0;
        EXPECT_EQ(effectunits::readGainConstant(property, "Unit", gain), c.accepted);
        EXPECT_EQ(gain, c.accepted ? c.gain : 7.0) << "a refused gain leaves the value alone";
        EXPECT_EQ(log.count("Unit: \"/Constants/AdditionalGainTest\" is not a number; kept"), c.accepted ? 0 : 1);
        // Together with the count above, this shows that the refusal logs its one warning and
        // nothing else.
        EXPECT_EQ(log.messages().size(), c.accepted ? 0 : 1);
    }

    // No text to read: refused without a word.
    tree.m_map->registerProperty("/Engine/SomeSwitch",
                                 TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
    // A switch property holds no text and a null pointer is no property. Both readers return false
    // for them, leave the value at 7.0 and log nothing, unlike the refused "nan".
    LogCapture log;
    double value = 7.0;
    EXPECT_FALSE(effectunits::readConstantText(tree.m_map->getProperty("/Engine/SomeSwitch"), value));
    EXPECT_FALSE(effectunits::readConstantText(nullptr, value));
    EXPECT_FALSE(effectunits::readGainConstant(tree.m_map->getProperty("/Engine/SomeSwitch"), "Unit", value));
    EXPECT_FALSE(effectunits::readGainConstant(nullptr, "Unit", value));
    EXPECT_EQ(value, 7.0);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(EffectUnitSupportTest, StopObservingLetsGoOfEveryProperty)
{
    EffectTestTree tree;
    tree.setConstant("A", "1");
    tree.setConstant("B", "2");
    zem::refptr<Property> a = tree.m_map->getProperty("/Constants/A");
    zem::refptr<Property> b = tree.m_map->getProperty("/Constants/B");
    // An empty entry in the list, which stopObserving has to step over on its way to the property
    // after it.
    zem::refptr<Property> none;
    auto set = [](Property* property, const char* text) {
        dynamic_cast<StringTranslator*>(property->translator())->setString(text);
    };
    CountingObserver observer;
    a->addObserver(&observer);
    b->addObserver(&observer);
    set(a.get(), "3");
    set(b.get(), "4");
    ASSERT_EQ(observer.changes, 4) << "one on adding, one on each change";

    // stopObserving clears the reference pointers it is given, so plain pointers are kept to
    // change the properties afterwards.
    Property* const heldA = a.get();
    Property* const heldB = b.get(); // the map keeps them
    effectunits::stopObserving(&observer, {&a, &none, &b});
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    set(heldA, "5");
    set(heldB, "6");
    EXPECT_EQ(observer.changes, 4) << "no change reaches an observer that stopped";
}

// Every unit with a gain constant keeps its wet gain when the constant is not a number,
// says so once, and takes the next good value.
TEST(EffectUnitSupportTest, UnitsKeepTheirGainWhenTheConstantIsNotANumber)
{
    // The name the rack knows, the constant the unit reads and the name in its warning are
    // separate columns because they can differ: Delay warns as DualMonoDelay, and Brake and
    // Distortion read the repeat gain.
    struct Case
    {
        const char* unit;
        const char* constant;
        const char* logName;
    };
    const Case cases[] = {
        {"Brake", "AdditionalGainRepeat", "Brake"},           {"Delay", "AdditionalGainDelay", "DualMonoDelay"},
        {"Repeat", "AdditionalGainRepeat", "Repeat"},         {"Strobe", "AdditionalGainStrobe", "Strobe"},
        {"Distortion", "AdditionalGainRepeat", "Distortion"}, {"Reverse", "AdditionalGainReverse", "Reverse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        SingleUnitRack h;
        // Set before the rack is made, so the constant already exists when the unit is created.
        h.setConstant(c.constant, "0.5");
        h.makeRack(44100.0);
        h.enable(0, c.unit, 0.5);
        Effect* unit = h.unit<Effect>(0);
        ASSERT_NE(unit, nullptr);
        std::vector<double> left(256, 0.0), right(256, 0.0);
        h.setConstant(c.constant, "0.75");
        // The gain is looked at only after a block has run, so the change has had its turn on the
        // audio side.
        h.run(left, right);
        ASSERT_EQ(unit->getWetGain(), 0.75);

        LogCapture log;
        h.setConstant(c.constant, "nan");
        h.run(left, right);
        EXPECT_EQ(unit->getWetGain(), 0.75);
        EXPECT_EQ(log.count(QString("%1: \"/Constants/%2\" is not a number; kept").arg(c.logName, c.constant)), 1);

        // A good value after the refused one shows that the unit still follows the constant.
        h.setConstant(c.constant, "0.25");
        h.run(left, right);
        EXPECT_EQ(unit->getWetGain(), 0.25);
    }
}

} // namespace EffectUnitSupportTest_cpp
