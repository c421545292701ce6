// The control node base: paths shared by nodes with an empty id, the entry test that
// keeps changes from a control until the engine is complete and drops presentation-only
// changes, the weak links to listener and command facade, and the veto filter.
#include "controls/base/PellorNode.h"
#include "controls/base/SimpleFilter.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "foundation/base/Node.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/engine/support/OfflineRender.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace PellorNodeTest_cpp {

using namespace enginetest;

/** A control that writes down the paths of the changes it accepts. */
class ListeningControl : public PellorNode
{
public:
    // Registering a property already notifies stateChanged, while toggle, level and name are still
    // null because each is assigned only after its registerProperty call returns. The heard vector
    // is built before this body runs, so it can take those early entries.
    ListeningControl(zem::Node* parent, const std::string& id, StateMap* map, EngineListener* listener)
        : PellorNode(parent, id, map, listener)
    {
        // The last argument decides whether the property appears in the node's child list: Toggle
        // passes true, Level and Name pass false and can be reached only by path.
        toggle = registerProperty("Toggle", TwoStateTranslator::createInitialState(false, false, "Off", "On"), true,
                                  true, true);
        level = registerProperty("Level",
                                 NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f",
                                                                               NormalizedFloatTranslator::Linear),
                                 true, true, false);
        name = registerProperty("Name", StringTranslator::createInitialState("", false), true, true, false);
    }

    // Records the path instead of comparing pointers, since a notification sent during
    // registration arrives before the member pointers are set.
    void stateChanged(Property* property) override
    {
        // acceptsChange is what these tests examine; a change it refuses leaves no trace in heard,
        // so an empty vector means everything was dropped.
        if (acceptsChange(property))
            heard.push_back(property->path());
    }

    zem::refptr<Property> toggle;
    zem::refptr<Property> level;
    zem::refptr<Property> name;
    std::vector<std::string> heard;
};

class PellorNodeTest : public ::testing::Test
{
protected:
    // Leaves the facade without a device. Each test calls setDevice at the moment it wants the
    // engine to be complete, before or after building its control.
    PellorNodeTest()
        : r(44100.0, 512)
        , wrapper(new EngineWrapper)
    {
        // Must come before a test builds a control on this listener, because a control picks up
        // the facade during its own construction and not later.
        r.listener->setEngineWrapper(wrapper.get());
    }

    OfflineRender r;
    zem::refptr<EngineWrapper> wrapper;
};

TEST_F(PellorNodeTest, ANodeWithoutIdSharesItsParentsPathAndChildList)
{
    zem::refptr<PellorNode> engine(new PellorNode(nullptr, "Engine", r.map.get(), r.listener.get()));
    zem::refptr<PellorNode> deck(new PellorNode(engine.get(), "Deck1", r.map.get(), r.listener.get()));
    // The empty id adds no path segment, so this node and the next both register their properties
    // directly under /Engine/Deck1.
    zem::refptr<ListeningControl> first(new ListeningControl(deck.get(), "", r.map.get(), r.listener.get()));
    zem::refptr<PellorNode> second(new PellorNode(deck.get(), "", r.map.get(), r.listener.get()));
    second->registerProperty("Other", IntegerTranslator::createInitialState(3, 0, 9), false, true, true);

    EXPECT_EQ(first->path(), "/Engine/Deck1");
    EXPECT_EQ(second->path(), "/Engine/Deck1");
    EXPECT_EQ(first->toggle->path(), "/Engine/Deck1/Toggle");
    // Both nodes write to this one list: Toggle comes from the first and Other from the second.
    auto* children = dynamic_cast<ChildListTranslator*>(r.map->getProperty("/Engine/Deck1/children")->translator());
    ASSERT_NE(children, nullptr);
    EXPECT_TRUE(children->hasChild("Toggle"));
    EXPECT_TRUE(children->hasChild("Other"));
    EXPECT_FALSE(children->hasChild("Level")) << "not listed";
    EXPECT_FALSE(engine->hasChildNode("Deck1")) << "a node joins its parent only when its owner adds it";
}

TEST_F(PellorNodeTest, ChangesReachAControlOnlyOnceTheEngineIsComplete)
{
    // The listener carries the facade before the control exists, the device comes later.
    zem::refptr<ListeningControl> control(new ListeningControl(nullptr, "Early", r.map.get(), r.listener.get()));
    EXPECT_TRUE(control->heard.empty()) << "registration notified, and was dropped";
    dynamic_cast<TwoStateTranslator*>(control->toggle->translator())->toggle(true);
    EXPECT_TRUE(control->heard.empty()) << "no device yet";

    // The control was built before this call and still reacts afterwards, so the device is looked
    // up at each change and not stored at construction.
    wrapper->setDevice(r.device.get());
    dynamic_cast<TwoStateTranslator*>(control->toggle->translator())->toggle(false);
    // Exactly one entry: the toggle made before the device existed is not delivered afterwards. It
    // did change the property, though, which is why switching back to false is a real change here.
    EXPECT_EQ(control->heard, std::vector<std::string> {"/Early/Toggle"});

    control->heard.clear();
    // Drops the fixture's reference and then empties the retire list, so the device is really
    // destroyed. The facade does not keep it alive, and the control falls silent again.
    r.device = nullptr;
    zem::RetireList::releaseRetired();
    dynamic_cast<TwoStateTranslator*>(control->toggle->translator())->toggle(true);
    EXPECT_TRUE(control->heard.empty()) << "the device has gone";
}

TEST_F(PellorNodeTest, AControlBuiltBeforeTheListenerHadItsFacadeNeverReachesTheEngine)
{
    // This listener has no facade yet when the control below is built on it.
    zem::refptr<EngineListener> bare(new EngineListener(r.map.get()));
    zem::refptr<ListeningControl> control(new ListeningControl(nullptr, "Orphan", r.map.get(), bare.get()));
    bare->setEngineWrapper(wrapper.get());
    // Facade and device are both in place from here on, so the silence that follows can come only
    // from the order of construction.
    wrapper->setDevice(r.device.get());
    dynamic_cast<TwoStateTranslator*>(control->toggle->translator())->toggle(true);
    EXPECT_TRUE(control->heard.empty());

    // A new listener does not bring a facade with it either way.
    zem::refptr<ListeningControl> complete(new ListeningControl(nullptr, "Complete", r.map.get(), r.listener.get()));
    // The control keeps the facade it took from its first listener, so it goes on hearing changes
    // after the swap.
    complete->setEngineListener(bare.get());
    EXPECT_EQ(complete->engineListener(), bare.get());
    complete->heard.clear(); // the engine was complete: the registrations were heard
    dynamic_cast<TwoStateTranslator*>(complete->toggle->translator())->toggle(true);
    EXPECT_EQ(complete->heard, std::vector<std::string> {"/Complete/Toggle"});
    // The reverse case: the new listener does carry a facade, but setting it does not hand that
    // facade to a control built without one.
    control->setEngineListener(r.listener.get());
    dynamic_cast<TwoStateTranslator*>(control->toggle->translator())->toggle(false);
    EXPECT_TRUE(control->heard.empty());
}

TEST_F(PellorNodeTest, PresentationChangesAreDroppedAndValueChangesPass)
{
    // With the device set first, even the registrations are heard, so heard has to be cleared
    // before each case.
    wrapper->setDevice(r.device.get());
    zem::refptr<ListeningControl> control(new ListeningControl(nullptr, "Panel", r.map.get(), r.listener.get()));
    auto* toggle = dynamic_cast<TwoStateTranslator*>(control->toggle->translator());
    auto* level = dynamic_cast<NormalizedFloatTranslator*>(control->level->translator());
    auto* name = dynamic_cast<StringTranslator*>(control->name->translator());
    struct Case
    {
        const char* name;
        std::function<void()> change;
        const char* heard; // the path heard, or null
    };
    // The rows share one control and run in order. The toggle is therefore already non-editable,
    // learned and flashing when it is changed by code, and that change must still pass. Setting a
    // default value counts as a value change too.
    const Case cases[] = {
        {"editable", [&] { toggle->setEditable(false); }, nullptr},
        {"soft take-over display", [&] { level->setShowSoft(true); }, nullptr},
        {"learned expression", [&] { toggle->setLearnedExpression("Note 36"); }, nullptr},
        {"flashing", [&] { toggle->setFlashing(true); }, nullptr},
        {"value by code", [&] { toggle->toggle(true); }, "/Panel/Toggle"},
        {"increment", [&] { level->incValue(0.1f, 1.0f, 0.0f, false); }, "/Panel/Level"},
        {"decrement", [&] { level->decValue(0.1f, 0.0f, 1.0f, false); }, "/Panel/Level"},
        {"default value", [&] { level->setDefaultValue(0.2f); }, "/Panel/Level"},
        {"text", [&] { name->setString("x"); }, "/Panel/Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control->heard.clear();
        c.change();
        if (c.heard == nullptr) {
            EXPECT_TRUE(control->heard.empty());
        } else {
            // Comparing the whole vector also checks that one change is notified once and not
            // twice.
            EXPECT_EQ(control->heard, std::vector<std::string> {c.heard});
        }
    }
}

TEST_F(PellorNodeTest, AClosedFilterRefusesEveryWayOfChangingTheProperty)
{
    wrapper->setDevice(r.device.get());
    zem::refptr<ListeningControl> control(new ListeningControl(nullptr, "Panel", r.map.get(), r.listener.get()));
    zem::refptr<SimpleFilter> filter(new SimpleFilter);
    control->level->addFilter(filter.get());
    auto* level = dynamic_cast<NormalizedFloatTranslator*>(control->level->translator());
    // Differs from the registered state only in its first argument, the value: 0.9 instead of 0.5.
    const State changed = NormalizedFloatTranslator::createInitialState(0.9f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f",
                                                                        NormalizedFloatTranslator::Linear);
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    // Each row would raise the level from 0.5 to about 0.9, by a different route to the same
    // property.
    const Case cases[] = {
        {"translator", [&] { level->setValue(0.9f, 0, 0); }},
        {"increment", [&] { level->incValue(0.4f, 1.0f, 0.0f, false); }},
        {"replace", [&] { control->level->replace(changed, true); }},
        {"from the other side", [&] { r.map->stateReplace("/Panel/Level", changed); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A disabled filter vetoes, an enabled one lets changes through. Running the same change
        // both ways shows that the filter stopped it, and not a call without effect.
        filter->enabled = false;
        c.change();
        EXPECT_FLOAT_EQ(level->value(), 0.5f);
        filter->enabled = true;
        c.change();
        EXPECT_GT(level->value(), 0.5f);
        // Back to 0.5 while the filter is still open; otherwise the next row would start at 0.9
        // and fail its closed check.
        level->setValue(0.5f, 0, 0);
    }
    // Detaches the filter while the control and its property still exist.
    filter->unregister();
}

TEST_F(PellorNodeTest, ANodeGoneIsNullToWeakPointersAndTakesItsPropertiesAlong)
{
    zem::refptr<ListeningControl> control(new ListeningControl(nullptr, "Gone", r.map.get(), r.listener.get()));
    zem::weakptr<PellorNode> weak(control.get());
    // Makes sure the weak pointer worked beforehand, so that the null below means the node has
    // gone.
    ASSERT_EQ(weak.get(), control.get());
    // This was the only strong reference, so the node is destroyed here, without emptying the
    // retire list.
    control = nullptr;
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_FALSE(r.map->propertyExists("/Gone/Toggle"));
    // The child list belongs to the node just as its registered properties do, and leaves the map
    // with it.
    EXPECT_FALSE(r.map->propertyExists("/Gone/children"));
}

} // namespace PellorNodeTest_cpp
