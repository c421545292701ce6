// The application's factory and map: which assignment translator each record
// type gets, and that the base factory learns the controller layer's classes.
#include "controllers/assignments/AssignmentInfoTranslator.h"
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/KeyInputAssignmentTranslator.h"
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/files/StateDeSerializer.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace PellorTranslatorFactoryTest_cpp {

// One row for a record type, read by the first two tests. recordSize is the kind's own bytes ahead
// of the common block: 80 for type 16, and 0 for type 15, which adds none.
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
    // The null test comes first because typeid on a null pointer's target throws. typeid also
    // rejects derived classes, which a dynamic_cast to AssignmentTranslator would accept for types
    // 16 to 18.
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

TEST(PellorTranslatorFactory, AssignmentCodesGetTheirClasses)
{
    zem::refptr<PellorTranslatorFactory> factory(new PellorTranslatorFactory);
    zem::refptr<PellorStateMap> map(new PellorStateMap(factory.get()));
    EXPECT_TRUE(map->notifyTranslatorsOnStateChange());
    for (const Expectation& e : expectations()) {
        SCOPED_TRACE(e.className);
        Property* property = map->getProperty(("/Host/Assignments/" + std::to_string(e.code)).c_str());
        // An empty State is enough: the type code alone picks the translator, and replace() does
        // not ask for a full record.
        property->replace(State(e.code, 0), false);
        Translator* translator = property->translator();
        ASSERT_TRUE(e.isClass(translator));
        // Qt reports the nearest class with Q_OBJECT, so a class without the macro would show its
        // base's name here.
        EXPECT_STREQ(translator->metaObject()->className(), e.className);
        EXPECT_EQ(translator->property(), property);
        auto* assignment = dynamic_cast<AssignmentTranslator*>(translator);
        EXPECT_EQ(assignment != nullptr ? assignment->recordSize() : -1, e.recordSize);
    }
}

TEST(PellorTranslatorFactory, BaseFactoryMakesOnlyItsOwnAssignmentCodes)
{
    // The map below does not use this factory. With the application's factory already built, the
    // base factory must still make translators for only 15 and 19 of these codes.
    zem::refptr<PellorTranslatorFactory> application(new PellorTranslatorFactory);
    zem::refptr<TranslatorFactory> base(new TranslatorFactory);
    zem::refptr<StateMap> map(new StateMap(base.get(), nullptr, true));
    for (const Expectation& e : expectations()) {
        SCOPED_TRACE(e.className);
        Property* property = map->getProperty(("/Base/" + std::to_string(e.code)).c_str());
        property->replace(State(e.code, 0), false);
        const bool inBaseTable = e.code == 15 || e.code == 19;
        // isClass is false for null, so one comparison serves both groups; the check after it
        // makes sure that 16, 17 and 18 get no translator at all, not merely another class.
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
    // The first round, with -1, also shows that the type 18 translator goes away when no class
    // replaces it.
    for (int code : {-1, 24, 1038}) {
        property->replace(State(code, 0), false);
        EXPECT_EQ(property->translator(), nullptr) << code;
    }
    EXPECT_TRUE(map->createInitialState(16).isUnset());
    State record(17, 3, "abc");
    // Three bytes are far too few for type 17, yet cleaning must leave them as they are, length
    // included.
    map->translatorFactory()->cleanSerializedState(&record);
    EXPECT_EQ(QByteArray(record.data(), record.size()), QByteArray("abc"));
}

TEST(PellorTranslatorFactory, StateFilesCheckEveryAssignmentRecord)
{
    // The application's map reads its assignment records from state files:
    // each record type gets its own layout check through the factory.
    zem::refptr<PellorStateMap> map(new PellorStateMap(new PellorTranslatorFactory));
    const auto withLastByte = [](int code, int size, char last) {
        State state(code, size);
        state.writableData()[size - 1] = last;
        return state;
    };
    const auto info = [](std::int32_t length, int size) {
        State state(19, size);
        std::memcpy(state.writableData() + AssignmentInfoTranslator::TextLengthOffset, &length, 4);
        return state;
    };
    struct Case
    {
        const char* name;
        State good;
        State cutShort;
        // Has the same size as good; what is too long is the text inside, such as a stated length
        // of 1000 in a 20-byte record or a path that ends in 'x'.
        State oversized;
        const char* oversizedLog;
    };
    // A record is the kind's own bytes, the common block, then the target path. Type 17 therefore
    // passes at 36 + common + 1, where the one byte is an empty path's NUL, and fails at 36 +
    // common.
    const int common = AssignmentTranslator::CommonBlockSize;
    const std::vector<Case> cases = {
        {"common block", withLastByte(15, common + 1, 0), withLastByte(15, common, 0),
         withLastByte(15, common + 1, 'x'), "target path without its NUL"},
        {"MIDI input", withLastByte(16, 80 + common + 4, 0), withLastByte(16, 80 + common, 0),
         withLastByte(16, 80 + common + 4, 'x'), "target path without its NUL"},
        {"MIDI output", withLastByte(17, 36 + common + 1, 0), withLastByte(17, 36 + common, 0),
         withLastByte(17, 36 + common + 1, 'x'), "target path without its NUL"},
        {"key input", withLastByte(18, 40 + common + 1, 0), withLastByte(18, 40 + common, 0),
         withLastByte(18, 40 + common + 1, 'x'), "target path without its NUL"},
        {"information", info(3, 20), info(0, 16), info(1000, 20), "text length beyond the payload"},
    };
    // The payload goes in as Base64 text with its type and size beside it. The stated size matches
    // the bytes, so a refusal comes from the layout check and not from a mismatch.
    const auto read = [&map](const State& state) {
        const QString text = QString::fromLatin1(QByteArray(state.data(), state.size()).toBase64());
        return StateDeSerializer::deserializeState(map.get(), QStringLiteral("/Host/Assignment"), state.type(),
                                                   state.size(), text, QString(), QString());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(read(c.good));
        EXPECT_EQ(map->getProperty("/Host/Assignment")->state().type(), c.good.type());
        // Unset before the refusals, so the last check of the round can tell that neither refused
        // record was stored.
        map->getProperty("/Host/Assignment")->replace(State(), false);
        {
            LogCapture log;
            EXPECT_FALSE(read(c.cutShort));
            EXPECT_TRUE(log.contains(QStringLiteral("size below the layout")));
        }
        {
            LogCapture log;
            EXPECT_FALSE(read(c.oversized));
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.oversizedLog)));
        }
        EXPECT_TRUE(map->getProperty("/Host/Assignment")->state().isUnset());
    }
    LogCapture log;
    // A test for the upper limit alone would pass -1, as it is below any payload size, so the
    // lower limit needs its own case.
    EXPECT_FALSE(read(info(-1, 20))) << "a negative text length";
    EXPECT_TRUE(log.contains(QStringLiteral("text length beyond the payload")));
}

} // namespace PellorTranslatorFactoryTest_cpp
