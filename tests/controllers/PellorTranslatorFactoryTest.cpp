// The application's factory and map: which assignment translator each record
// type gets, and that the base factory learns the controller layer's classes.
#include "controllers/assignments/AssignmentInfoTranslator.h"
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/KeyInputAssignmentTranslator.h"
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Expectation
{
    int code;
    const char* className;
    std::function<bool(Translator*)> isClass;
    int recordSize; // -1: not an assignment translator
};

template <typename T>
bool exactly(Translator* t)
{
    return t != nullptr && typeid(*t) == typeid(T);
}

const std::vector<Expectation>& expectations()
{
    static const std::vector<Expectation> table = {
        {15, "AssignmentTranslator", exactly<AssignmentTranslator>, 0},
        {16, "MIDIInputAssignmentTranslator", exactly<MIDIInputAssignmentTranslator>, 80},
        {17, "MIDIOutputAssignmentTranslator", exactly<MIDIOutputAssignmentTranslator>, 36},
        {18, "KeyInputAssignmentTranslator", exactly<KeyInputAssignmentTranslator>, 40},
        {19, "AssignmentInfoTranslator", exactly<AssignmentInfoTranslator>, -1},
    };
    return table;
}

} // namespace

TEST(PellorTranslatorFactory, AssignmentCodesGetTheirClasses)
{
    zem::refptr<PellorTranslatorFactory> factory(new PellorTranslatorFactory);
    zem::refptr<PellorStateMap> map(new PellorStateMap(factory.get()));
    EXPECT_TRUE(map->notifyTranslatorsOnStateChange());
    for (const Expectation& e : expectations()) {
        SCOPED_TRACE(e.className);
        Property* property = map->getProperty(("/Host/Assignments/" + std::to_string(e.code)).c_str());
        property->replace(State(e.code, 0), false);
        Translator* translator = property->translator();
        ASSERT_TRUE(e.isClass(translator));
        EXPECT_STREQ(translator->metaObject()->className(), e.className);
        EXPECT_EQ(translator->property(), property);
        auto* assignment = dynamic_cast<AssignmentTranslator*>(translator);
        EXPECT_EQ(assignment != nullptr ? assignment->recordSize() : -1, e.recordSize);
    }
}

TEST(PellorTranslatorFactory, BaseFactoryMakesOnlyItsOwnAssignmentCodes)
{
    zem::refptr<PellorTranslatorFactory> application(new PellorTranslatorFactory);
    zem::refptr<TranslatorFactory> base(new TranslatorFactory);
    zem::refptr<StateMap> map(new StateMap(base.get(), nullptr, true));
    for (const Expectation& e : expectations()) {
        SCOPED_TRACE(e.className);
        Property* property = map->getProperty(("/Base/" + std::to_string(e.code)).c_str());
        property->replace(State(e.code, 0), false);
        const bool inBaseTable = e.code == 15 || e.code == 19;
        EXPECT_EQ(e.isClass(property->translator()), inBaseTable);
        if (!inBaseTable) {
            EXPECT_EQ(property->translator(), nullptr);
        }
    }
}

TEST(PellorTranslatorFactory, TypeChangeSwapsTheTranslatorAndOtherCodesGoToTheBase)
{
    zem::refptr<PellorStateMap> map(new PellorStateMap(new PellorTranslatorFactory));
    Property* property = map->getProperty("/Host/Assignment");
    property->replace(State(16, 0), false);
    ASSERT_TRUE(exactly<MIDIInputAssignmentTranslator>(property->translator()));
    property->replace(State(18, 0), false);
    EXPECT_TRUE(exactly<KeyInputAssignmentTranslator>(property->translator()));
    for (int code : {-1, 24, 1038}) {
        property->replace(State(code, 0), false);
        EXPECT_EQ(property->translator(), nullptr) << code;
    }
    EXPECT_TRUE(map->createInitialState(16).isUnset());
    State record(17, 3, "abc");
    map->translatorFactory()->cleanSerializedState(&record);
    EXPECT_EQ(QByteArray(record.data(), record.size()), QByteArray("abc"));
}
