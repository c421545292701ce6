// Reading tuning constants as numbers and text with defaults.
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/files/SimpleLoader.h"
#include "foundation/state/StateMap.h"
#include "foundation/files/StatePreferences.h"
#include "foundation/translators/TranslatorFactory.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace StatePreferencesTest_cpp {

class StatePreferencesTest : public ::testing::Test
{
protected:
    StatePreferencesTest()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
    {
    }

    // Stores the text under the "/Constants/" prefix with which the tests build their
    // StatePreferences, so setText("Value", ...) and intValue("Value", ...) meet at
    // "/Constants/Value".
    void setText(const char* name, const char* text)
    {
        SimpleLoader::setStringProperty(m_map.get(), QStringLiteral("/Constants/") + QString::fromUtf8(name),
                                        QString::fromUtf8(text));
    }

    zem::refptr<StateMap> m_map;
};

TEST_F(StatePreferencesTest, IntegersFromText)
{
    struct Case
    {
        const char* text;
        int expected; // with the default 4
    };
    // Fractions are cut toward zero ("0.25" gives 0, "-1.9" gives -1) and exponents are read
    // ("1e3" gives 1000). Words, hex, nan, inf and numbers beyond the int range such as "1e20"
    // give the default 4, while 2147483647, the largest 32-bit int, still passes.
    const std::vector<Case> cases = {
        {"60", 60}, {"-7", -7},  {"0.25", 0}, {"-1.9", -1}, {"1e3", 1000}, {"True", 4},
        {"", 4},    {"0x10", 4}, {"nan", 4},  {"inf", 4},   {"1e20", 4},   {"2147483647", 2147483647},
    };
    StatePreferences preferences(m_map.get(), "/Constants/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same property is overwritten in each round. After "1e3" has left 1000 there, "True"
        // must yield 4, so a result kept from the round before would show.
        setText("Value", c.text);
        EXPECT_EQ(preferences.intValue("Value", 4), c.expected);
    }
}

TEST_F(StatePreferencesTest, FloatsFromText)
{
    struct Case
    {
        const char* text;
        float expected; // with the default 60
    };
    const std::vector<Case> cases = {
        {"0.025", 0.025f}, {"60", 60.0f},  {"1e3", 1000.0f}, {"-2.5", -2.5f},
        {"True", 60.0f},   {"abc", 60.0f}, {"", 60.0f},
    };
    StatePreferences preferences(m_map.get(), "/Constants/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setText("WheelRampUpTime", c.text);
        EXPECT_FLOAT_EQ(preferences.floatValue("WheelRampUpTime", 60.0f), c.expected);
    }
}

TEST_F(StatePreferencesTest, MissingAndNonTextValuesGiveTheDefault)
{
    StatePreferences preferences(m_map.get(), "/Constants/");
    // This read must come first: it creates the property as a side effect. The getters below then
    // meet a property that exists but is unset, and still have to give their defaults.
    EXPECT_FLOAT_EQ(preferences.floatValue("Missing", 0.5f), 0.5f);
    ASSERT_TRUE(m_map->propertyExists("/Constants/Missing")) << "the lookup leaves an unset property";
    EXPECT_EQ(m_map->getProperty("/Constants/Missing")->state().type(), State::Unset);
    EXPECT_EQ(preferences.intValue("Missing", 4), 4);
    EXPECT_EQ(preferences.stringValue("Missing", "fallback"), QStringLiteral("fallback"));

    // The property holds the integer 9, yet intValue gives 4: the getters read text states and do
    // not convert other value types.
    m_map->getProperty("/Constants/Number")->replace(IntegerTranslator::createInitialState(9, 0, 10), true);
    EXPECT_EQ(preferences.intValue("Number", 4), 4);
    EXPECT_FLOAT_EQ(preferences.floatValue("Number", 1.5f), 1.5f);
    EXPECT_EQ(preferences.stringValue("Number", "none"), QStringLiteral("none"));

    setText("Name", "Deck A");
    EXPECT_EQ(preferences.stringValue("Name", "none"), QStringLiteral("Deck A"));
}

TEST_F(StatePreferencesTest, ConstantsFileFeedsThePreferences)
{
    QTemporaryDir dir;
    const QString fileName = dir.path() + QStringLiteral("/Constants.txt");
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Engine\n/Constants/NumFX 5\n/Constants/TimeStretchSpeedUpFadeDuration 0.025\n"
               "/Constants/TimeStretchJumpsPerSecond 15\n");
    // Closing writes the buffered lines to disk before SimpleLoader opens the file by its name.
    file.close();

    ASSERT_TRUE(SimpleLoader::load(fileName, m_map.get(), QString()));
    StatePreferences preferences(m_map.get(), "/Constants/");
    // The defaults differ from the file's values (4 against 5, 0.035 against 0.025, 3 against 15),
    // so a pass proves that the line was loaded. WheelRampUpTime is not in the file and falls back
    // to 60.
    EXPECT_EQ(preferences.intValue("NumFX", 4), 5);
    EXPECT_FLOAT_EQ(preferences.floatValue("TimeStretchSpeedUpFadeDuration", 0.035f), 0.025f);
    EXPECT_EQ(preferences.intValue("TimeStretchJumpsPerSecond", 3), 15);
    EXPECT_FLOAT_EQ(preferences.floatValue("WheelRampUpTime", 60.0f), 60.0f);
}

} // namespace StatePreferencesTest_cpp
