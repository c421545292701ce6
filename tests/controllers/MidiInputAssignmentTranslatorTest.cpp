// The MIDI input translator as the mapping editor and the learner see it:
// text fields, menus, value editors on real targets, and learn.
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace MidiInputAssignmentTranslatorTest_cpp {

// Drives one MIDI input assignment record through its translator and checks what an editor would
// read back. The fixture puts a fresh record at a path in a state map, and the tests then call
// setters with numbers, texts or menu positions and compare getters, show rules and signal counts.
// Tests that need a target put a state at a second path and point the record at it, since menus,
// value texts and resolution limits come from that target. Learning goes through a further shared
// string property, which holds the path of the assignment being learned.
constexpr const char* learnerPath = "/Engine/AssignmentLearner/LearnToDedicatedAssignment";
constexpr const char* ownPath = "/Engine/Device1/Assignment1";

class MidiInputEditor : public ::testing::Test
{
protected:
    // The record must be installed before the cast, because the translator belongs to the state
    // the property holds. A failed cast ends the test here, so the test bodies use m_translator
    // without checking it.
    void SetUp() override
    {
        m_property = m_map->getProperty(ownPath);
        m_property->replace(MIDIInputAssignmentTranslator::createInitialState(), false);
        m_translator = dynamic_cast<MIDIInputAssignmentTranslator*>(m_property->translator());
        ASSERT_NE(m_translator, nullptr);
    }

    /** The learner's three strings, as the learner node would register them. */
    void registerLearner()
    {
        // Each path gets an empty string, so learnerText() has something to read. Tests that call
        // learnerText() must call this first; leaving it out is how a test runs without a learner.
        for (const char* path : {learnerPath, "/Engine/AssignmentLearner/LearnKeyToDedicatedAssignment",
                                 "/Engine/AssignmentLearner/LearnCodeToDedicatedAssignment"})
            m_map->getProperty(path)->replace(StringTranslator::createInitialState("", false), false);
    }
    QString learnerText() { return m_map->getProperty(learnerPath)->translator()->string(); }

    // Gives the map a second record beside the fixture's own one. The result is null if the cast
    // fails, so the caller checks it.
    MIDIInputAssignmentTranslator* addAssignment(const char* path)
    {
        Property* p = m_map->getProperty(path);
        p->replace(MIDIInputAssignmentTranslator::createInitialState(), false);
        return dynamic_cast<MIDIInputAssignmentTranslator*>(p->translator());
    }

    // The target's state goes in before the path is set, so the translator finds it at once.
    // ATargetThatArrivesLateRefreshesTheMenusOnce covers the opposite order.
    void target(const char* path, const State& value)
    {
        m_map->getProperty(path)->replace(value, false);
        m_translator->setPath(path);
    }

    // The declaration order matters: members are initialised from top to bottom, and the map's
    // constructor takes the factory.
    zem::refptr<PellorTranslatorFactory> m_factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> m_map {new PellorStateMap(m_factory.get())};
    Property* m_property = nullptr;
    MIDIInputAssignmentTranslator* m_translator = nullptr;
};

TEST_F(MidiInputEditor, FreshRecordAsTheEditorShowsIt)
{
    const QStringList channels = m_translator->entriesMsgChannel();
    // "Any" plus channels 1 to 16 makes 17 entries.
    ASSERT_EQ(channels.size(), 17);
    EXPECT_EQ(channels.front(), "Any");
    EXPECT_EQ(channels.back(), "16");
    // 129 is the 128 numbers from 0 to 127 plus one entry for having no fine index.
    EXPECT_EQ(m_translator->entriesMsgIndexFine().size(), 129);
    EXPECT_EQ(m_translator->entriesNoteRange().front(), "2");
    EXPECT_EQ(m_translator->entriesNoteRange().back(), "127");
    EXPECT_EQ(m_translator->entriesButtonInteractionType().at(4), "Toggle Def./Last");
    EXPECT_EQ(m_translator->msgIndexFineText(), "No Fine Index");
    EXPECT_EQ(m_translator->directFeedbackIndexText(), "No Feedback");
    EXPECT_EQ(m_translator->noteRangeText(), "12");
    EXPECT_EQ(m_translator->resolution_string(), "0.10");
    EXPECT_EQ(m_translator->jogSensivity_string(), "1.00");
    EXPECT_TRUE(m_translator->show_buttonInteraction());
    EXPECT_TRUE(m_translator->show_index());
    EXPECT_TRUE(m_translator->show_fdbk());
    EXPECT_FALSE(m_translator->show_indexFine());
    EXPECT_FALSE(m_translator->show_jog());
    EXPECT_FALSE(m_translator->show_noteRange());
    // No target path has been set yet, so there is no list to offer and both resolution limits
    // stay at 1.0.
    EXPECT_TRUE(m_translator->entriesValue().isEmpty());
    EXPECT_EQ(m_translator->maxReso(), 1.0f);
    EXPECT_EQ(m_translator->maxFineReso(), 1.0f);
}

// The rows share one translator and run in order, so a refused text expects the value left by the
// row before. For example "200" and "abc" both leave the 100 stored by the first row. Moving or
// removing a row changes what the later ones should expect.
TEST_F(MidiInputEditor, TextFieldsAcceptTheirRangesAndResendOtherwise)
{
    using T = MIDIInputAssignmentTranslator;
    struct Case
    {
        // Both members hold pointers to member functions; std::function takes the translator as
        // the first argument, so one loop serves all the fields.
        std::function<void(T*, const QString&)> set;
        std::function<int(const T*)> get;
        const char* text;
        int expected;
    };
    const std::vector<Case> cases = {
        {&T::setMsgIndexText, &T::msgIndex, "100", 100},
        {&T::setMsgIndexText, &T::msgIndex, "200", 100},
        {&T::setMsgIndexText, &T::msgIndex, "abc", 100},
        {&T::setMsgIndexText, &T::msgIndex, "0", 0},
        {&T::setMsgIndexFineText, &T::msgIndexFine, "12", 12},
        {&T::setMsgIndexFineText, &T::msgIndexFine, "-5", 12},
        {&T::setMsgIndexFineText, &T::msgIndexFine, "No Fine Index", -1},
        {&T::setDirectFeedbackIndexText, &T::directFeedbackIndex, "127", 127},
        {&T::setDirectFeedbackIndexText, &T::directFeedbackIndex, "128", 127},
        {&T::setDirectFeedbackIndexText, &T::directFeedbackIndex, "No Feedback", -1},
        {&T::setNoteRangeText, &T::noteRange, "128", 128},
        {&T::setNoteRangeText, &T::noteRange, "1", 128},
        {&T::setNoteRangeText, &T::noteRange, "2", 2},
    };
    int changed = 0;
    QObject receiver; // ends the connection with the test
    QObject::connect(m_translator, &AssignmentTranslator::changed, &receiver, [&changed] { ++changed; });
    for (const Case& c : cases) {
        // The count is compared with its value just before the call, and a rise of any size
        // passes, so the test does not depend on how many signals one change sends.
        const int before = changed;
        c.set(m_translator, QString::fromLatin1(c.text));
        EXPECT_EQ(c.get(m_translator), c.expected) << c.text;
        // A refused text still goes through the tree, so the field shows the stored value again.
        EXPECT_GT(changed, before) << c.text;
    }
}

TEST_F(MidiInputEditor, ControllerTypePicksTheControlStateList)
{
    m_translator->setControllerType(1);
    EXPECT_EQ(m_translator->controllerType(), 1);
    EXPECT_EQ(m_translator->controlStateListIndex(), 1);
    // Reads the number straight from the stored state at offset 292 instead of through a getter,
    // so a moved field fails here even while setters and getters still agree with each other.
    EXPECT_EQ(PayloadFields::read<std::int32_t>(m_property->state(), 292), 1);
    m_translator->setControllerType(3);
    EXPECT_EQ(m_translator->controllerType(), 3);
    EXPECT_EQ(m_translator->controlStateListIndex(), 0);
}

// A menu position is stored as a fraction of the way through the list: index 2 of five entries is
// 2 / (5 - 1) = 0.5, and 0.5 reads back as index 2. Editor type 2 is the menu and 0 means no
// editor, so interaction 3 offers both values while interaction 2 drops the second.
TEST_F(MidiInputEditor, ListTargetGetsMenuEditors)
{
    target("/Engine/Deck1/Some/List",
           StringListTranslator::createInitialState(0, 0, QStringList {"a", "b", "c", "d", "e"}));
    m_translator->setControllerType(0);
    m_translator->setButtonInteractionType(3);
    EXPECT_EQ(m_translator->value1_type(), 2);
    EXPECT_EQ(m_translator->value2_type(), 2);
    EXPECT_EQ(m_translator->entriesValue(), (QStringList {"a", "b", "c", "d", "e"}));
    m_translator->setValue1_index(2);
    EXPECT_EQ(m_translator->buttonValue1(), 0.5f);
    EXPECT_EQ(m_translator->value1_index(), 2);
    m_translator->setButtonInteractionType(2);
    EXPECT_EQ(m_translator->value2_type(), 0);
}

TEST_F(MidiInputEditor, TwoStateTargetGetsOnOffPositions)
{
    target("/Engine/Deck1/Some/Switch", TwoStateTranslator::createInitialState(false, false, "Off", "On"));
    m_translator->setValue1_index(1);
    EXPECT_EQ(m_translator->buttonValue1(), 1.0f);
    m_translator->setValue1_index(0);
    EXPECT_EQ(m_translator->buttonValue1(), 0.0f);
    // A stored value need not be exactly 0 or 1; 0.6 still shows as position 1.
    m_translator->setButtonValue1(0.6f);
    EXPECT_EQ(m_translator->value1_index(), 1);
    m_translator->setControllerType(1);
    EXPECT_EQ(m_translator->minMax_type(), 0) << "a fader on a two-state target has no range editors";
}

// The limits follow from the target's span, here 12 - (-12) = 24: the coarse limit 6.0 is a
// quarter of it and the fine limit 2.4 a tenth.
TEST_F(MidiInputEditor, RangedTargetSetsTheResolutionLimits)
{
    target("/Engine/Deck1/Some/Pitch",
           NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -12.0f, 12.0f, 0.0f, "%.2f", 0));
    EXPECT_FLOAT_EQ(m_translator->maxReso(), 6.0f);
    EXPECT_FLOAT_EQ(m_translator->maxFineReso(), 2.4f);
    // The value texts are in the target's units.
    EXPECT_EQ(m_translator->max_string(), "12.00");
    // The record's range minimum is still 0, which lands on the target's lower end, -12, and is
    // printed with the target's "%.2f" format.
    EXPECT_EQ(m_translator->min_string(), "-12.00");
    m_translator->setControllerType(1);
    EXPECT_TRUE(m_translator->show_softTakeOver());
    EXPECT_EQ(m_translator->minMax_type(), 1);
    m_translator->setControllerType(2);
    EXPECT_EQ(m_translator->minMax_type(), 0);
}

// The jog settings are made first and then kept while the controller type moves from 2 to 1 and 0.
// Invert must disappear each time, so its rule has to look at the controller type and not at the
// jog settings alone.
TEST_F(MidiInputEditor, ShowRulesOfTheJogFields)
{
    m_translator->setControllerType(2);
    m_translator->setJogType(3);
    m_translator->setJogInteractionType(1);
    EXPECT_TRUE(m_translator->show_invert());
    EXPECT_TRUE(m_translator->show_jogInteractionType());
    EXPECT_FALSE(m_translator->show_jogParams());
    // The jog fields stay when the controller type changes.
    m_translator->setControllerType(1);
    EXPECT_FALSE(m_translator->show_invert());
    m_translator->setControllerType(0);
    EXPECT_FALSE(m_translator->show_invert());
}

// Two things are needed together: a path that begins with "/Engine/Deck" and a deck number, and an
// automatic deck switch that is not 0. The third path lacks "/Engine", and the fourth only has
// "Deck" inside other names.
TEST_F(MidiInputEditor, ResetOnDeckSwitchIsOfferedForDeckTargetsWithAutoSwitch)
{
    struct Case
    {
        const char* path;
        int autoSwitch;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"/Engine/Deck1/Deck/Play", 1, true},
        {"/Engine/Deck1/Deck/Play", 0, false},
        {"/Deck1/Deck/Play", 1, false},
        {"/Engine/ControllerDevicesControl/DeckSwitchLeft", 1, false},
    };
    for (const Case& c : cases) {
        m_translator->setPath(c.path);
        m_translator->setAutoDeckSwitch(c.autoSwitch);
        EXPECT_EQ(m_translator->show_resetOnDeckSwitch(), c.shown) << c.path << " " << c.autoSwitch;
    }
}

// Setting the same path twice still announces the menus twice, so a listener cannot take the
// signal as proof of a new path. The index of 36 shows that the path change left the message
// settings alone.
TEST_F(MidiInputEditor, SetPathAnnouncesNewMenus)
{
    int menus = 0;
    QObject receiver; // ends the connection with the test
    QObject::connect(m_translator, &MIDIInputAssignmentTranslator::menusChanged, &receiver, [&menus] { ++menus; });
    m_translator->setPath("/Engine/Deck1/Deck/Play");
    m_translator->setPath("/Engine/Deck1/Deck/Play");
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(m_translator->path(), "/Engine/Deck1/Deck/Play");
    EXPECT_EQ(m_translator->msgIndex(), 36);
}

// All assignments share one learner string. Switching learn on writes the assignment's own path
// there, and switching it off empties the string only if it still holds that path.
TEST_F(MidiInputEditor, LearnNamesAndTakesBackOnlyItsOwnPath)
{
    registerLearner();
    MIDIInputAssignmentTranslator* other = addAssignment("/Engine/Device1/Assignment2");
    ASSERT_NE(other, nullptr);

    m_translator->setLearn(true);
    EXPECT_TRUE(m_translator->learn());
    EXPECT_EQ(learnerText(), ownPath);

    // Another assignment switching off must not take this one's name from the learner.
    other->setLearn(false);
    EXPECT_FALSE(other->learn());
    EXPECT_EQ(learnerText(), ownPath);

    m_translator->setLearn(false);
    EXPECT_FALSE(m_translator->learn());
    EXPECT_EQ(learnerText(), "");
}

// registerLearner() is left out on purpose: the flag lives in the assignment's own record and must
// be stored even when there is no learner string to write to.
TEST_F(MidiInputEditor, LearnWithoutLearnerStillStoresTheFlag)
{
    m_translator->setLearn(true);
    EXPECT_TRUE(m_translator->learn());
    m_translator->setLearn(false);
    EXPECT_FALSE(m_translator->learn());
}

TEST_F(MidiInputEditor, TheInterfaceReachesTheRecord)
{
    // Going through a plain QObject pointer makes qobject_cast find the interface from the class's
    // meta-object information, so the test fails if the class stops declaring it to Qt.
    QObject* object = m_translator;
    auto* input = qobject_cast<InputAssignmentTranslatorInterface*>(object);
    ASSERT_NE(input, nullptr);
    input->setRangeMin(0.25f);
    input->setRangeMax(0.75f);
    input->setResetOnDeckSwitch(true);
    input->setPath("/Engine/Deck2/Deck/Cue");
    // Values set through the interface are read from both the class and the interface, which shows
    // that the two work on the same record.
    EXPECT_EQ(m_translator->rangeMin(), 0.25f);
    EXPECT_EQ(input->rangeMax(), 0.75f);
    EXPECT_TRUE(input->resetOnDeckSwitch());
    EXPECT_EQ(input->path(), "/Engine/Deck2/Deck/Cue");
}

TEST_F(MidiInputEditor, ATargetThatArrivesLateRefreshesTheMenusOnce)
{
    // The path is set before the signal is connected, because setPath() itself announces the menus
    // and would add to the count.
    m_translator->setPath("/Engine/Deck1/Late/List");
    int menus = 0;
    QObject receiver; // ends the connection with the test
    QObject::connect(m_translator, &MIDIInputAssignmentTranslator::menusChanged, &receiver, [&menus] { ++menus; });
    EXPECT_TRUE(m_translator->entriesValue().isEmpty());
    m_map->getProperty("/Engine/Deck1/Late/List")
        ->replace(StringListTranslator::createInitialState(0, 0, QStringList {"x", "y"}), false);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(m_translator->entriesValue(), (QStringList {"x", "y"}));
    // The entries are the same and only the first argument differs, so the menus need no refresh
    // and the count stays at 1.
    m_map->getProperty("/Engine/Deck1/Late/List")
        ->replace(StringListTranslator::createInitialState(1, 0, QStringList {"x", "y"}), false);
    EXPECT_EQ(menus, 1);
}

} // namespace MidiInputAssignmentTranslatorTest_cpp
