// The base factory's code-to-class table and initial States, the hook through
// which the controller layer adds its classes, and the Translator base.
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/base/FatalError.h"
#include "tests/common/LogCapture.h"
#include "tests/foundation/support/StateTestSupport.h"

#include <gtest/gtest.h>

namespace TranslatorFactoryTest_cpp {

using namespace testsupport;

/** Keeps fatal reports from ending the process while a test checks a refusal path. */
class FatalErrorsRefused
{
public:
    // The setter returns the former setting, which is kept so that nested guards each put back
    // what they found.
    FatalErrorsRefused()
        : m_previous(Pellor::setFatalErrorsAbort(false))
    {
    }
    // Runs on an early exit as well, for example when an ASSERT macro returns from the test body,
    // so the changed setting does not reach the next test.
    ~FatalErrorsRefused() { Pellor::setFatalErrorsAbort(m_previous); }

private:
    bool m_previous;
};

/** Stands in for a class the controller layer provides. */
class LaterTranslator : public Translator
{
public:
    // Adds no behaviour of its own. The separate type is what lets a dynamic_cast tell a
    // translator made by the hook from one made by the base factory.
    explicit LaterTranslator(Property* property)
        : Translator(property)
    {
    }
};

Translator* createLater(Property* property)
{
    return new LaterTranslator(property);
}

/** A factory that gives every typed value the plain base translator. */
class BaseTranslatorFactory : public TranslatorFactory
{
public:
    Translator* createTranslator(Property* property) override
    {
        // The type code is ignored except for the unset state, so even codes that have a class of
        // their own in the base factory get a plain Translator here.
        return property->state().isUnset() ? nullptr : new Translator(property);
    }
};

/** Implements only what the interface requires, to see its defaults. */
class MinimalController : public ExternalControllerTranslator
{
public:
    // The overrides are empty on purpose; learnedExpression() and setLearnedExpression() are left
    // out so that the last test reaches the versions of the base class.
    void setValue(float, unsigned int, unsigned int) override {}
    float value() override { return 0; }
    float defaultValue() override { return 0; }
    void incValue(float, float, float, bool) override {}
    void decValue(float, float, float, bool) override {}
    void setValueToDefault() override {}
    void storeState() override {}
    void restoreState() override {}
    void resetSoftTakeOver() override {}
    const char* getType() const override { return "ContinuousValue"; }
    QString getText() override { return QString(); }
    int lastChangeType() override { return 0; }
    bool flashing() override { return false; }
    void setFlashing(bool) override {}
    bool editable() override { return false; }
    void setEditable(bool) override {}
    void setShowSoft(bool) override {}
    float unnormalized() override { return 0; }
};

TEST(TranslatorFactory, BaseTableMakesOnlyTheClassesBuiltSoFar)
{
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    // Codes whose answer never changes: untyped, application-only, outside the table.
    for (int code : {-1, -10, 16, 17, 18, 24, 100, 1001, 4001}) {
        SCOPED_TRACE(code);
        // Each code gets its own path, so a translator left from an earlier code cannot influence
        // the result.
        Property* property = map->getProperty(("/Code/" + std::to_string(code)).c_str());
        // Replacing the state is what makes a property ask for a translator. The size of 0 shows
        // that the code alone leads to the null answer.
        property->replace(State(code, 0), false);
        EXPECT_EQ(property->translator(), nullptr);
    }
    // A null property has to be answered with null, not dereferenced.
    EXPECT_EQ(map->translatorFactory()->createTranslator(nullptr), nullptr);
}

TEST(TranslatorFactory, LaterClassesComeThroughTheHook)
{
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    Property* assignment = map->getProperty("/Assignment");
    Property* info = map->getProperty("/Info");

    // The creators must be registered before the states are replaced, because the translator is
    // made during replace() and not when it is first read.
    ASSERT_TRUE(TranslatorFactory::setLaterClassCreator(15, &createLater));
    ASSERT_TRUE(TranslatorFactory::setLaterClassCreator(19, &createLater));
    assignment->replace(State(15, 0), false);
    info->replace(State(19, 0), false);
    EXPECT_NE(dynamic_cast<LaterTranslator*>(assignment->translator()), nullptr);
    EXPECT_NE(dynamic_cast<LaterTranslator*>(info->translator()), nullptr);

    // Only codes of the base table that live in a later library can be filled in.
    {
        LogCapture log;
        // 16 and 18 lie between the two accepted codes and are refused all the same, although
        // layout checks are accepted for the whole range 15 to 19. Each of the six refusals logs
        // its own line, hence the count of 6.
        for (int code : {0, 14, 16, 18, 20, -1})
            EXPECT_FALSE(TranslatorFactory::setLaterClassCreator(code, &createLater)) << code;
        EXPECT_EQ(log.count("No later class belongs to type code"), 6);
    }

    // The hooks are static and outlive the map, so they are cleared with null to keep later tests
    // in the same process independent of this one.
    TranslatorFactory::setLaterClassCreator(15, nullptr);
    TranslatorFactory::setLaterClassCreator(19, nullptr);
    // A new property is needed: the two above already carry a translator made while the hooks were
    // set, so they could not show that the creator is gone.
    Property* fresh = map->getProperty("/Fresh");
    fresh->replace(State(15, 0), false);
    EXPECT_EQ(fresh->translator(), nullptr);
}

// A check returns null for an acceptable state or the reason for refusing it. The caller gets only
// a pointer, so the text must live on; a string literal does.
const char* refuseEverything(const State&)
{
    return "refused by the later check";
}

TEST(TranslatorFactory, LaterLayoutChecksComeThroughTheHook)
{
    // Without the controller layer its records cannot be checked, so they are refused.
    for (int code = 15; code <= 19; ++code)
        EXPECT_STREQ(TranslatorFactory::layoutProblem(State(code, 300)), "no layout known for its type") << code;

    // Registering changes the answer for the very same states: code and size are as in the loop
    // above, only the reason differs.
    for (int code = 15; code <= 19; ++code)
        ASSERT_TRUE(TranslatorFactory::setLaterLayoutCheck(code, &refuseEverything)) << code;
    for (int code = 15; code <= 19; ++code)
        EXPECT_STREQ(TranslatorFactory::layoutProblem(State(code, 300)), "refused by the later check") << code;
    {
        LogCapture log;
        for (int code : {0, 14, 20, -1})
            EXPECT_FALSE(TranslatorFactory::setLaterLayoutCheck(code, &refuseEverything)) << code;
        // One line for each of the four refused codes, so a silent refusal would fail here.
        EXPECT_EQ(log.count("No later record type has type code"), 4);
    }
    // The base table's own checks stay with their classes.
    EXPECT_EQ(TranslatorFactory::layoutProblem(IntegerTranslator::createInitialState(0, 0, 1)), nullptr);
    // An integer state holds three 32-bit numbers, value, minimum and maximum, which take 12
    // bytes. 11 is one byte short, the closest size that must be refused.
    EXPECT_STREQ(TranslatorFactory::layoutProblem(State(9, 11)), "size below the layout of its type");
    // These codes are turned down for what they are, with a reason different from the one for a
    // state that is too small.
    for (int code : {-10, -1, 24, 1012})
        EXPECT_STREQ(TranslatorFactory::layoutProblem(State(code, 16)), "not a value type") << code;

    // Null takes the checks out again. The line after the loop confirms that code 15 falls back to
    // the refusal seen at the start.
    for (int code = 15; code <= 19; ++code)
        TranslatorFactory::setLaterLayoutCheck(code, nullptr);
    EXPECT_STREQ(TranslatorFactory::layoutProblem(State(15, 300)), "no layout known for its type");
}

TEST(TranslatorFactory, CodesWithoutInitialStateGiveUnset)
{
    zem::refptr<TranslatorFactory> factory(new TranslatorFactory);
    // Unset means the factory has no default for the code, which differs from a state of that type
    // filled with zeros. 4, 7 and 9 are absent from the list because they do have defaults.
    for (int code : {-1, 0, 2, 3, 5, 6, 8, 10, 15, 16, 19, 23, 24, 1001})
        EXPECT_TRUE(factory->createInitialState(code).isUnset()) << code;
}

TEST(TranslatorFactory, CleaningLeavesOtherCodesUnchanged)
{
    zem::refptr<TranslatorFactory> factory(new TranslatorFactory);
    for (int code : {5, 7, 9, 15, 16, 19}) {
        SCOPED_TRACE(code);
        // Nonzero bytes, so that clearing even one of them would show in the comparison below.
        const char bytes[] = {1, 2, 3, 4, 5};
        State state(code, 5, bytes);
        const char* before = state.data();
        factory->cleanSerializedState(&state);
        EXPECT_EQ(state.type(), code);
        // The same address shows that the buffer was neither copied nor replaced, which comparing
        // the bytes alone could not tell.
        EXPECT_EQ(state.data(), before);
        EXPECT_EQ(bytesOf(state), QByteArray(bytes, 5));
    }
    factory->cleanSerializedState(nullptr);
}

TEST(Translator, BaseBehaviour)
{
    zem::refptr<StateMap> map(new StateMap(new BaseTranslatorFactory, nullptr, true));
    Property* property = map->getProperty("/Base");
    // Code 6 would get a DeltaActionTranslator from the standard factory; the factory of this test
    // gives it the plain base class, so the defaults can be observed.
    property->replace(State(6, 16), false);
    Translator* translator = property->translator();
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(translator->property(), property);
    EXPECT_EQ(translator->toString(), "State:\n\tType: 6\n\tSize: 16");
    EXPECT_EQ(translator->valueOf(), translator->toString());
    EXPECT_TRUE(translator->string().isEmpty());
    State later = intState(1);
    // False means the two states were not combined. A subclass has to override merge() if its
    // changes may be joined.
    EXPECT_FALSE(translator->merge(intState(0), later));
    const State current = intState(3);
    // The base class does not know how to apply a change and hands back the state it was given,
    // recognisable by the same data address.
    EXPECT_EQ(translator->modifyState(current, addChange(1)).data(), current.data());
    translator->resetNonValueRelated();
    EXPECT_EQ(property->state().type(), 6);
}

TEST(Translator, StateChangedSignalFollowsTheMapsChoice)
{
    for (bool notify : {true, false}) {
        SCOPED_TRACE(notify);
        zem::refptr<StateMap> map(new StateMap(new BaseTranslatorFactory, nullptr, notify));
        Property* property = map->getProperty("/Signal");
        // This first replace() creates the translator, so it has to come before connect().
        // Whatever it emits is not counted.
        property->replace(intState(1), false);
        int emitted = 0;
        QObject::connect(property->translator(), &Translator::stateChanged, [&emitted] { ++emitted; });
        property->translator()->sendStateReplace(intState(2));
        property->replace(intState(3), false);
        // One signal for the replace sent through the translator and one for the replace made on
        // the property itself. With the map's flag off, neither route emits.
        EXPECT_EQ(emitted, notify ? 2 : 0);
    }
}

TEST(Translator, MisuseIsReportedAndRefused)
{
    // Without this guard the first report below would end the process before anything could be
    // checked.
    FatalErrorsRefused refused;
    LogCapture log;
    {
        zem::refptr<Translator> orphan(new Translator);
        EXPECT_TRUE(log.contains("WARNING: A SURPRISINGLY FATAL ERROR OCCURRED"));
        // Cleared so that the next check can be met only by the message of propertyState(), not by
        // that of the constructor.
        log.clear();
        EXPECT_TRUE(orphan->propertyState().isUnset());
        EXPECT_TRUE(log.contains("Translator::propertyState() TRANSLATOR WITHOUT PROPERTY!!!"));
        // Both sends only have to return without a crash; what they log is discarded by the
        // clear() after the block.
        orphan->sendStateReplace(intState(1));
        orphan->sendStateModify(addChange(1));
    }

    log.clear();
    EXPECT_TRUE(Translator::checkState(intState(1), IntType));
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_FALSE(Translator::checkState(textState("x"), IntType));
    EXPECT_EQ(log.count("Translator::checkState(): Wrong type"), 1);
    // One failed check yields the phrase twice but the checkState() prefix only once, so the other
    // occurrence comes without that prefix.
    EXPECT_EQ(log.count("Wrong type"), 2);
}

TEST(Translator, OutlivingItsPropertyIsHarmless)
{
    FatalErrorsRefused refused;
    zem::refptr<StateMap> map(new StateMap(new BaseTranslatorFactory, nullptr, true));
    map->getProperty("/Short")->replace(intState(1), false);
    // The refptr keeps the translator alive after the property is removed, as any holder of such a
    // reference might.
    zem::refptr<Translator> kept = map->getProperty("/Short")->translator();
    map->removeProperty("/Short");
    // The back pointer must become null on removal; the calls below would otherwise reach a
    // property that no longer exists.
    EXPECT_EQ(kept->property(), nullptr);
    LogCapture log;
    kept->sendStateReplace(intState(2));
    kept->sendStateModify(addChange(2));
    kept->onStateChanged();
    // Each of the two sends reports the missing property, whereas onStateChanged() returns without
    // this message, hence 2 and not 3.
    EXPECT_EQ(log.count("No property or map"), 2);
}

TEST(ExternalControllerTranslator, LearnedExpressionDefaultsToEmpty)
{
    MinimalController controller;
    EXPECT_TRUE(controller.learnedExpression().isEmpty());
    // The default setter drops the text, so a controller that supports learned expressions has to
    // override both getter and setter.
    controller.setLearnedExpression("value * 2");
    EXPECT_TRUE(controller.learnedExpression().isEmpty());
}

} // namespace TranslatorFactoryTest_cpp
