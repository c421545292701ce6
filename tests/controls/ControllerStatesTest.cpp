// The controller layer's control states as the controls read them: a modifier fetched
// before its owner makes it reads as released, follows its list once made, and starts
// released again whatever was there.
#include "controls/base/ControllerStates.h"
#include "foundation/translators/TranslatorFactory.h"

#include <gtest/gtest.h>

namespace ControllerStatesTest_cpp {

/** Counts the notifications of the property it observes. */
class Heard : public Property::Observer
{
public:
    void stateChanged(Property*) override { ++count; }
    int count = 0;
};

TEST(ControllerStatesTest, AModifierFetchedBeforeItsOwnerMakesItFollowsItOnceMade)
{
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    EXPECT_EQ(controls::controlStatePath(controls::kControlModifier), "/Engine/ControlStates/Control");

    // A control fetches and observes the state first, as the deck controls do.
    zem::refptr<Property> fetched(map->getProperty("/Engine/ControlStates/Control"));
    Heard heard;
    fetched->addObserver(&heard);
    EXPECT_FALSE(controls::controlStateHeld(fetched)) << "not made yet: released";
    EXPECT_FALSE(controls::controlStateHeld(nullptr));

    zem::refptr<Property> made =
        controls::registerControlState(map.get(), controls::kControlModifier, controls::kModifierEntries);
    EXPECT_EQ(made.get(), fetched.get());
    EXPECT_EQ(heard.count, 1);
    auto* list = dynamic_cast<StringListTranslator*>(fetched->translator());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getQStringList(), (QStringList {"Released", "Pressed"}));
    EXPECT_FALSE(controls::controlStateHeld(fetched));

    list->setCurrentIdx(1);
    EXPECT_TRUE(controls::controlStateHeld(fetched));

    // Made again at the next start: released, and the observers hear it.
    const int before = heard.count;
    controls::registerControlState(map.get(), controls::kControlModifier, controls::kModifierEntries);
    EXPECT_FALSE(controls::controlStateHeld(fetched));
    EXPECT_EQ(heard.count, before + 1);
    fetched->removeObserver(&heard);
}

} // namespace ControllerStatesTest_cpp
