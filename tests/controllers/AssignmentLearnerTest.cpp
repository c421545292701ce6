// The learner between the GUI and the controller devices: arming every device with its
// block of ids, ending learning from every side, snapshot and dedicated learning, the
// default templates of "DefaultAssignments.xml", the feedback a learned MIDI input gets
// and the automatic deck switch of a learned control.
#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/ControllerDevice.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/common/LogCapture.h"
#include "tests/controllers/support/AssignmentRig.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace AssignmentLearnerTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::ProbeInputAssignment;
using controllerstest::TestControllerDevice;
using MIA = MIDIInputAssignment;
using MOA = MIDIOutputAssignment;

const QString kLearner = "/Engine/AssignmentLearner/";
const QString kPlay1 = "/Engine/Deck1/Deck/Play";
// The %1 is filled in with a deck number by the tests, so kPfl.arg(3) names the control of deck 3.
const QString kPfl = "/Engine/Deck%1/Mixer/PFL";
// Six empty texts joined by bars leave just the five bars between them.
const std::string kSixEmptyPaths = "|||||";

/** An operator that counts the rebuilds it is asked for. */
class CountingOperator : public AssignmentOperator
{
public:
    CountingOperator(zem::Node* parent, StateMap* map)
        : AssignmentOperator(parent, map)
    {
    }
    void assignmentsChanged() override { ++changes; }
    // Atomic because the thread test ends learning from two threads, and either one can ask for a
    // rebuild.
    std::atomic<int> changes {0};
};

/** A controller that writes down what the learner asks of it, as one line per call. */
class RecordingDevice : public ControllerDevice
{
public:
    RecordingDevice(StateMap* map, int index)
        : ControllerDevice(index, QString("Recorder %1").arg(index), map, nullptr, nullptr)
    {
    }

    void learn(QString path, QString shiftPath, QString outputPath, int actionId, int mode, int buttonType) override
    {
        // The three paths go in through one arg call, which fills their places in a single pass.
        // The numbers then take the lowest place still open, so their order here must stay id,
        // mode, button.
        record(QString("learn %1|%2|%3 id %4 mode %5 button %6")
                   .arg(path, shiftPath, outputPath)
                   .arg(actionId)
                   .arg(mode)
                   .arg(buttonType));
    }
    void forget(QString path, QString shiftPath, QString outputPath) override
    {
        record(QString("forget %1|%2|%3").arg(path, shiftPath, outputPath));
    }
    void learnDedicatedAssignment(Translator* translator, int kind) override
    {
        // The pointer is kept so that a test can check it is the very translator of the record,
        // which the text line cannot show.
        dedicated = translator;
        record(QString("dedicated %1 kind %2").arg(translator != nullptr ? "record" : "none").arg(kind));
    }
    void learnSnapShot(QString path, int actionId) override
    {
        record(QString("snapshot %1 id %2").arg(path).arg(actionId));
    }
    void propertyDeleted(QString path) override { record("deleted " + path); }
    void stopLearning() override { record("stop"); }
    bool deleteAssignment(QString) override { return false; }
    void deleteAllAssignments(bool) override {}

    /** The calls since the last take, one line each. */
    std::string takeCalls()
    {
        // Takes and clears the list in one step under the lock, so a call recorded by another
        // thread meanwhile lands in the next take instead of being lost. No calls give an empty
        // string.
        const std::lock_guard<std::mutex> lock(m_mutex);
        QStringList taken;
        taken.swap(m_calls);
        return taken.join('\n').toStdString();
    }

    Translator* dedicated = nullptr;

private:
    void record(const QString& call)
    {
        // The learner calls its devices on whichever thread the request or the report came in, so
        // appending needs the lock.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.append(call);
    }

    std::mutex m_mutex;
    QStringList m_calls;
};

/** The engine node, the learner below it with its operator, and two registered devices. */
class Learner : public ::testing::Test
{
protected:
    Learner()
    {
        // The operator is handed over before a test makes a request, because the end of learning
        // asks it to rebuild. The devices then register in the order in which they will receive
        // their ids.
        learner->setAssignmentOperator(op.get());
        learner->registerDevice(&first);
        learner->registerDevice(&second);
    }

    // Looks the property up anew each time and reads its live translator. Setting a text through
    // it is what the GUI does to make a request.
    StringTranslator* text(const QString& name) const { return rig.translator<StringTranslator>(kLearner + name); }
    QString textOf(const QString& name) const { return text(name)->string(); }
    StringListTranslator* buttonType() const
    {
        return rig.translator<StringListTranslator>(kLearner + "LearnButtonType");
    }
    IntegerTranslator* currentId() const
    {
        return rig.translator<IntegerTranslator>(kLearner + "LearnActionCurrentId");
    }
    /** The six learn-path texts, in the order the learner empties them, between bars. */
    std::string pathTexts() const
    {
        // The bars keep the positions apart, so a failure shows which of the six texts was left
        // filled.
        QStringList texts;
        for (const char* name : {"LearnPath", "LearnPathShift", "LearnPathOutput", "LearnPathOnlyContValue",
                                 "LearnPathOnlyOnOffValue", "LearnPathShiftOnlyContValue"})
            texts.append(textOf(name));
        return texts.join('|').toStdString();
    }

    // Members are built in this order: the map first, then the engine node that uses it, then the
    // learner below that node. Destruction runs the other way, so the map goes last.
    AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    zem::refptr<AssignmentLearner> learner {new AssignmentLearner(engine.get(), rig.map())};
    zem::refptr<CountingOperator> op {new CountingOperator(engine.get(), rig.map())};
    RecordingDevice first {rig.map(), 1};
    RecordingDevice second {rig.map(), 2};
};

// ---------------------------------------------------------------------------------------
// Properties and requests

TEST_F(Learner, StartsIdleWithItsPropertiesAtTheirInitialValues)
{
    EXPECT_FALSE(learner->isLearning());
    EXPECT_FALSE(learner->isLearningSnapshot());
    // Ids count up from 100000. Each test gets a new fixture and learner, so the fixed numbers in
    // the tests do not depend on which tests ran before.
    EXPECT_EQ(learner->nextLearnActionId(), 100000);
    EXPECT_EQ(pathTexts(), kSixEmptyPaths);
    EXPECT_EQ(textOf("TestDaClearNames"), "Clear Name");
    EXPECT_EQ(buttonType()->getQStringList().join(',').toStdString(), "Normal,Inc,Dec,IncDecViaShift,DecIncViaShift");
    EXPECT_EQ(buttonType()->currentIdx(), 0);
    EXPECT_EQ(currentId()->value(), -1);
    // Until a root path is set the name points into Qt's resources, as the leading ":/" says.
    // Afterwards it is the folder, a slash and the same file name.
    EXPECT_EQ(learner->defaultAssignmentsFile(), ":/DefaultAssignments.xml");
    learner->setRootPath("/opt/zorvane/AssignmentFiles");
    EXPECT_EQ(learner->defaultAssignmentsFile(), "/opt/zorvane/AssignmentFiles/DefaultAssignments.xml");

    // The text of an incoming MIDI message replaces the one shown in this property. It starts no
    // learning.
    learner->midiMessageRecieved("Jog Wheel Left");
    EXPECT_EQ(textOf("TestDaClearNames"), "Jog Wheel Left");
    EXPECT_TRUE(first.takeCalls().empty()) << "building the learner arms nothing";
}

TEST_F(Learner, EveryDeviceGetsABlockOfFourIdsPerLearn)
{
    // These values are read at the moment LearnPath arms the devices, so they have to be set
    // before it.
    text("LearnPathShift")->setString("/Engine/Deck1/Deck/Cue");
    text("LearnPathOutput")->setString("/Engine/Deck1/Deck/PlayLight");
    buttonType()->setCurrentIdx(3);
    EXPECT_TRUE(first.takeCalls().empty()) << "the shift, output and button type properties arm nothing";

    text("LearnPath")->setString(kPlay1);
    EXPECT_TRUE(learner->isLearning());
    EXPECT_EQ(first.takeCalls(),
              "learn /Engine/Deck1/Deck/Play|/Engine/Deck1/Deck/Cue|/Engine/Deck1/Deck/PlayLight id "
              "100000 mode 0 button 3");
    // With two devices and four ids each, the first gets 100000 to 100003 and the second starts at
    // 100004. That leaves 100008 as the next free id.
    EXPECT_EQ(second.takeCalls(),
              "learn /Engine/Deck1/Deck/Play|/Engine/Deck1/Deck/Cue|/Engine/Deck1/Deck/PlayLight id "
              "100004 mode 0 button 3");
    EXPECT_EQ(learner->nextLearnActionId(), 100008);

    // The same text again changes nothing; another one re-arms with fresh ids.
    text("LearnPath")->setString(kPlay1);
    // A property set to the text it already holds reports no change, so the learner is not called
    // and uses no ids.
    EXPECT_TRUE(first.takeCalls().empty());
    EXPECT_EQ(learner->nextLearnActionId(), 100008);
    // Changing the path while learning arms the devices again without a stop in between. The shift
    // and output paths and the button type are still set and go along.
    text("LearnPath")->setString("/Engine/Deck2/Deck/Play");
    EXPECT_EQ(first.takeCalls(),
              "learn /Engine/Deck2/Deck/Play|/Engine/Deck1/Deck/Cue|/Engine/Deck1/Deck/PlayLight id "
              "100008 mode 0 button 3");
    EXPECT_EQ(second.takeCalls(),
              "learn /Engine/Deck2/Deck/Play|/Engine/Deck1/Deck/Cue|/Engine/Deck1/Deck/PlayLight id "
              "100012 mode 0 button 3");
}

TEST_F(Learner, EachLearnPropertyPairsWithItsShiftPathAndMode)
{
    struct Case
    {
        const char* property;
        const char* expected;
    };
    // Modes 0 and 2 take LearnPathShift as their shift path and mode 1 takes
    // LearnPathShiftOnlyContValue. The two are filled with different words so that a mix-up shows.
    const Case cases[] = {
        {"LearnPath", "learn target|shift|out id %1 mode 0 button 0"},
        {"LearnPathOnlyContValue", "learn target|shiftCont|out id %1 mode 1 button 0"},
        {"LearnPathOnlyOnOffValue", "learn target|shift|out id %1 mode 2 button 0"},
    };
    for (const Case& c : cases) {
        // Every end of learning empties these too.
        text("LearnPathShift")->setString("shift");
        text("LearnPathShiftOnlyContValue")->setString("shiftCont");
        text("LearnPathOutput")->setString("out");
        // Read before the path is set, because arming moves the counter on by eight, four for each
        // of the two devices.
        const int id = learner->nextLearnActionId();
        text(c.property)->setString("target");
        EXPECT_EQ(first.takeCalls(), QString(c.expected).arg(id).toStdString()) << c.property;
        // Ends learning before the next round. The stop lines this causes are then taken and
        // dropped, or they would turn up in the next comparison.
        text(c.property)->setString("");
        second.takeCalls();
        first.takeCalls();
    }
}

TEST_F(Learner, EmptyingTheLearnPathWhileLearningEndsEverything)
{
    text("LearnPathShift")->setString("/Engine/Deck1/Deck/Cue");
    text("LearnPathOutput")->setString("/Engine/Deck1/Deck/PlayLight");
    buttonType()->setCurrentIdx(2);
    text("LearnPath")->setString(kPlay1);
    // Stands for the id the GUI has chosen meanwhile. Without it the property would already be -1
    // and the reset below would prove nothing.
    currentId()->setValue(100001);
    first.takeCalls();
    second.takeCalls();

    // The empty text comes in through the same property that started learning and works as a
    // cancel: the devices are stopped, the other texts emptied, and the operator is asked once to
    // rebuild.
    text("LearnPath")->setString("");
    EXPECT_FALSE(learner->isLearning());
    EXPECT_EQ(first.takeCalls(), "stop") << "disarmed, nothing forgotten";
    EXPECT_EQ(second.takeCalls(), "stop");
    EXPECT_EQ(pathTexts(), kSixEmptyPaths);
    EXPECT_EQ(buttonType()->currentIdx(), 0);
    EXPECT_EQ(currentId()->value(), -1);
    EXPECT_EQ(op->changes, 1);

    // Idle, it only resets the id the GUI keeps.
    text("LearnPathOnlyOnOffValue")->setString("x");
    text("LearnPathOnlyOnOffValue")->setString("");
    first.takeCalls();
    op->changes = 0;
    currentId()->setValue(7);
    // With nothing being learned the call resets the id from 7 to -1, but neither stops the
    // devices nor asks for a rebuild.
    learner->stopLearning();
    EXPECT_EQ(currentId()->value(), -1);
    EXPECT_TRUE(first.takeCalls().empty());
    EXPECT_EQ(op->changes, 0);
}

TEST_F(Learner, ADeviceReportEndsLearningAndForgetsOnlyWhenAsked)
{
    // The second round reuses the same learner, so it also shows that a report leaves it ready to
    // be armed again.
    for (bool forget : {false, true}) {
        text("LearnPathShift")->setString("/Engine/Deck1/Deck/Cue");
        text("LearnPathOnlyOnOffValue")->setString(kPlay1);
        first.takeCalls();
        second.takeCalls();
        op->changes = 0;

        learner->notifyDeviceHasLearned(forget);
        // Forgetting comes before the stop, and both reach each device, whichever one made the
        // report. The line ends in a bar because no output path was set.
        const std::string expected = forget ? "forget /Engine/Deck1/Deck/Play|/Engine/Deck1/Deck/Cue|\nstop" : "stop";
        EXPECT_EQ(first.takeCalls(), expected) << forget;
        EXPECT_EQ(second.takeCalls(), expected) << forget;
        EXPECT_FALSE(learner->isLearning());
        EXPECT_EQ(pathTexts(), kSixEmptyPaths);
        EXPECT_EQ(currentId()->value(), -1) << "emptying the starting path came back as a stop";
        // Emptying the starting path comes back as a stop of its own, yet the whole end of
        // learning asks for one rebuild and not two.
        EXPECT_EQ(op->changes, 1);

        // Over: nothing is left to forget.
        learner->forgetAssignments();
        EXPECT_TRUE(first.takeCalls().empty());
    }
}

TEST_F(Learner, SnapshotLearningTakesTwoIdsAndEndsFromEverySide)
{
    text("LearnSnapShot")->setString("/Engine/Snapshots/Snap 3");
    EXPECT_TRUE(learner->isLearningSnapshot());
    EXPECT_EQ(first.takeCalls(), "snapshot /Engine/Snapshots/Snap 3 id 100000");
    // Both devices get the same id here, unlike path learning with its block for each device. The
    // request as a whole uses two ids and moves the counter to 100002.
    EXPECT_EQ(second.takeCalls(), "snapshot /Engine/Snapshots/Snap 3 id 100000");
    EXPECT_EQ(learner->nextLearnActionId(), 100002);

    // Forgetting passes the snapshot path with empty shift and output paths. It does not end
    // learning, so the report after it can still forget the same path.
    learner->forgetAssignments();
    EXPECT_EQ(first.takeCalls(), "forget /Engine/Snapshots/Snap 3||");

    learner->notifyDeviceHasLearnedSnapShot(true);
    // A snapshot request with an empty path is how the devices are disarmed. It quotes the next
    // free id without using it, so that id is handed out again for the following snapshot.
    EXPECT_EQ(first.takeCalls(), "forget /Engine/Snapshots/Snap 3||\nsnapshot  id 100002");
    EXPECT_FALSE(learner->isLearningSnapshot());
    EXPECT_TRUE(textOf("LearnSnapShot").isEmpty());
    EXPECT_EQ(op->changes, 1);

    // An empty name disarms without using ids.
    text("LearnSnapShot")->setString("/Engine/Snapshots/Snap 4");
    text("LearnSnapShot")->setString("");
    EXPECT_EQ(first.takeCalls(), "snapshot /Engine/Snapshots/Snap 4 id 100002\nsnapshot  id 100004");
    EXPECT_FALSE(learner->isLearningSnapshot());
    // Snap 4 took 100002 and 100003. The empty name was sent with 100004 and left the counter
    // there, so Snap 5 starts at that id.
    EXPECT_EQ(learner->nextLearnActionId(), 100004);

    // stopLearning ends it too, and has the editor list rebuilt.
    text("LearnSnapShot")->setString("/Engine/Snapshots/Snap 5");
    first.takeCalls();
    // The earlier end by report has already been counted, so the counter is cleared to see this
    // one alone.
    op->changes = 0;
    learner->stopLearning();
    EXPECT_EQ(first.takeCalls(), "snapshot  id 100006");
    EXPECT_FALSE(learner->isLearningSnapshot());
    EXPECT_TRUE(textOf("LearnSnapShot").isEmpty());
    EXPECT_EQ(op->changes, 1);
}

TEST_F(Learner, DedicatedLearningHandsEveryDeviceTheRecordTranslator)
{
    // Building the assignment for device 1 with index 12 creates the record at the path below. It
    // has to stay alive while the learner looks up that record's translator.
    ProbeInputAssignment record(rig.map(), &first, 12);
    const QString recordPath = "/Engine/Device1/Assignment12";
    Translator* recordTranslator = rig.property(recordPath)->translator();
    ASSERT_NE(recordTranslator, nullptr);

    // The position in this array is the kind number the devices are given, so the order matters.
    const char* properties[] = {"LearnToDedicatedAssignment", "LearnKeyToDedicatedAssignment",
                                "LearnCodeToDedicatedAssignment"};
    for (int kind = 0; kind < 3; ++kind) {
        text(properties[kind])->setString(recordPath);
        EXPECT_EQ(first.takeCalls(), QString("dedicated record kind %1").arg(kind).toStdString());
        EXPECT_EQ(first.dedicated, recordTranslator);
        EXPECT_EQ(second.takeCalls(), QString("dedicated record kind %1").arg(kind).toStdString());
    }

    // stopLearning leaves it; the device's report ends all three.
    learner->stopLearning();
    // The three requests are still set here: stopping ends path and snapshot learning but does not
    // touch dedicated learning.
    EXPECT_TRUE(first.takeCalls().empty());
    learner->notifyDeviceHasLearnedDedicatedAssignment();
    // Each kind is disarmed by a call with a null translator, in the order of the kinds. All three
    // go out whichever kind the device has learned.
    EXPECT_EQ(first.takeCalls(), "dedicated none kind 0\ndedicated none kind 1\ndedicated none kind 2");
    for (const char* property : properties)
        EXPECT_TRUE(textOf(property).isEmpty()) << property;
    EXPECT_EQ(op->changes, 1);

    // A path naming no record arms nothing to find.
    text("LearnToDedicatedAssignment")->setString("/Engine/Device1/Assignment99");
    // The devices are still called when the path leads to no record, so a device has to expect a
    // null translator here too.
    EXPECT_EQ(first.takeCalls(), "dedicated none kind 0");
}

TEST_F(Learner, DevicesRegisterOnceInARowAndLeaveCompletely)
{
    RecordingDevice third(rig.map(), 3);
    // Second is already the last entry, so registering it again is ignored, as is a null device.
    learner->registerDevice(&second);
    learner->registerDevice(nullptr);
    EXPECT_EQ(learner->registeredDevices(), (std::vector<ControllerDevice*> {&first, &second}));
    learner->registerDevice(&third);
    // Only the last entry is compared. With third in between, second is accepted once more and
    // stands in the list twice.
    learner->registerDevice(&second);
    EXPECT_EQ(learner->registeredDevices(), (std::vector<ControllerDevice*> {&first, &second, &third, &second}));

    // One call removes both entries of second, so none is left behind to be called later. The
    // order of the others is kept.
    learner->unregisterDevice(&second);
    learner->unregisterDevice(nullptr);
    EXPECT_EQ(learner->registeredDevices(), (std::vector<ControllerDevice*> {&first, &third}));

    // The deletion is passed on to the registered devices without any learning going on. Second
    // has left and hears nothing.
    learner->propertyDeleted("/Engine/Deck1/Effects/Slot2");
    EXPECT_EQ(first.takeCalls(), "deleted /Engine/Deck1/Effects/Slot2");
    EXPECT_EQ(third.takeCalls(), "deleted /Engine/Deck1/Effects/Slot2");
    EXPECT_TRUE(second.takeCalls().empty());
}

TEST_F(Learner, WithoutAnOperatorReportsStillEndLearning)
{
    // The operator is optional: learning ends and its texts are emptied as usual, only the request
    // to rebuild is left out.
    learner->setAssignmentOperator(nullptr);
    text("LearnPath")->setString(kPlay1);
    learner->notifyDeviceHasLearned(false);
    learner->notifyDeviceHasLearnedSnapShot(false);
    learner->notifyDeviceHasLearnedDedicatedAssignment();
    EXPECT_FALSE(learner->isLearning());
    EXPECT_TRUE(textOf("LearnPath").isEmpty());
    // The operator still exists but is no longer the learner's, so its count stays at zero.
    EXPECT_EQ(op->changes, 0);
}

// ---------------------------------------------------------------------------------------
// Automatic deck switch

TEST(LearnerDeckSwitch, OnlyTheDeckTheSwitchSelectsOnItsSideSwitches)
{
    // Builds its own rig instead of using a fixture, because the first two checks need a learner
    // made before the deck switches are registered.
    AssignmentRig rig;
    zem::refptr<PellorNode> engine(new PellorNode(nullptr, "Engine", rig.map(), nullptr));
    zem::refptr<AssignmentLearner> learner(new AssignmentLearner(engine.get(), rig.map()));
    // Before the handler's switches exist, left stands on deck 2 and right on deck 3.
    EXPECT_EQ(learner->getDeckSwitchForLearnAction(1, "/Engine/Deck2/Deck/Play"), 1);
    EXPECT_EQ(learner->getDeckSwitchForLearnAction(2, "/Engine/Deck3/Deck/Play"), 2);
    // The handler makes them after the learner: it follows them from then on.
    rig.registerDeckSwitches();

    struct Case
    {
        int left;
        int right;
        int side;
        const char* path;
        int expected;
    };
    // A switch value n selects deck n + 1, and the result is the side when that deck is in the
    // path, otherwise 0. Right at 3 selects deck 4, so side 2 with "/Engine/Deck4/Deck/Play" gives
    // 2, while side 1 with the same path gives 0.
    const Case cases[] = {
        {1, 2, 1, "/Engine/Deck2/Mixer/PFL", 1},   {0, 2, 1, "/Engine/Deck2/Mixer/PFL", 0},
        {1, 2, 2, "/Engine/Deck2/Mixer/PFL", 0},   {0, 2, 1, "/Engine/Deck1/Deck/Play", 1},
        {1, 2, 0, "/Engine/Deck2/Deck/Play", 0},   {1, 2, -1, "/Engine/Deck2/Deck/Play", 0},
        {1, 2, 2, "/Engine/Deck3/Deck/Play", 2},   {1, 3, 2, "/Engine/Deck3/Deck/Play", 0},
        {1, 3, 2, "/Engine/Deck4/Deck/Play", 2},   {1, 3, 1, "/Engine/Deck4/Deck/Play", 0},
        {1, 2, 1, "/Engine/Master/Crossfader", 0}, {1, 2, 1, "/Deck2/Play", 0},
        {1, 2, 1, "/Engine/deck2/Play", 0},
    };
    for (const Case& c : cases) {
        // The switches move between the rows while the learner stays the same, so each answer has
        // to come from their current values.
        rig.setDeckSwitch(1, c.left);
        rig.setDeckSwitch(2, c.right);
        EXPECT_EQ(learner->getDeckSwitchForLearnAction(c.side, c.path), c.expected)
            << c.path << " side " << c.side << " left " << c.left << " right " << c.right;
    }
}

// ---------------------------------------------------------------------------------------
// Default templates

const char* const kTemplates = R"(<?xml version="1.0" encoding="UTF-8"?>
<PellorDefaultAssignments>
  <DefaultPath>
    <NoteAssignment>
      <TwoStateValue ControllerType="Button" ButtonInteraction="ToggleValues"/>
    </NoteAssignment>
    <CCAssignment>
      <ContinuousValue ControllerType="Fader" SoftTakeOver="Off"/>
    </CCAssignment>
    <ShiftKeyAssignment>
      <TwoStateValue KeyInteraction="HoldAction"><Condition Name="Shift" Value="Pressed"/></TwoStateValue>
    </ShiftKeyAssignment>
  </DefaultPath>
  <Mixer>
    <EngineDeckNMixerPFL>
      <NoteAssignment>
        <TwoStateValue ControllerType="Button" ButtonInteraction="HoldAction">
          <Condition Name="TimeModeDeckN" Value="Remaining"/>
          <Condition Name="DeckNLayer" Value="B"/>
        </TwoStateValue>
      </NoteAssignment>
      <CCAssignment>
        <DiscreteValue ControllerType="Relative"/>
      </CCAssignment>
    </EngineDeckNMixerPFL>
  </Mixer>
  <EngineMasterTestSwitch>
    <NoteAssignment>
      <TwoStateValue ControllerType="OnOffSwitch"><Condition Name="TimeModeDeckN" Value="Remaining"/></TwoStateValue>
    </NoteAssignment>
  </EngineMasterTestSwitch>
  <Controls><Left><JogWheelLeft ControllerType="Relative" JogType="B"/></Left></Controls>
</PellorDefaultAssignments>
)";

/** The learner with a template file of the test's own in a temporary folder. */
class LearnerTemplates : public ::testing::Test
{
protected:
    LearnerTemplates()
    {
        // The templates add conditions, which look up their control states when they are bound, so
        // the states are registered before a template is applied.
        rig.registerControlStates();
        rig.registerDeckSwitches();
        writeTemplates(kTemplates);
        // The template file is already written when its folder becomes the root path. From here on
        // the learner reads it instead of the built-in name.
        learner->setRootPath(folder.path());
    }

    void writeTemplates(const QByteArray& bytes)
    {
        QFile file(QDir(folder.path()).filePath("DefaultAssignments.xml"));
        // ASSERT_TRUE returns from the function it stands in, which works only in one that returns
        // void and not in a constructor. That is why the writing has its own method.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed when the object goes out of scope at the end of this method, so the
        // bytes are on disk before the learner opens it.
        file.write(bytes);
    }
    // The number becomes the assignment's index and so part of its record's path. Two inputs alive
    // at the same time need different numbers.
    std::unique_ptr<MIA> input(int number = 5)
    {
        return std::make_unique<MIA>(1, number, device.name(), rig.map(), &device, nullptr);
    }
    /** The conditions as "name=state" between commas. */
    static std::string conditions(Assignment& a)
    {
        QStringList texts;
        for (const AssignmentCondition* condition : *a.getConditionList())
            texts.append(condition->getName() + "=" + condition->getValidState());
        return texts.join(',').toStdString();
    }

    // Declared first and so destroyed last; the temporary folder and the template file in it are
    // removed then.
    QTemporaryDir folder;
    AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    zem::refptr<AssignmentLearner> learner {new AssignmentLearner(engine.get(), rig.map())};
    TestControllerDevice device {rig.map(), 1, "USB DJ Controller"};
};

TEST_F(LearnerTemplates, OneElementServesTheSameControlOfEveryDeck)
{
    auto a = input();
    LogCapture log;
    // The target "/Engine/Deck3/Mixer/PFL" finds the element EngineDeckNMixerPFL: the slashes go
    // and the deck number becomes N. The same number then goes into the conditions, turning
    // "TimeModeDeckN" into "TimeModeDeck3", while "DeckNLayer" stays as written.
    EXPECT_EQ(learner->setupDefaultAssignment(a.get(), "NoteAssignment", kPfl.arg(3), "TwoStateValue"), a.get());
    EXPECT_EQ(a->getControllerType(), MIA::Button);
    EXPECT_EQ(a->getButtonInteractionType(), MIA::HoldAction);
    EXPECT_EQ(conditions(*a), "TimeModeDeck3=Remaining,DeckNLayer=B")
        << "the deck goes into a condition name, not at its start";
    // The log line names the real deck, not the N under which the element was found.
    EXPECT_TRUE(log.contains("Learner: Found Default Assignment for NoteAssignment EngineDeck3MixerPFL TwoStateValue"));

    // A target of no deck reads its conditions as written.
    auto b = input(6);
    EXPECT_EQ(learner->setupDefaultAssignment(b.get(), "NoteAssignment", "/Engine/Master/TestSwitch", "TwoStateValue"),
              b.get());
    EXPECT_EQ(b->getControllerType(), MIA::OnOffSwitch);
    // The target has no deck number to put in, so the N stays in the condition name.
    EXPECT_EQ(conditions(*b), "TimeModeDeckN=Remaining");
}

TEST_F(LearnerTemplates, MissingKindsAndValueTypesFallBackToTheDefaultPath)
{
    struct Case
    {
        const char* kind;
        QString target;
        const char* valueType;
        bool applies;
        MIA::CTRL_TYPE controllerType;
    };
    // The path's own element is tried first for kind and value type together, then DefaultPath.
    // CCAssignment with ContinuousValue for PFL gets Fader from DefaultPath, because the element
    // for PFL has only a DiscreteValue. Names must match in case as well.
    const Case cases[] = {
        // The path's element has the kind, but not the value type.
        {"CCAssignment", kPfl.arg(2), "ContinuousValue", true, MIA::Fader},
        {"CCAssignment", kPfl.arg(2), "DiscreteValue", true, MIA::Relative},
        // The path's element lacks the kind.
        {"NoteAssignment", "/Engine/Master/Volume", "TwoStateValue", true, MIA::Button},
        {"NoteAssignment", "/Engine/Deck1/Deck/Play", "TwoStateValue", true, MIA::Button},
        // Nowhere.
        {"PitchAssignment", kPfl.arg(1), "ContinuousValue", false, MIA::MultiButton},
        {"NoteAssignment", kPfl.arg(1), "Meter", false, MIA::MultiButton},
        {"noteassignment", kPfl.arg(1), "TwoStateValue", false, MIA::MultiButton},
    };
    int number = 10;
    for (const Case& c : cases) {
        auto a = input(number++);
        // No template sets MultiButton, so finding it afterwards shows that nothing was applied.
        a->setControllerType(MIA::MultiButton);
        Assignment* result = learner->setupDefaultAssignment(a.get(), c.kind, c.target, c.valueType);
        EXPECT_EQ(result, c.applies ? a.get() : nullptr) << c.kind << " " << c.valueType;
        EXPECT_EQ(a->getControllerType(), c.controllerType) << c.kind << " " << c.valueType;
    }
    // The controller type alone would not show that the other attributes are read too.
    // SoftTakeOver="Off" stands beside it in the same default element.
    const auto fader = input(30);
    learner->setupDefaultAssignment(fader.get(), "CCAssignment", kPfl.arg(2), "ContinuousValue");
    EXPECT_FALSE(fader->getSoftTakeOver()) << "the whole default template applies";
}

TEST_F(LearnerTemplates, KeyTemplatesCarryTheirShiftCondition)
{
    KeyInputAssignment key(0, 3, "Keyboard", rig.map(), &device);
    // The target has no element of its own, so the key's template comes from DefaultPath, nested
    // condition included.
    EXPECT_EQ(learner->setupDefaultAssignment(&key, "ShiftKeyAssignment", kPlay1, "TwoStateValue"), &key);
    EXPECT_EQ(key.getKeyInteractionType(), KeyInputAssignment::HoldAction);
    EXPECT_EQ(conditions(key), "Shift=Pressed");
}

TEST_F(LearnerTemplates, IncompleteRequestsChangeNothing)
{
    auto a = input();
    a->setControllerType(MIA::MultiButton);
    // Each call leaves out one of the four arguments. Each must return null before anything is
    // applied.
    EXPECT_EQ(learner->setupDefaultAssignment(nullptr, "NoteAssignment", kPlay1, "TwoStateValue"), nullptr);
    EXPECT_EQ(learner->setupDefaultAssignment(a.get(), "", kPlay1, "TwoStateValue"), nullptr);
    EXPECT_EQ(learner->setupDefaultAssignment(a.get(), "NoteAssignment", "", "TwoStateValue"), nullptr);
    EXPECT_EQ(learner->setupDefaultAssignment(a.get(), "NoteAssignment", kPlay1, ""), nullptr);
    EXPECT_EQ(a->getControllerType(), MIA::MultiButton);
}

/** An assignment whose template reading asks for a second set-up, as a second device
    learning at that moment would. */
class NestingAssignment : public ProbeInputAssignment
{
public:
    NestingAssignment(StateMap* map, ControllerDevice* device, AssignmentLearner* learner)
        : ProbeInputAssignment(map, device, 40)
        , m_learner(learner)
    {
    }
    // Called by the learner in the middle of a set-up. It applies nothing itself but asks for
    // another set-up on a second assignment, with an index of its own so that the two records stay
    // apart.
    void createAssignmentFromXML(QDomElement) override
    {
        ProbeInputAssignment other(stateMap(), controllerDevice(), 41);
        nested = m_learner->setupDefaultAssignment(&other, "NoteAssignment", kPlay1, "TwoStateValue");
        ++reads;
    }
    // Starts as this object and not as null, so a null afterwards can only come from the inner
    // call being turned away.
    Assignment* nested = this;
    int reads = 0;

private:
    AssignmentLearner* m_learner;
};

TEST_F(LearnerTemplates, ASecondSetUpWhileOneRunsGetsNothing)
{
    NestingAssignment a(rig.map(), &device, learner.get());
    // The outer set-up still succeeds and reads its template once; the refusal concerns only the
    // inner request.
    EXPECT_EQ(learner->setupDefaultAssignment(&a, "NoteAssignment", kPlay1, "TwoStateValue"), &a);
    EXPECT_EQ(a.reads, 1);
    EXPECT_EQ(a.nested, nullptr);

    // Over, the next set-up runs.
    auto b = input();
    // Set to something other than the template's Button, so the check below shows that the
    // template was really applied.
    b->setControllerType(MIA::Fader);
    EXPECT_EQ(learner->setupDefaultAssignment(b.get(), "NoteAssignment", kPlay1, "TwoStateValue"), b.get());
    EXPECT_EQ(b->getControllerType(), MIA::Button);
}

TEST_F(LearnerTemplates, NamedControlsAreFoundAnywhere)
{
    auto a = input();
    LogCapture log;
    // The element lies two levels deep, under Controls and Left, and is found by its name alone.
    EXPECT_EQ(learner->setupAssignmentControlSpecific(a.get(), "JogWheelLeft"), a.get());
    EXPECT_EQ(a->getControllerType(), MIA::Relative);
    EXPECT_EQ(a->getJogType(), MIA::B);
    EXPECT_TRUE(log.contains("Learner: Found Default Assignment for JogWheelLeft"));

    auto b = input(6);
    b->setControllerType(MIA::Fader);
    // An unknown or empty name returns the assignment unchanged, where setupDefaultAssignment
    // would return null. The result therefore does not tell whether a template was found.
    EXPECT_EQ(learner->setupAssignmentControlSpecific(b.get(), "JogWheelRight"), b.get());
    EXPECT_EQ(learner->setupAssignmentControlSpecific(b.get(), ""), b.get());
    EXPECT_EQ(learner->setupAssignmentControlSpecific(nullptr, "JogWheelLeft"), nullptr);
    EXPECT_EQ(b->getControllerType(), MIA::Fader);
}

TEST_F(LearnerTemplates, AMissingOrBrokenFileIsReportedAndChangesNothing)
{
    struct Case
    {
        const char* what;
        bool present;
        QByteArray bytes;
        const char* message;
    };
    const Case cases[] = {
        {"missing", false, "", "Learner: Cannot open DefaultAssignments.xml !"},
        {"broken", true, "<PellorDefaultAssignments><DefaultPath><NoteAssignment>",
         "Learner: Cannot init DefaultAssignments dom document!"},
        {"empty", true, "", "Learner: Cannot init DefaultAssignments dom document!"},
    };
    for (const Case& c : cases) {
        // Removed at the start of each round, so the file present is only what that round writes.
        QFile::remove(QDir(folder.path()).filePath("DefaultAssignments.xml"));
        if (c.present)
            writeTemplates(c.bytes);
        auto a = input();
        a->setControllerType(MIA::MultiButton);
        LogCapture log;
        EXPECT_EQ(learner->setupDefaultAssignment(a.get(), "NoteAssignment", kPlay1, "TwoStateValue"), nullptr)
            << c.what;
        // The two methods answer a failed read differently: the default set-up gives null, the one
        // for a named control gives the assignment back.
        EXPECT_EQ(learner->setupAssignmentControlSpecific(a.get(), "JogWheelLeft"), a.get()) << c.what;
        // Two requests, two messages: each request tries the file again and reports the failure
        // itself. The learner is the same in all rounds and still notices the new content.
        EXPECT_EQ(log.count(c.message), 2) << c.what;
        EXPECT_EQ(a->getControllerType(), MIA::MultiButton) << c.what;
    }

    // Never given a folder: the built-in name finds nothing either.
    zem::refptr<AssignmentLearner> fresh(new AssignmentLearner(nullptr, rig.map()));
    auto a = input();
    LogCapture log;
    EXPECT_EQ(fresh->setupDefaultAssignment(a.get(), "NoteAssignment", kPlay1, "TwoStateValue"), nullptr);
    EXPECT_TRUE(log.contains("Learner: Cannot open DefaultAssignments.xml !"));
}

// ---------------------------------------------------------------------------------------
// Feedback of a learned MIDI input

TEST_F(LearnerTemplates, ALearnedInputGetsFeedbackOnItsOwnChannel)
{
    struct Case
    {
        bool hasOutputPath;
        MIA::MIDI_ASSIGNMENT_TYPE inputType;
        MIA::CTRL_TYPE controllerType;
        MIA::BUT_INTERACTTION interaction;
        bool output;
        MOA::MIDI_ASSIGNMENT_TYPE outputType;
        MOA::DISPLAY_MODE mode;
        bool directFeedback;
    };
    // With an output path the input type alone decides: control change and note get an output,
    // pitch wheel does not. Without one, a note's interaction decides as well, and for three
    // button interactions the input carries the feedback itself. Where no output results, the type
    // and mode columns are not compared.
    const Case cases[] = {
        {true, MIA::ControlChange, MIA::Fader, MIA::SetToValue, true, MOA::ControlChange, MOA::ShowValue, false},
        {true, MIA::Note, MIA::Button, MIA::HoldValue, true, MOA::NoteOnNoteOff, MOA::ShowValue, false},
        {true, MIA::PitchWheel, MIA::Fader, MIA::SetToValue, false, MOA::NoteVelocity, MOA::ShowValue, false},
        {false, MIA::ControlChange, MIA::Button, MIA::IncValue, true, MOA::ControlChange, MOA::ShowValue, false},
        {false, MIA::PitchWheel, MIA::Fader, MIA::SetToValue, false, MOA::NoteVelocity, MOA::ShowValue, false},
        {false, MIA::NoteRange, MIA::Button, MIA::SetToValue, false, MOA::NoteVelocity, MOA::ShowValue, false},
        {false, MIA::Note, MIA::Button, MIA::IncValue, true, MOA::NoteOnNoteOff, MOA::ShowValueIncremented, false},
        {false, MIA::Note, MIA::Button, MIA::DecValue, true, MOA::NoteOnNoteOff, MOA::ShowValueDecremented, false},
        {false, MIA::Note, MIA::Button, MIA::ResetValue, true, MOA::NoteOnNoteOff, MOA::ShowValueReset, false},
        {false, MIA::Note, MIA::Button, MIA::TriggerAction, false, MOA::NoteOnNoteOff, MOA::ShowValue, true},
        {false, MIA::Note, MIA::Button, MIA::ToggleDefaultAndLast, false, MOA::NoteOnNoteOff, MOA::ShowValue, true},
        {false, MIA::Note, MIA::Button, MIA::HoldValue, false, MOA::NoteOnNoteOff, MOA::ShowValue, true},
        {false, MIA::Note, MIA::Button, MIA::HoldAction, true, MOA::NoteOnNoteOff, MOA::ShowValue, false},
        {false, MIA::Note, MIA::Button, MIA::SetToValue, true, MOA::NoteOnNoteOff, MOA::ShowValue, false},
        {false, MIA::Note, MIA::Button, MIA::ToggleValues, true, MOA::NoteOnNoteOff, MOA::ShowValue, false},
        {false, MIA::Note, MIA::OnOffSwitch, MIA::TriggerAction, true, MOA::NoteOnNoteOff, MOA::ShowValue, false},
        {false, MIA::Note, MIA::Fader, MIA::HoldValue, false, MOA::NoteOnNoteOff, MOA::ShowValue, false},
        {false, MIA::Note, MIA::Relative, MIA::SetToValue, false, MOA::NoteOnNoteOff, MOA::ShowValue, false},
    };
    int number = 100;
    for (const Case& c : cases) {
        // An input channel of -1 becomes output channel 0; 0, 5 and 15 are kept.
        for (int channel : {-1, 0, 5, 15}) {
            auto in = input(number++);
            in->setAssignmentType(c.inputType);
            in->setControllerType(c.controllerType);
            in->setButtonInteractionType(c.interaction);
            in->setMsgChannel(channel);
            // Input and output take consecutive numbers, so each pair has records of its own. The
            // 18 rows with 4 channels use 100 to 243, which keeps clear of the 300 and 301 below.
            MOA out(1, number++, device.name(), rig.map(), &device, nullptr);
            // A mode the learner never sets, so that each row shows the one it chose.
            out.setMode(MOA::ShowActionTriggered);

            // The row number comes from the distance between addresses, so c has to stay a
            // reference into the array; a copy would give a meaningless number.
            const int row = int(&c - cases);
            MOA* result = learner->setupRelatedMIDIOutputAssignment(in.get(), &out, 42, c.hasOutputPath);
            EXPECT_EQ(result, c.output ? &out : nullptr) << "row " << row << " channel " << channel;
            // The index passed in, 42, goes to the input when it gives the feedback directly.
            // Otherwise the input's own index stays at -1.
            EXPECT_EQ(in->getDirectFeedbackIndex(), c.directFeedback ? 42 : -1) << "row " << row;
            if (!c.output)
                continue;
            EXPECT_EQ(out.getAssignmentType(), c.outputType) << "row " << row;
            EXPECT_EQ(out.getMode(), c.mode) << "row " << row;
            // The output was built with another index and takes over the 42 it was given.
            EXPECT_EQ(out.getAssignmentIndex(), 42) << "row " << row;
            EXPECT_EQ(out.getAssignmentChannel(), channel < 0 ? 0 : channel)
                << "feedback on the input's channel, row " << row;
        }
    }
    auto in = input(300);
    MOA out(1, 301, device.name(), rig.map(), &device, nullptr);
    // Either assignment missing gives null, whatever the other one holds.
    EXPECT_EQ(learner->setupRelatedMIDIOutputAssignment(nullptr, &out, 1, false), nullptr);
    EXPECT_EQ(learner->setupRelatedMIDIOutputAssignment(in.get(), nullptr, 1, false), nullptr);
}

// ---------------------------------------------------------------------------------------
// Threads

TEST_F(Learner, ReportsFromAMidiThreadMeetRequestsFromTheMainThread)
{
    // Registered before the second thread starts, so the switch that one thread reads and the
    // other moves already exists.
    rig.registerDeckSwitches();
    // Each side goes on until the other did all its rounds too: they meet however the
    // threads are scheduled.
    constexpr int kRounds = 300;
    // Each thread reads the other's count as its loop condition, so both have to be atomic. A
    // thread goes on past 300 rounds until the other has reached 300 as well.
    std::atomic<int> midiRounds {0};
    std::atomic<int> mainRounds {0};
    std::thread midi([&] {
        // What a MIDI device does on its read thread while learning.
        int sum = 0;
        for (int i = 0; i < kRounds || mainRounds < kRounds; ++i) {
            learner->midiMessageRecieved(QString("Control %1").arg(i % 7));
            // The answer changes with the switch the main thread is moving, so no fixed value can
            // be expected. It only goes into the sum.
            sum += learner->getDeckSwitchForLearnAction(1, "/Engine/Deck2/Deck/Play");
            learner->forgetAssignments();
            learner->notifyDeviceHasLearned(false);
            learner->notifyDeviceHasLearnedSnapShot(false);
            sum += learner->isLearning() ? 1 : 0;
            ++midiRounds;
        }
        EXPECT_GE(sum, 0);
    });
    for (int i = 0; i < kRounds || midiRounds < kRounds; ++i) {
        // The deck changes each round from 1 to 4 and round again, so the text differs from the
        // last one and arms the devices even if no report has emptied it meanwhile.
        text("LearnPath")->setString(QString("/Engine/Deck%1/Deck/Play").arg(i % 4 + 1));
        text("LearnSnapShot")->setString(QString("/Engine/Snapshots/Snap %1").arg(i % 3));
        rig.setDeckSwitch(1, i % 4);
        if (i % 5 == 0)
            learner->stopLearning();
        ++mainRounds;
    }
    // The thread uses locals of this function by reference, so it has to end before they go.
    // Joining first also means that nothing runs beside the final stop.
    midi.join();
    // The main thread's last request may still be open when the reports have ended, so learning is
    // stopped once more before the idle state is checked.
    learner->stopLearning();
    EXPECT_FALSE(learner->isLearning());
    EXPECT_FALSE(learner->isLearningSnapshot());
    EXPECT_TRUE(textOf("LearnPath").isEmpty());
    EXPECT_GT(learner->nextLearnActionId(), 100000);
    // The counter starts even and moves by 8 for a path with two devices and by 2 for a snapshot,
    // so it has to be even at the end however the requests and reports were interleaved.
    EXPECT_EQ(learner->nextLearnActionId() % 2, 0);
}

} // namespace AssignmentLearnerTest_cpp
