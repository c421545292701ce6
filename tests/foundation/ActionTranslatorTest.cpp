// The hold-action and trigger-action values: their own type codes on the
// two-state payload, and the trigger readers that confirmation filters use.
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "tests/common/LogCapture.h"
#include "foundation/translators/TSUtils.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <gtest/gtest.h>

namespace ActionTranslatorTest_cpp {

using namespace translatortest;

// Builds hold and trigger states from one fixed set of arguments, then checks them at two levels.
// The layout tests compare raw States and the static readers, so they need no property. The
// fixture tests put a State into a property through hold(), take the translator that the property
// chose for the type code, and drive it with calls whose effect is read back from the property's
// state.
class ActionTest : public TranslatorFixture
{};

// The third argument is the text shown while off and the fourth the text while on, so a pressed
// hold action reads "Button Pressed".
State holdState(bool on)
{
    return ActionHoldTranslator::createInitialState(on, false, "Button Released", "Button Pressed");
}

// Off reads "Button Down" and on reads "Button Released", the wording that the switching test
// below expects.
State triggerState(bool on)
{
    return ActionTriggerTranslator::createInitialState(on, false, "Button Down", "Button Released");
}

TEST(ActionLayout, TwoStatePayloadUnderOwnTypeCodes)
{
    // All three states are made from the same arguments, so their payloads can be compared byte
    // for byte and the type code is left as the only difference.
    const State twoState = TwoStateTranslator::createInitialState(true, false, "Button Down", "Button Released");
    const State trigger = triggerState(true);
    const State hold = ActionHoldTranslator::createInitialState(true, false, "Button Down", "Button Released");
    EXPECT_EQ(trigger.type(), 3);
    EXPECT_EQ(hold.type(), 2);
    EXPECT_EQ(trigger.size(), 144);
    EXPECT_EQ(hold.size(), 144);
    EXPECT_EQ(bytesOf(trigger), bytesOf(twoState));
    EXPECT_EQ(bytesOf(hold), bytesOf(twoState));
    // The payload says on, yet the two-state reader answers false: it goes by the type code and
    // does not accept 3 or 2.
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(trigger));
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(hold));
}

TEST(ActionLayout, StateFromState)
{
    const State on = triggerState(true);
    struct Case
    {
        const char* name;
        State state;
        int expected;
    };
    // The result has three values: 0 for off, 1 for on and -1 for a State that is not a trigger.
    // Type and size must both match, so the same bytes under type 1 or 2, or one byte fewer, give
    // -1. The long case passes no data because "on" holds only 144 bytes.
    const std::vector<Case> cases = {
        {"TriggerOff", triggerState(false), 0},
        {"TriggerOn", on, 1},
        {"TwoState", State(1, 144, on.data()), -1},
        {"Hold", State(2, 144, on.data()), -1},
        {"ShortTrigger", State(3, 143, on.data()), -1},
        {"LongTrigger", State(3, 145), -1},
        {"Unset", State(), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionTriggerTranslator::stateFromState(c.state), c.expected) << c.name;
}

TEST(ActionLayout, StateFromStateModify)
{
    struct Case
    {
        const char* name;
        State change;
        int expected;
    };
    // Only a toggle change of the exact size tells a new state; 5 and 7 bytes are both turned
    // down. A complete trigger state also gives -1 here, though stateFromState would read it as 1.
    const std::vector<Case> cases = {
        {"ToggleOn", TSUtils::makeToggleValue(true, 0, 0), 1},
        {"ToggleOff", TSUtils::makeToggleValue(false, 5, 1), 0},
        {"ShowSoft", TSUtils::makeShowSoft(true), -1},
        {"ToggleOfOtherSize", State(1013, 7), -1},
        {"ShortToggle", State(1013, 5), -1},
        {"Replace", triggerState(true), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionTriggerTranslator::stateFromStateModify(c.change), c.expected) << c.name;
}

TEST_F(ActionTest, FactoryMakesEachClass)
{
    struct Case
    {
        State state;
        const char* type;
    };
    const std::vector<Case> cases = {
        {TwoStateTranslator::createInitialState(false, false, "", ""), "TwoStateValue"},
        {holdState(false), "HoldAction"},
        {triggerState(false), "Action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Property* property = hold(c.state);
        auto* controller = dynamic_cast<ExternalControllerTranslator*>(property->translator());
        // The check has to stop the test, because the next line dereferences the pointer.
        ASSERT_NE(controller, nullptr);
        EXPECT_STREQ(controller->getType(), c.type);
    }
    EXPECT_NE(translatorOf<ActionHoldTranslator>(hold(holdState(false))), nullptr);
    EXPECT_NE(translatorOf<ActionTriggerTranslator>(hold(triggerState(false))), nullptr);
}

TEST_F(ActionTest, TriggerSwitchesLikeATwoState)
{
    Property* property = hold(triggerState(false));
    auto* t = translatorOf<ActionTriggerTranslator>(property);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ActionTriggerTranslator::stateFromState(property->state()), 0);
    EXPECT_EQ(t->string(), "Button Down");
    t->toggle(true);
    EXPECT_EQ(ActionTriggerTranslator::stateFromState(property->state()), 1);
    // The toggle is folded into the held value, which must keep type 3; with another code the
    // property would choose another translator.
    EXPECT_EQ(property->state().type(), 3);
    EXPECT_EQ(t->string(), "Button Released");
    t->setFlashing(true);
    EXPECT_TRUE(t->flashing());
    EXPECT_EQ(t->lastChangeType(), 8);
}

TEST_F(ActionTest, HoldFollowsItsButton)
{
    Property* property = hold(holdState(false));
    auto* t = translatorOf<ActionHoldTranslator>(property);
    ASSERT_NE(t, nullptr);
    // A controller value of 1.0 switches the action on and 0.0 switches it off again, so the state
    // lasts as long as the press.
    t->setValue(1.0f, 1, 0); // pressed on a controller
    EXPECT_TRUE(t->state());
    EXPECT_EQ(t->string(), "Button Pressed");
    t->setValue(0.0f, 1, 0); // released
    EXPECT_FALSE(t->state());
    EXPECT_EQ(property->state().type(), 2);
    t->setEditable(false);
    EXPECT_FALSE(qmlRead(t, "editable").toBool());
}

TEST(ActionMisuse, DefaultConstructionIsFatal)
{
    // Both guards must stand before the objects are made, since the constructors themselves report
    // the error: two constructions, two log lines.
    FatalErrorsRefused refused;
    LogCapture log;
    zem::refptr<ActionHoldTranslator> holdAction(new ActionHoldTranslator);
    zem::refptr<ActionTriggerTranslator> trigger(new ActionTriggerTranslator);
    EXPECT_EQ(log.count("WARNING: A SURPRISINGLY FATAL ERROR OCCURRED"), 2);
}

} // namespace ActionTranslatorTest_cpp
