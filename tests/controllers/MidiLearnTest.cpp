// Learning on a MIDI device with the real learner and a template file written here: the
// learner's properties arm the device, messages arrive on a thread of their own as from the
// MIDI read thread, and what the device learns (or leaves alone) is read from its lists and
// seen working through its worker. Also re-learning one assignment, snapshot learning, the
// upkeep the learner asks for, and learning racing the editor's walks over the lists.
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/MIDIDevice.h"
#include "controls/base/PellorNode.h"
#include "devices/midi/zemMidiMessage.h"
#include "foundation/state/Property.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include "tests/common/LogCapture.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/controllers/support/RecordingMidiOutput.h"
#include "tests/common/Eventually.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace MidiLearnTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::RecordingMidiOutput;
using Control = ControllerDeviceHandler::MessageInfo;
using MIA = MIDIInputAssignment;
using MOA = MIDIOutputAssignment;

// Learned records are numbered from here. A plain learn gives this number to the main input and
// the next one to its shift layer or its light.
constexpr int kFirstId = AssignmentLearner::kFirstLearnActionId;

// Templates as a DJ expects them: a fader from a continuous control, a toggling button
// from an on/off one; no template for lists from a knob. Plus the settings of two named
// controls of the device file below.
const char* const kTemplates = R"(<?xml version="1.0" encoding="UTF-8"?>
<LearnTemplates>
  <DefaultPath>
    <CCAssignment>
      <ContinuousValue ControllerType="Fader" SoftTakeOver="Off"/>
      <TwoStateValue ControllerType="Button" ButtonInteraction="ToggleValues"/>
      %1
    </CCAssignment>
    <ShiftCCAssignment>
      <ContinuousValue ControllerType="Fader" SoftTakeOver="Off"/>
    </ShiftCCAssignment>
    <NoteAssignment>
      <TwoStateValue ControllerType="Button" ButtonInteraction="ToggleValues"/>
      <ContinuousValue ControllerType="Fader" SoftTakeOver="Off"/>
    </NoteAssignment>
    <ShiftNoteAssignment>
      <TwoStateValue ControllerType="Button" ButtonInteraction="ToggleValues"/>
    </ShiftNoteAssignment>
    <PitchAssignment>
      <ContinuousValue ControllerType="Fader" SoftTakeOver="Off"/>
    </PitchAssignment>
  </DefaultPath>
  <PadOne ResetOnDeckSwitch="On"/>
  <PadOneLight Invert="On"/>
</LearnTemplates>
)";

// Channels count from 0 here as well. No time stamp is set, because these tests judge by
// assignments and property values.
zemMidiMessage cc(int channel, int controller, int value)
{
    return zemMidiMessage::createControlChange(channel, controller, value);
}

// The fixed velocity of 100 makes this a real press. Velocity 0 would be a note-off.
zemMidiMessage noteOn(int channel, int number)
{
    return zemMidiMessage::createNoteOn(channel, number, 100);
}

// Builds one entry of the device file. Channel -1 leaves the channel open: Pad 1 is declared that
// way and still matches a note on channel 2. feedback is the number of the control's light, and
// defSetup names the element of the template file with the control's own settings.
Control control(int isInput, int type, const char* name, int index, int channel, int feedback = -1, int deck = 0,
                const char* defSetup = "")
{
    Control c;
    c.isInput = isInput;
    c.msgType = type;
    c.name = QString::fromUtf8(name);
    c.index = index;
    c.channel = channel;
    c.feedbackIndex = feedback;
    c.deck = deck;
    c.defSetup = QString::fromUtf8(defSetup);
    return c;
}

// Sets up a device, the real learner and the properties they work on. The learner sits below the
// engine node, so its properties lie under /Engine/AssignmentLearner/. A test arms it through
// these, sends a message and looks at the device's lists.
class MidiLearn : public ::testing::Test
{
protected:
    MidiLearn()
    {
        rig.registerControlStates();
        rig.registerDeckSwitches();
        engine->addChildNode(learner.get());
        // The template file is written before the learner is given the folder, so it is there from
        // the first moment the learner can look for it.
        writeTemplates();
        learner->setRootPath(folder.path());
        // Destinations have to exist before learning, since a path without a property is not
        // learned. WhatIsNotLearnedChangesNothingAndGoesOnToItsAssignments checks that.
        for (int deck = 1; deck <= 4; ++deck) {
            rig.makeFader(QStringLiteral("/Engine/Deck%1/Mixer/Volume").arg(deck), 0.5f);
            rig.makeTwoState(QStringLiteral("/Engine/Deck%1/Deck/Play").arg(deck));
        }
        rig.makeFader("/Engine/Master/Crossfader", 0.5f);
        rig.makeList("/Engine/Master/Browse");
        // Holds a text, so it exists but cannot be driven by a controller. One of the refused
        // cases learns onto it.
        rig.property("/Engine/Master/Title")->replace(StringTranslator::createInitialState("title", false), true);

        inputControls = {control(1, Control::Note, "Pad 1", 36, -1, 36, Control::Left, "PadOne"),
                         control(1, Control::CC, "Fader 1", 7, -1)};
        // The light has the same number as the pad but a channel of its own, 5, so a test can see
        // that the light's channel comes from this entry and not from the learned message.
        outputControls = {control(0, Control::Note, "Pad 1 Light", 36, 5, -1, 0, "PadOneLight")};
        ignored = {control(1, Control::CC, "Touch strip", 41, -1)};
        device = new MIDIDevice(1, "Test Pads", rig.map(), learner.get(), nullptr, nullptr, nullptr);
        // The three lists are handed over by address. They are members declared before device and
        // so outlive it.
        device->setMIDIInputOutputDevice(port, nullptr, nullptr, nullptr, &inputControls, &outputControls, &ignored,
                                         QString());
    }

    // Lets go of the device first, while the learner, the port and the property map it was given
    // are all still there.
    ~MidiLearn() override { device = nullptr; }

    /** The template file, with extra templates in the control-change block. */
    void writeTemplates(const QString& extraCC = QString())
    {
        // Truncating lets a test write the file again halfway through. The %1 in the template text
        // is replaced by extraCC, or by nothing when that is empty.
        QFile file(QDir(folder.path()).filePath(QStringLiteral("DefaultAssignments.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QString::fromUtf8(kTemplates).arg(extraCC).toUtf8());
    }

    QString learnerPath(const char* name) const { return QStringLiteral("/Engine/AssignmentLearner/") + name; }
    void setLearnerText(const char* name, const QString& text)
    {
        rig.translator<StringTranslator>(learnerPath(name))->setString(text);
    }
    QString learnerText(const char* name) const
    {
        return rig.translator<StringTranslator>(learnerPath(name))->string();
    }

    /** Arms learning as the GUI does: shift, output and button type first, then the path
        property that starts it. */
    void arm(const QString& path, const QString& shiftPath = QString(), const char* pathProperty = "LearnPath",
             int buttonType = 0, const QString& outputPath = QString())
    {
        // The continuous-only path has a shift property of its own; the other path properties
        // share LearnPathShift. Comparing with a std::string compares the text and not the two
        // pointers.
        setLearnerText(pathProperty == std::string("LearnPathOnlyContValue") ? "LearnPathShiftOnlyContValue"
                                                                             : "LearnPathShift",
                       shiftPath);
        // Written even when empty, so an output path from an earlier arm() in the same test cannot
        // carry over.
        setLearnerText("LearnPathOutput", outputPath);
        rig.translator<StringListTranslator>(learnerPath("LearnButtonType"))->setCurrentIdx(buttonType);
        // This has to be the last step. Setting the path starts learning, and the values above
        // must be in place by then.
        setLearnerText(pathProperty, path);
    }

    /** Hands message to the device on a thread of its own, as the MIDI read thread does. */
    void fromController(const zemMidiMessage& message)
    {
        // A separate thread, because the device is used from the MIDI read thread in real use. The
        // join means that whatever was learned can be checked at once, while an ordinary message
        // may still be with the worker and needs eventually().
        std::thread readThread([&] { device->handleIncomingMidiMessage(nullptr, message); });
        readThread.join();
    }

    /** Waits until done() holds (the worker dispatches on its own thread). */
    static bool eventually(const std::function<bool()>& done) { return testsupport::eventually(done); }

    float value(const QString& path) const { return rig.controller(path)->value(); }

    /** An existing input on controller number of channel driving path, set up by hand. */
    MIA* existing(int id, MIA::MIDI_ASSIGNMENT_TYPE type, int number, int channel, const QString& path)
    {
        // Soft take-over is off so that the first message moves the destination straight away,
        // without having to meet the current value first. The device is told of the change last,
        // when type, number and channel are all set.
        MIA* a = device->createInputAssignment(id, nullptr, QString());
        a->setDestinationPath(path);
        a->setControllerType(MIA::Fader);
        a->setSoftTakeOver(false);
        a->setInputMessage(type, number, -1, channel);
        device->inputAssignmentInputChanged();
        return a;
    }

    // Returns null when no input has this number, so the tests check the pointer before they use
    // it.
    MIA* inputWithId(int id) const
    {
        for (MIA* a : device->getInputAssignmentList())
            if (a->assignmentIndex() == id)
                return a;
        return nullptr;
    }

    // The members build on one another in this order: the map in rig, then the engine node, then
    // the learner. The folder comes first and is thus removed last.
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-learn-XXXXXX"};
    AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    zem::refptr<AssignmentLearner> learner {new AssignmentLearner(engine.get(), rig.map())};
    zem::refptr<RecordingMidiOutput> port {new RecordingMidiOutput};
    QList<Control> inputControls;
    QList<Control> outputControls;
    QList<Control> ignored;
    zem::refptr<MIDIDevice> device;
    LogCapture quiet;
};

// ---------------------------------------------------------------------------------------
// General learning

TEST_F(MidiLearn, AControlChangeWithAShiftTargetBecomesTwoLayersOfTheControl)
{
    // Creating the device with the learner was enough to register it. Without this, setting the
    // learner's properties would not arm the device.
    ASSERT_EQ(learner->registeredDevices(), std::vector<ControllerDevice*> {device.get()});
    // What the control did before goes, whatever its conditions or channel setting; the
    // same number on another channel stays.
    MIA* before = existing(1, MIA::ControlChange, 12, -1, "/Engine/Master/Crossfader");
    before->addCondition("Shift");
    before->setConditionState("Shift", "Pressed");
    // The same number on channel 4. It must survive the learning on channel 3, while the record
    // with the open channel, -1, overlaps channel 3 and goes.
    MIA* otherChannel = existing(2, MIA::ControlChange, 12, 4, "/Engine/Master/Crossfader");

    arm("/Engine/Deck1/Mixer/Volume", "/Engine/Deck2/Mixer/Volume");
    ASSERT_TRUE(device->isLearning());
    fromController(cc(3, 12, 100));

    MIA* main = inputWithId(kFirstId);
    MIA* shift = inputWithId(kFirstId + 1);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(shift, nullptr);
    // The shift layer stands before the main one in the list although its number is higher, so a
    // test cannot take the list order for the number order.
    EXPECT_EQ(device->getInputAssignmentList(), (MIDIDevice::InputAssignmentList {otherChannel, shift, main}));
    for (MIA* a : {main, shift}) {
        EXPECT_EQ(a->getAssignmentType(), MIA::ControlChange);
        EXPECT_EQ(a->getMsgIndex(), 12);
        EXPECT_EQ(a->getMsgChannel(), 3);
        EXPECT_EQ(a->getControllerType(), MIA::Fader) << "from the template";
    }
    EXPECT_EQ(main->getDestinationPath(), "/Engine/Deck1/Mixer/Volume");
    EXPECT_EQ(shift->getDestinationPath(), "/Engine/Deck2/Mixer/Volume");
    EXPECT_EQ(main->getConditionState("Shift"), "Released");
    EXPECT_EQ(shift->getConditionState("Shift"), "Pressed");
    // The record on channel 4, the shift layer and the main layer all listen to controller 12. The
    // channel and the Shift condition decide later which of them acts.
    EXPECT_EQ(device->controlChangeListeners(12).size(), 3);

    // The learner has ended learning everywhere.
    EXPECT_FALSE(device->isLearning());
    EXPECT_TRUE(learnerText("LearnPath").isEmpty());
    EXPECT_TRUE(learnerText("LearnPathShift").isEmpty());
    EXPECT_TRUE(device->incomingMIDIActive());

    // The learned message was used up; the next ones drive the layer Shift selects.
    EXPECT_FLOAT_EQ(value("/Engine/Deck1/Mixer/Volume"), 0.5f);
    // 127 is the top of the range and gives 1.0 with Shift released. With Shift pressed, the 0
    // sent next goes to deck 2, and deck 1 keeps its 1.0.
    fromController(cc(3, 12, 127));
    EXPECT_TRUE(eventually([&] { return value("/Engine/Deck1/Mixer/Volume") == 1.0f; }));
    rig.setControlState("Shift", 1);
    fromController(cc(3, 12, 0));
    EXPECT_TRUE(eventually([&] { return value("/Engine/Deck2/Mixer/Volume") == 0.0f; }));
    EXPECT_FLOAT_EQ(value("/Engine/Deck1/Mixer/Volume"), 1.0f);
}

TEST_F(MidiLearn, ThePitchWheelIsLearnedOnItsChannel)
{
    // Uses the continuous-only property, so this also shows that a pitch wheel counts as a
    // continuous control.
    arm("/Engine/Master/Crossfader", QString(), "LearnPathOnlyContValue");
    fromController(zemMidiMessage::createPitchBend(6, 0.25f));
    ASSERT_EQ(device->getInputAssignmentList().size(), 1);
    MIA* wheel = device->getInputAssignmentList().front();
    EXPECT_EQ(wheel->getAssignmentType(), MIA::PitchWheel);
    EXPECT_EQ(wheel->getMsgChannel(), 6);
    EXPECT_EQ(wheel->getControllerType(), MIA::Fader);
    EXPECT_EQ(device->pitchWheelListeners(), MIDIDevice::InputAssignmentList {wheel});
    // No output path was given and the wheel is no control of the device file, so no light is
    // made.
    EXPECT_TRUE(device->getOutputAssignmentList().isEmpty());

    // A value other than the learned 0.25, and other than the 0.5 the crossfader starts with, so
    // reaching 1.0 proves that this message arrived.
    fromController(zemMidiMessage::createPitchBend(6, 1.0f));
    EXPECT_TRUE(eventually([&] { return value("/Engine/Master/Crossfader") == 1.0f; }));
}

// A control that must not be learned, with the property used to arm. The message is the one the
// controller sends while the device waits.
struct NotLearnedCase
{
    const char* name;
    const char* pathProperty;
    const char* path;
    zemMidiMessage message;
    /** Whether the message then reaches the existing fader on its controller. */
    bool reachesExisting;
};

TEST_F(MidiLearn, WhatIsNotLearnedChangesNothingAndGoesOnToItsAssignments)
{
    // Controllers 30 and 41 both drive this one fader, so the loop can check a single value
    // whichever of them a case uses.
    rig.makeFader("/Engine/Test/Existing", 0.0f);
    MIA* onThirty = existing(1, MIA::ControlChange, 30, 0, "/Engine/Test/Existing");
    MIA* onFortyOne = existing(2, MIA::ControlChange, 41, 0, "/Engine/Test/Existing");
    MIA* snapshot = existing(3, MIA::Note, 50, -1, "/Engine/Snapshots/One");
    // This mark makes the record on note 50 a snapshot assignment, which ordinary learning must
    // leave alone.
    snapshot->setTellExpression(true);
    // Compared again after each case. Equal lists mean that nothing was added, removed or moved.
    const auto before = device->getInputAssignmentList();
    // The controller values differ from case to case, 10, 20, 30 and 40, so the wait for the fader
    // cannot be satisfied by what an earlier case left behind.
    const std::vector<NotLearnedCase> cases = {
        {"on/off learning takes no knob", "LearnPathOnlyOnOffValue", "/Engine/Deck1/Deck/Play", cc(0, 30, 10), true},
        {"continuous learning takes no pad", "LearnPathOnlyContValue", "/Engine/Deck1/Mixer/Volume", noteOn(0, 60),
         false},
        {"a control on the learn-ignore list", "LearnPath", "/Engine/Deck1/Mixer/Volume", cc(0, 41, 20), true},
        {"a destination that does not exist", "LearnPath", "/Engine/Test/Nowhere", cc(0, 30, 30), true},
        {"a destination no controller can drive", "LearnPath", "/Engine/Master/Title", cc(0, 30, 40), true},
        {"a control that recalls a snapshot", "LearnPath", "/Engine/Deck1/Deck/Play", noteOn(2, 50), false},
        {"a program change", "LearnPath", "/Engine/Deck1/Mixer/Volume", zemMidiMessage::createProgramChange(0, 3),
         false},
    };
    for (const NotLearnedCase& c : cases) {
        SCOPED_TRACE(c.name);
        arm(c.path, QString(), c.pathProperty);
        ASSERT_TRUE(device->isLearning());
        fromController(c.message);
        EXPECT_EQ(device->getInputAssignmentList(), before);
        EXPECT_TRUE(device->getOutputAssignmentList().isEmpty());
        EXPECT_TRUE(device->isLearning()) << "still waiting for a control it can learn";
        EXPECT_TRUE(device->incomingMIDIActive());
        if (c.reachesExisting) {
            // The expected value comes from the assignment's own conversion. The next line makes
            // sure that the one on controller 41 converts alike, so one expectation serves both.
            const float expected = onThirty->getValueFromCC(c.message.controlValue());
            ASSERT_FLOAT_EQ(expected, onFortyOne->getValueFromCC(c.message.controlValue()));
            EXPECT_TRUE(eventually([&] { return value("/Engine/Test/Existing") == expected; }));
        }
        // The refused message left the device armed. Clearing the path ends that, so the next case
        // starts from a device that is not learning.
        setLearnerText(c.pathProperty, QString());
        EXPECT_FALSE(device->isLearning());
    }
    EXPECT_FALSE(rig.map()->propertyExists("/Engine/Test/Nowhere")) << "a failed learn makes no property";
}

struct ButtonTypeCase
{
    int buttonType;
    MIA::BUT_INTERACTTION main;
    MIA::BUT_INTERACTTION shift;
};

// Type 0 toggles on both layers. Types 1 and 2 make the main layer step down or up and leave the
// shift layer toggling. Types 3 and 4 step both layers in opposite directions.
TEST_F(MidiLearn, ButtonTypesMakeSteppingButtons)
{
    const std::vector<ButtonTypeCase> cases = {
        {0, MIA::ToggleValues, MIA::ToggleValues}, {1, MIA::DecValue, MIA::ToggleValues},
        {2, MIA::IncValue, MIA::ToggleValues},     {3, MIA::IncValue, MIA::DecValue},
        {4, MIA::DecValue, MIA::IncValue},
    };
    // Goes up with each case, so each learns an unused pad, 60 to 64, and the records of earlier
    // cases are not replaced.
    int note = 60;
    for (const ButtonTypeCase& c : cases) {
        SCOPED_TRACE(c.buttonType);
        // Asked for before arming, because learning uses up numbers. The main layer takes this one
        // and the shift layer the next.
        const int first = learner->nextLearnActionId();
        arm("/Engine/Deck1/Deck/Play", "/Engine/Deck2/Deck/Play", "LearnPath", c.buttonType);
        fromController(noteOn(0, note++));
        MIA* main = inputWithId(first);
        MIA* shift = inputWithId(first + 1);
        ASSERT_NE(main, nullptr);
        ASSERT_NE(shift, nullptr);
        EXPECT_EQ(main->getControllerType(), MIA::Button);
        EXPECT_EQ(main->getButtonInteractionType(), c.main);
        EXPECT_EQ(shift->getButtonInteractionType(), c.shift);
        // A toggling button keeps a resolution of 0.1, while a stepping one moves by whole steps
        // of 1.0.
        EXPECT_FLOAT_EQ(main->getResolution(), c.main == MIA::ToggleValues ? 0.1f : 1.0f);
        // The button type falls back to 0 after a learn, so it holds for one request and has to be
        // set again before the next.
        EXPECT_EQ(rig.translator<StringListTranslator>(learnerPath("LearnButtonType"))->currentIdx(), 0);
    }
}

TEST_F(MidiLearn, APadOfTheDeviceFileGetsItsSettingsItsLightAndItsDeckSwitch)
{
    // The left deck switch stands on deck 2: a left-side pad learned onto deck 2 follows it.
    arm("/Engine/Deck2/Deck/Play");
    // Pad 1 is declared without a fixed channel, so the note on channel 2 still finds its entry
    // and the record gets the channel that was played.
    fromController(noteOn(2, 36));
    MIA* pad = inputWithId(kFirstId);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->getAssignmentType(), MIA::Note);
    EXPECT_EQ(pad->getMsgChannel(), 2);
    EXPECT_TRUE(pad->getResetOnDeckSwitch()) << "the pad's own settings";
    EXPECT_EQ(pad->getAutoDeckSwitch(), 1);
    EXPECT_EQ(learnerText("TestDaClearNames"), "Pad 1");

    const auto outputs = device->getOutputAssignmentList();
    ASSERT_EQ(outputs.size(), 1);
    MOA* light = outputs.front();
    // No shift target was given, so the light takes the number right after the pad.
    EXPECT_EQ(light->assignmentIndex(), kFirstId + 1);
    EXPECT_EQ(light->getSourcePath(), "/Engine/Deck2/Deck/Play");
    EXPECT_EQ(light->getAssignmentType(), MOA::NoteOnNoteOff);
    EXPECT_EQ(light->getAssignmentIndex(), 36);
    EXPECT_EQ(light->getAssignmentChannel(), 5) << "the light's channel from the device file";
    EXPECT_EQ(light->getMode(), MOA::ShowValue);
    EXPECT_TRUE(light->getInvert()) << "the light's own settings";
    EXPECT_EQ(light->getAutoDeckSwitch(), 1);

    // Learning the pad again onto deck 1 replaces both; the switch selects deck 2, so no
    // deck switching for this one.
    const int second = learner->nextLearnActionId();
    arm("/Engine/Deck1/Deck/Play");
    fromController(noteOn(2, 36));
    // Still one input and one output: the second learn took the place of the first pair and did
    // not add to it.
    ASSERT_EQ(device->getInputAssignmentList().size(), 1);
    EXPECT_EQ(device->getInputAssignmentList().front()->assignmentIndex(), second);
    EXPECT_EQ(device->getInputAssignmentList().front()->getAutoDeckSwitch(), 0);
    ASSERT_EQ(device->getOutputAssignmentList().size(), 1);
    EXPECT_EQ(device->getOutputAssignmentList().front()->getSourcePath(), "/Engine/Deck1/Deck/Play");

    // Controller 99 is in none of the device's lists. The name is reported although nothing is
    // being learned at this point.
    fromController(cc(0, 99, 1));
    EXPECT_EQ(learnerText("TestDaClearNames"), "Unknown Control");
}

// The shift layer of a half-failed learn keeps number kFirstId + 1 while kFirstId stays free. The
// next learn uses the free number for its main layer, but its shift layer has to skip the taken
// one and gets kFirstId + 2.
TEST_F(MidiLearn, AFailedLearnThatKeptItsShiftLayerDoesNotGiveItsNumberAgain)
{
    // No template for a list from a knob: the main layer fails, the shift layer is kept.
    arm("/Engine/Master/Browse", "/Engine/Deck1/Mixer/Volume");
    fromController(cc(0, 20, 1));
    ASSERT_EQ(device->getInputAssignmentList().size(), 1);
    MIA* kept = device->getInputAssignmentList().front();
    EXPECT_EQ(kept->assignmentIndex(), kFirstId + 1);
    EXPECT_EQ(kept->getMsgIndex(), 20);
    EXPECT_TRUE(device->isLearning()) << "a failed learn waits for the next control";

    // Now the template is there and the next control is learned within the same request.
    writeTemplates(R"(<DiscreteValue ControllerType="Button" ButtonInteraction="IncValue"/>)");
    // Another controller number, so the kept record on controller 20 is not removed as an earlier
    // use of the same control.
    fromController(cc(0, 21, 1));
    const auto inputs = device->getInputAssignmentList();
    ASSERT_EQ(inputs.size(), 3);
    EXPECT_EQ(inputs.front(), kept);
    EXPECT_EQ(kept->getMsgIndex(), 20) << "the kept record was not taken over";
    EXPECT_EQ(kept->getDestinationPath(), "/Engine/Deck1/Mixer/Volume");
    EXPECT_EQ(kept->getConditionState("Shift"), "Pressed");
    std::vector<int> ids;
    for (MIA* a : inputs)
        ids.push_back(a->assignmentIndex());
    EXPECT_EQ(ids, (std::vector<int> {kFirstId + 1, kFirstId + 2, kFirstId})) << "shift, then main";
    EXPECT_EQ(inputs.at(2)->getMsgIndex(), 21);
    EXPECT_EQ(inputs.at(1)->getMsgIndex(), 21);
}

// ---------------------------------------------------------------------------------------
// Snapshots and re-learning

TEST_F(MidiLearn, ASnapshotPadBecomesAHoldButton)
{
    // Created here because the fixture does not make it, and the snapshot is to be learned onto
    // it.
    rig.makeTwoState("/Engine/Snapshots/Two");
    // An ordinary record on the same pad. Snapshot learning must keep it, unlike general learning,
    // which clears what the control did before.
    MIA* ordinary = existing(1, MIA::Note, 40, -1, "/Engine/Deck1/Deck/Play");
    MIA* oldSnapshot = existing(2, MIA::Note, 40, -1, "/Engine/Snapshots/One");
    oldSnapshot->setTellExpression(true);
    // Snapshot learning is started through a property of its own, so the plain learning path stays
    // empty throughout.
    setLearnerText("LearnSnapShot", "/Engine/Snapshots/Two");
    ASSERT_TRUE(device->isLearningSnapshot());
    // The existing records on note 40 have the open channel -1. The learned one takes channel 1
    // from this message.
    fromController(noteOn(1, 40));

    const auto inputs = device->getInputAssignmentList();
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(inputs.front(), ordinary) << "only a snapshot of the same pad is replaced";
    MIA* snapshot = inputs.back();
    EXPECT_EQ(snapshot->assignmentIndex(), kFirstId);
    EXPECT_EQ(snapshot->getDestinationPath(), "/Engine/Snapshots/Two");
    EXPECT_EQ(snapshot->getAssignmentType(), MIA::Note);
    EXPECT_EQ(snapshot->getMsgIndex(), 40);
    EXPECT_EQ(snapshot->getMsgChannel(), 1);
    EXPECT_EQ(snapshot->getControllerType(), MIA::Button);
    EXPECT_EQ(snapshot->getButtonInteractionType(), MIA::HoldAction);
    EXPECT_FALSE(snapshot->getAutoRepeat());
    EXPECT_EQ(snapshot->getAutoDeckSwitch(), 0);
    EXPECT_TRUE(snapshot->isSnapshotAssignment());
    EXPECT_FALSE(device->isLearningSnapshot());
    EXPECT_TRUE(learnerText("LearnSnapShot").isEmpty());
    EXPECT_TRUE(device->incomingMIDIActive());
}

// Re-learning changes the control of an existing record and leaves its destination and number
// alone. Whatever else was on the new control is removed, as in general learning.
TEST_F(MidiLearn, ReLearningGivesOneAssignmentAnotherControl)
{
    MIA* target = existing(5, MIA::ControlChange, 10, 0, "/Engine/Deck1/Mixer/Volume");
    MIA* other = existing(6, MIA::ControlChange, 11, 0, "/Engine/Deck2/Mixer/Volume");
    MIA* onTheNewControl = existing(7, MIA::ControlChange, 50, -1, "/Engine/Master/Crossfader");

    // Key kinds are the keyboard's.
    device->learnDedicatedAssignment(rig.property("/Engine/Device1/Assignment5")->translator(), 1);
    EXPECT_EQ(device->dedicatedLearnTarget(), nullptr);

    // The path names the device and the record number, so this one points to number 5 on device 1.
    setLearnerText("LearnToDedicatedAssignment", "/Engine/Device1/Assignment5");
    ASSERT_EQ(device->dedicatedLearnTarget(), target);
    // A message that is no control is passed over without ending the request: the control change
    // sent next is still taken.
    fromController(zemMidiMessage::createProgramChange(0, 1));
    EXPECT_EQ(target->getMsgIndex(), 10) << "a program change is no control";

    fromController(cc(1, 50, 64));
    EXPECT_EQ(target->getMsgIndex(), 50);
    EXPECT_EQ(target->getMsgChannel(), 1);
    // The third record listened to controller 50 on all channels and is gone from the list. Its
    // pointer must not be used from here on.
    EXPECT_EQ(device->getInputAssignmentList(), (MIDIDevice::InputAssignmentList {target, other}));
    EXPECT_EQ(device->controlChangeListeners(50), MIDIDevice::InputAssignmentList {target});
    // The old number must lose its listener as well, or controller 10 would still drive the fader.
    EXPECT_TRUE(device->controlChangeListeners(10).isEmpty());
    EXPECT_EQ(device->dedicatedLearnTarget(), nullptr);
    EXPECT_TRUE(learnerText("LearnToDedicatedAssignment").isEmpty());
    Q_UNUSED(onTheNewControl)

    // A target that goes away disarms re-learning.
    setLearnerText("LearnToDedicatedAssignment", "/Engine/Device1/Assignment6");
    ASSERT_EQ(device->dedicatedLearnTarget(), other);
    // Deleting the record under re-learning has to clear the target too. Otherwise the next
    // message would be applied to a record that is gone.
    device->deleteInputAssignment(other);
    EXPECT_EQ(device->dedicatedLearnTarget(), nullptr);
    fromController(cc(1, 51, 64));
    EXPECT_EQ(device->getInputAssignmentList(), MIDIDevice::InputAssignmentList {target});
}

// ---------------------------------------------------------------------------------------
// Upkeep

TEST_F(MidiLearn, ForgetAndDeletedPropertiesRemoveWhatIsBoundToThePaths)
{
    MIA* main = existing(1, MIA::ControlChange, 1, 0, "/Engine/Deck1/Mixer/Volume");
    MIA* shiftLayer = existing(2, MIA::ControlChange, 1, 0, "/Engine/Deck2/Mixer/Volume");
    // The condition is what marks this record as a shift layer. The record with number 3 has the
    // same destination but no condition, and so it stays.
    shiftLayer->addCondition("Shift");
    shiftLayer->setConditionState("Shift", "Pressed");
    MIA* plainOnShiftPath = existing(3, MIA::ControlChange, 2, 0, "/Engine/Deck2/Mixer/Volume");
    // This input drives the path given to forget() as the output path. It stays, because that path
    // is matched against outputs and not inputs.
    MIA* unrelated = existing(4, MIA::ControlChange, 3, 0, "/Engine/Master/Crossfader");
    // Makes a light for source. A deckSwitch other than 0 makes it follow a deck switch, which
    // widens what forget() matches.
    auto output = [&](int id, const char* source, int deckSwitch) {
        MOA* o = device->createOutputAssignment(id, nullptr);
        o->setSourcePath(source);
        o->setAutoDeckSwitch(deckSwitch);
        return o;
    };
    output(10, "/Engine/Deck1/Mixer/Volume", 0);
    output(11, "/Engine/Master/Crossfader", 0);
    // The source is deck 3, but the record follows a deck switch, so forgetting deck 1's volume
    // removes it too. Number 13 has the same source without the switch and stays.
    output(12, "/Engine/Deck3/Mixer/Volume", 2);
    MOA* otherDeck = output(13, "/Engine/Deck3/Mixer/Volume", 0);
    MOA* shown = output(14, "/Engine/Deck1/Deck/Play", 0);

    // Of the outputs, number 10 goes by the main path, 11 by the output path and 12 through its
    // deck switch.
    device->forget("/Engine/Deck1/Mixer/Volume", "/Engine/Deck2/Mixer/Volume", "/Engine/Master/Crossfader");
    EXPECT_EQ(device->getInputAssignmentList(), (MIDIDevice::InputAssignmentList {plainOnShiftPath, unrelated}));
    EXPECT_EQ(device->getOutputAssignmentList(), (MIDIDevice::OutputAssignmentList {otherDeck, shown}))
        << "a deck-switched output matches on any deck";
    EXPECT_TRUE(device->controlChangeListeners(1).isEmpty());
    Q_UNUSED(main)

    device->propertyDeleted(QString());
    // An empty path matches nothing, so both inputs are still there.
    EXPECT_EQ(device->getInputAssignmentList().size(), 2);
    device->propertyDeleted("/Engine/Deck1/Deck/Play");
    EXPECT_EQ(device->getOutputAssignmentList(), MIDIDevice::OutputAssignmentList {otherDeck});
    // Removes input 4, which forget() had left. A deleted property takes its inputs with it as
    // well as its outputs.
    device->propertyDeleted("/Engine/Master/Crossfader");
    EXPECT_EQ(device->getInputAssignmentList(), MIDIDevice::InputAssignmentList {plainOnShiftPath});
    // A number that no record has is answered with false.
    EXPECT_FALSE(device->deleteAssignment("/Engine/Device1/Assignment99"));
}

TEST_F(MidiLearn, AnInputMadeFromAControlTakesItsSettingsAndOptionallyItsLight)
{
    // A copy of the Pad 1 entry, whose feedback number 36 leads to the light entry with the same
    // number.
    Control pad = inputControls.front();
    MIA* plain = device->createInputAssignment(200, &pad, QString());
    EXPECT_EQ(plain->getAssignmentType(), MIA::Note);
    EXPECT_EQ(plain->getMsgIndex(), 36);
    EXPECT_TRUE(plain->getResetOnDeckSwitch());
    EXPECT_TRUE(device->getOutputAssignmentList().isEmpty()) << "no light without a source";

    // With a source path the same call also makes the light. It takes the number after the
    // input's, 301, so callers must leave that one free.
    MIA* lit = device->createInputAssignment(300, &pad, "/Engine/Deck1/Deck/Play");
    ASSERT_EQ(device->getOutputAssignmentList().size(), 1);
    MOA* light = device->getOutputAssignmentList().front();
    EXPECT_EQ(light->assignmentIndex(), 301);
    EXPECT_EQ(light->getSourcePath(), "/Engine/Deck1/Deck/Play");
    EXPECT_EQ(light->getAssignmentIndex(), 36);
    EXPECT_EQ(light->getAssignmentChannel(), 5);
    EXPECT_TRUE(light->getInvert());
    // Both inputs are filed under note 36 straight from the control's entry, without a call to
    // inputAssignmentInputChanged().
    EXPECT_EQ(device->noteListeners(36), (MIDIDevice::InputAssignmentList {plain, lit}));

    // Going the other way, an output made from its own entry gets its settings without any input
    // being involved.
    Control lamp = outputControls.front();
    MOA* alone = device->createOutputAssignment(400, &lamp);
    EXPECT_EQ(alone->getAssignmentType(), MOA::NoteOnNoteOff);
    EXPECT_EQ(alone->getAssignmentIndex(), 36);
    EXPECT_TRUE(alone->getInvert());
}

// ---------------------------------------------------------------------------------------
// Threads

TEST_F(MidiLearn, LearningOnTheReadThreadWhileTheEditorWalksAndClearsTheLists)
{
    // Set by the read thread when its 200 rounds are over. It ends the editor's loop below.
    std::atomic<bool> done {false};
    std::atomic<int> learned {0};
    // The learner lives on the read thread here: it arms, the device learns and reports.
    std::thread readThread([&] {
        for (int i = 0; i < 200; ++i) {
            // Even rounds learn a fader from a controller and odd rounds a button from a note.
            // Controller 41, on the ignore list, is odd and so is never sent to be learned, which
            // would otherwise hold up a round until its time limit.
            setLearnerText("LearnPath", i % 2 == 0 ? "/Engine/Deck1/Mixer/Volume" : "/Engine/Deck2/Deck/Play");
            // A message that comes while the editor has incoming MIDI off is dropped.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Sends the same message again until it is learned. The limit of 20 seconds turns a
            // stuck round into a failed count and not a test that hangs.
            while (device->isLearning() && std::chrono::steady_clock::now() < until) {
                device->handleIncomingMidiMessage(nullptr, i % 2 == 0 ? cc(0, i % 100, 5) : noteOn(0, i % 100));
                std::this_thread::yield();
            }
            learned += device->isLearning() ? 0 : 1;
            // An ordinary message straight after the learn, so dispatch to the fresh records also
            // runs against the editor's walks and deletions.
            device->handleIncomingMidiMessage(nullptr, cc(0, i % 100, 6));
        }
        done = true;
    });
    int walks = 0;
    while (!done.load()) {
        {
            // Keeps the lists and the records in them unchanged during the walk. The pointers are
            // good only as long as this lock is held.
            ControllerDevice::AssignmentsLock lock(device.get());
            for (MIA* a : device->getInputAssignmentList())
                EXPECT_FALSE(a->getDestinationPath().isEmpty());
            for (MOA* o : device->getOutputAssignmentList())
                EXPECT_GE(o->assignmentIndex(), kFirstId);
        }
        // Done after the walk's block has closed, so the editor does not hold the lock when it
        // calls for the deletion. Clearing on each fifth walk leaves some walks with records to
        // look at.
        if (++walks % 5 == 0)
            device->deleteAllAssignments(false);
    }
    readThread.join();
    // All 200 rounds must have learned, including those whose first messages fell into a deletion
    // and were dropped.
    EXPECT_EQ(learned.load(), 200);
    // The deletions switch incoming MIDI off for a while. It must be on again at the end, however
    // they interleaved with the learning.
    EXPECT_TRUE(device->incomingMIDIActive());
    EXPECT_GT(walks, 0);
}

} // namespace MidiLearnTest_cpp
