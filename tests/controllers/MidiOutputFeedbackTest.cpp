// Feedback to a controller: a source property changes, its output assignment turns the
// value into one message, and a real MIDI device sends it to a destination of the fake
// MIDI world. Pulses and blinks run on the engine clock's idle tick and its beat-flash
// states, moved by hand. Also the device's upkeep of its output assignments.
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/devices/MIDIDevice.h"
#include "controls/base/PellorNode.h"
#include "devices/coremidi/CoreMidiDeviceEnumerator.h"
#include "devices/model/zemMidiDevice.h"
#include "engine/core/PellorTimer.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/TimeTranslator.h"

#include "tests/controllers/support/AssignmentRig.h"
#include "tests/devices/support/DeviceWorld.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace MidiOutputFeedbackTest_cpp {

using controllerstest::AssignmentRig;
using MOA = MIDIOutputAssignment;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kLevelPath = "/Engine/Test/Level";
constexpr const char* kLightPath = "/Engine/Test/Light";

class MidiOutputFeedback : public ::testing::Test
{
protected:
    // Builds the chain from the far end: a destination in the fake world, the port created for it
    // by name, the engine clock, and the device that joins clock and port. The control states and
    // deck switches are registered before any output is made.
    MidiOutputFeedback()
    {
        world.midi.addDestination(world.addMidiUnit("Lights"), "Lights");
        enumerator = new CoreMidiDeviceEnumerator(&world.timers);
        port = dynamic_cast<zemMidiOutDevice*>(enumerator->createDevice("Midi::Out::Lights"));
        rig.registerControlStates();
        rig.registerDeckSwitches();
        timer->setEngine(engine.get());
        // Called on the thread that later ticks the clock through run(), which is the main thread
        // in the threaded test as well.
        timer->captureOwnerThreadId();
        device = new MIDIDevice(1, "Lights", rig.map(), nullptr, timer.get(), nullptr, nullptr);
        device->setMIDIOutputDevice(port.get());
    }

    // Releases the user before what it uses: the device before its port, the port before the
    // enumerator that created it. The world, rig and clock are still alive at this point.
    ~MidiOutputFeedback() override
    {
        device = nullptr;
        port = nullptr;
        enumerator = nullptr;
    }

    /** What reached the destination since the last call. */
    std::vector<Bytes> sent()
    {
        // Taking the packets also clears them, so a bare call serves to throw away messages that a
        // test does not care about.
        std::vector<Bytes> out;
        for (const auto& packet : world.midi.sentPackets())
            out.push_back(packet.bytes);
        world.midi.clearSent();
        return out;
    }

    /** Runs the engine clock for seconds in audio-block steps, ticking after each. */
    void run(double seconds, double step = 0.04)
    {
        // The small tolerance absorbs the rounding of repeated additions, which could otherwise
        // add a tick. Thus 0.08 gives two ticks and 0.12 three; a time that is no multiple of the
        // step is rounded up, so 0.5 takes 13 ticks and ends at 0.52.
        for (double done = 0.0; done < seconds - 1e-9; done += step) {
            // Time moves before the tick, so the work done in process() sees the new time.
            timer->updateTime(step);
            timer->process();
        }
    }

    // Setting a value on the result is how the tests move a source; the outputs listening to that
    // path then react.
    ExternalControllerTranslator* source(const char* path) const { return rig.controller(path); }

    /** A new output on the level fader, set up by configure before it gets its source. */
    MOA* levelOutput(const std::function<void(MOA*)>& configure, int id = 3)
    {
        // The fader starts at 0 and the output is configured before it has a source, so it has
        // nothing to show while half set up. The last sent() discards what taking the source
        // showed. The device keeps the output, and the pointer is good until it is deleted there.
        rig.makeFader(kLevelPath, 0.0f);
        MOA* output = device->createOutputAssignment(id, nullptr);
        configure(output);
        output->setSourcePath(kLevelPath);
        sent();
        return output;
    }

    // Declaration order matters: the enumerator uses the world's timers, and engine, clock and
    // device use the rig's map, so world and rig come first and are destroyed last.
    devicetest::DeviceWorld world;
    AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    zem::refptr<PellorTimer> timer {new PellorTimer(rig.map())};
    zem::refptr<CoreMidiDeviceEnumerator> enumerator;
    zem::refptr<zemMidiOutDevice> port;
    zem::refptr<MIDIDevice> device;
};

// One row: how to set up the output, the value given to the source, and the single message
// expected for it.
struct ValueCase
{
    const char* name;
    std::function<void(MOA*)> configure;
    float value;
    Bytes expected;
};

TEST_F(MidiOutputFeedback, EachKindSendsItsMessage)
{
    auto kind = [](MOA::MIDI_ASSIGNMENT_TYPE type, int index, int channel = 0) {
        // Captured by value because the returned function runs long after this call's parameters
        // are gone; references to them would dangle.
        return [=](MOA* o) { o->setOutputMessage(type, index, channel); };
    };
    auto with = [](std::function<void(MOA*)> first, std::function<void(MOA*)> then) {
        // Runs the two set-ups in order, so a row can choose its message first and then refine it
        // with levels, a range or inversion.
        return [=](MOA* o) {
            first(o);
            then(o);
        };
    };
    auto range = [](float minimum, float maximum) {
        return [=](MOA* o) {
            o->setMinValue(minimum);
            o->setMaxValue(maximum);
        };
    };
    // Scaled values are rounded: 0.8 times 127 is 101.6 and gives 102, and 0.75 gives 95.25 and so
    // 95. Aftertouch and channel pressure cut off instead, so 0.5 gives 63. A range of 12 from
    // note 36 spans 11 steps: 0.5 lands on 41.5, cut to 41, and 1.0 on 47.
    const std::vector<ValueCase> cases = {
        {"CC scaled into 0.2..0.8 at 0.5", with(kind(MOA::ControlChange, 20), range(0.2f, 0.8f)), 0.5f, {0xB0, 20, 64}},
        {"CC scaled into 0.2..0.8 at 1.0",
         with(kind(MOA::ControlChange, 20), range(0.2f, 0.8f)),
         1.0f,
         {0xB0, 20, 102}},
        {"CC inverted shows 0.75 for 0.25",
         with(kind(MOA::ControlChange, 21), [](MOA* o) { o->setInvert(true); }),
         0.25f,
         {0xB0, 21, 95}},
        {"note on/off: exactly 0.5 is off", kind(MOA::NoteOnNoteOff, 10), 0.5f, {0x80, 10, 0x40}},
        {"note on/off: 0.51 is on", kind(MOA::NoteOnNoteOff, 10), 0.51f, {0x90, 10, 127}},
        {"note range 36/12 at 0.5",
         with(kind(MOA::NoteOnRange, 36), [](MOA* o) { o->setNoteRange(12); }),
         0.5f,
         {0x90, 41, 127}},
        {"note range 36/12 at 1.0",
         with(kind(MOA::NoteOnRange, 36), [](MOA* o) { o->setNoteRange(12); }),
         1.0f,
         {0x90, 47, 127}},
        {"note velocity scaled", with(kind(MOA::NoteVelocity, 5), range(0.2f, 0.8f)), 0.5f, {0x90, 5, 64}},
        {"pitch", kind(MOA::PitchWheel, 0, 3), 1.0f, {0xE3, 0x7F, 0x7F}},
        {"aftertouch times 127", kind(MOA::Aftertouch, 3), 0.5f, {0xA0, 3, 63}},
        {"program times 127", kind(MOA::ProgramChange, 0, 1), 1.0f, {0xC1, 127}},
        {"channel pressure times 127", kind(MOA::ChannelPressure, 0), 0.5f, {0xD0, 63}},
        {"channel 2", kind(MOA::ControlChange, 7, 2), 1.0f, {0xB2, 7, 127}},
        {"a negative channel sends on 0", kind(MOA::ControlChange, 7, -3), 1.0f, {0xB0, 7, 127}},
    };
    int id = 3;
    for (const ValueCase& c : cases) {
        MOA* output = levelOutput(c.configure, id++);
        // Whole lists are compared, so the change must produce exactly one message, neither none
        // nor a repeat.
        source(kLevelPath)->setValue(c.value, 0, 0);
        EXPECT_EQ(sent(), std::vector<Bytes> {c.expected}) << c.name;
        // All rows use the same fader; an output left over from an earlier row would answer the
        // next value as well.
        device->deleteOutputAssignment(output);
    }
}

// The element is read before the source is taken, as a mapping would be. Each row then checks the
// clamped range, the notes it produces and whether the output can still be found by its message.
TEST_F(MidiOutputFeedback, HostileNoteRangesFromAMappingFileAreClampedAndStillSendNotes)
{
    // Whatever number a mapping file names, a note range lights a note of its own.
    struct Case
    {
        const char* noteRange;
        int clamped;
        int halfway, full; // the notes sent for 0.5 and 1.0
    };
    // Ranges are held to 1..128. With 128, 0.5 gives 36 plus 63.5, cut to 99, and 1.0 would give
    // 163, which stops at the highest note, 127. With 1 there are no steps, so both values light
    // 36. "1e9" is not a whole number in digits and ends up at 1, not at 128.
    const Case cases[] = {
        {"2147483647", 128, 99, 127},
        {"1000000000", 128, 99, 127},
        {"128", 128, 99, 127},
        {"12", 12, 41, 47},
        {"0", 1, 36, 36},
        {"-1", 1, 36, 36},
        {"-2147483648", 1, 36, 36},
        {"1e9", 1, 36, 36},
    };
    int id = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noteRange);
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(
            QString(R"(<PellorMIDIOutputAssignment OutputType="NoteOnRange" OutputIndex="36" NoteRange="%1"/>)")
                .arg(c.noteRange)));
        MOA* output = levelOutput([&](MOA* o) { o->createAssignmentFromXML(doc.documentElement()); }, id++);
        EXPECT_EQ(output->getNoteRange(), c.clamped);
        source(kLevelPath)->setValue(0.5f, 0, 0);
        EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0x90, std::uint8_t(c.halfway), 127})});
        source(kLevelPath)->setValue(1.0f, 0, 0);
        EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0x90, std::uint8_t(c.full), 127})});

        // An output on note 36 is of the same source whatever the range; the hostile one goes.
        MOA* reference = device->createOutputAssignment(id++, nullptr);
        // Note 36 is where each of the ranges begins, so even the narrowest one, with a single
        // note, meets the reference.
        reference->setOutputMessage(MOA::NoteOnNoteOff, 36, 0);
        device->deleteAssignmentsWithSameSource(reference, 0);
        const auto left = device->getOutputAssignmentList();
        // The output is expected to have been deleted by the call above, so its pointer is looked
        // up as an address and not used further. The reference stays and is deleted by hand.
        EXPECT_EQ(std::find(left.begin(), left.end(), output), left.end());
        device->deleteOutputAssignment(reference);
    }
}

// An output brings its control up to date by itself: once when it gets a source, and again when
// its index changes.
TEST_F(MidiOutputFeedback, TakingTheSourceShowsItsValue)
{
    rig.makeFader(kLevelPath, 1.0f);
    MOA* output = device->createOutputAssignment(3, nullptr);
    output->setOutputMessage(MOA::ControlChange, 9, 0);
    EXPECT_TRUE(sent().empty()) << "nothing to show before there is a source";
    output->setSourcePath(kLevelPath);
    const std::vector<Bytes> shown = sent();
    // More than one message is allowed while the source is taken; what counts is that the last one
    // shows the full value.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), (Bytes {0xB0, 9, 127}));
    // A new index resends the current value.
    output->setAssignmentIndex(11);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0xB0, 11, 127})});
}

// In this mode the levels are the two ends of a pulse: it starts with the maximum, 0.8 or 102, and
// ends with the minimum, 0.2 or 25. The ending comes from the idle tick, which is why the output
// has to be registered with the clock.
TEST_F(MidiOutputFeedback, ActionTriggeredSendsAPulseAboveTheTriggerLevel)
{
    MOA* output = levelOutput([](MOA* o) {
        o->setOutputMessage(MOA::ControlChange, 20, 0);
        o->setMinValue(0.2f);
        o->setMaxValue(0.8f);
        o->setMode(MOA::ShowActionTriggered);
    });
    EXPECT_TRUE(output->isTimerRegistered());
    // 0.99 lies still below the trigger level, and nothing is sent for it, not even the plain
    // value.
    source(kLevelPath)->setValue(0.99f, 0, 0);
    EXPECT_TRUE(sent().empty());
    source(kLevelPath)->setValue(1.0f, 0, 0);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0xB0, 20, 102})});
    // Two ticks reach 0.08 s, short of the pulse's 0.1 s; the third below passes it at 0.12 s and
    // sends the end.
    run(0.08);
    EXPECT_TRUE(sent().empty()) << "the pulse lasts 0.1 s";
    run(0.04);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0xB0, 20, 25})});
    // The source still stands at 1.0, but a held value starts no further pulse; that takes a new
    // change.
    run(0.5);
    EXPECT_TRUE(sent().empty());

    // The trigger test reads the source's value, not the inverted one.
    output->setInvert(true);
    // Discards whatever the change of the invert setting may have sent, so the count below starts
    // from nothing.
    sent();
    // The fader still stands at 1.0, so it goes down first to make the next 1.0 a change.
    source(kLevelPath)->setValue(0.0f, 0, 0);
    source(kLevelPath)->setValue(1.0f, 0, 0);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0xB0, 20, 102})});
}

// The mode looks at how the value was moved, not at how high it is: a decrement and a plain set to
// 0.5 are silent, and an increment from there starts a pulse.
TEST_F(MidiOutputFeedback, IncrementedPulsesOnIncrementsOnly)
{
    levelOutput([](MOA* o) {
        o->setOutputMessage(MOA::NoteOnNoteOff, 12, 0);
        o->setMode(MOA::ShowValueIncremented);
    });
    source(kLevelPath)->decValue(0.1f, 0.0f, 1.0f, false);
    source(kLevelPath)->setValue(0.5f, 0, 0);
    EXPECT_TRUE(sent().empty());
    source(kLevelPath)->incValue(0.1f, 1.0f, 0.0f, false);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0x90, 12, 127})});
    // Three ticks make 0.12 s, enough to pass the 0.1 s pulse and to have its end sent.
    run(0.12);
    const std::vector<Bytes> end = sent();
    ASSERT_EQ(end.size(), 1u);
    // Status and note number are compared, and the release velocity in the third byte is left
    // open.
    EXPECT_EQ(Bytes(end[0].begin(), end[0].begin() + 2), (Bytes {0x80, 12}));
}

// A source marked as flashing makes the output alternate between its value and dark on the clock's
// tick. A value set after the mark is taken off ends this.
TEST_F(MidiOutputFeedback, FlashingSourceBlinksWithTheBeatUntilAPlainValue)
{
    rig.makeTwoState(kLightPath, false);
    MOA* output = device->createOutputAssignment(3, nullptr);
    output->setOutputMessage(MOA::ControlChange, 30, 0);
    output->setSourcePath(kLightPath);
    // Into the dark half of the master's beat.
    run(0.6);
    sent();
    // Makes sure of the starting phase, on which the first message and the order of the later ones
    // depend.
    ASSERT_FALSE(timer->getBeatAndTempoSyncedToggleState(PellorTimer::globalFlashStateIndex));

    // The mark is set before the value, so the value change already finds the source flashing.
    source(kLightPath)->setFlashing(true);
    source(kLightPath)->setValue(1.0f, 0, 0);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0xB0, 30, 0})}) << "dark half first";
    EXPECT_TRUE(output->isTimerRegistered());
    EXPECT_TRUE(output->isFlashActive());

    // Then value and dark alternate with the beat-flash state: on in the first half of a second.
    std::vector<Bytes> blinks;
    // Fifty steps cover two seconds, from about 0.6 to 2.6 on the clock. The state turns at 1.0,
    // 1.5, 2.0 and 2.5, which makes the four messages expected below, beginning with light.
    for (int i = 0; i < 50; ++i) {
        run(0.04);
        for (const Bytes& message : sent())
            blinks.push_back(message);
    }
    const std::vector<Bytes> expected = {{0xB0, 30, 127}, {0xB0, 30, 0}, {0xB0, 30, 127}, {0xB0, 30, 0}};
    EXPECT_EQ(blinks, expected);

    // The value is sent plainly, once, although the control was already dark; the two quiet
    // seconds then show that the blink has really ended.
    source(kLightPath)->setFlashing(false);
    source(kLightPath)->setValue(0.0f, 0, 0);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0xB0, 30, 0})});
    EXPECT_FALSE(output->isFlashActive());
    run(2.0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(MidiOutputFeedback, FlashInBeatSpeedBlinksWithTheSourcesDeck)
{
    // An idle deck beats at 120 BPM: its flash state turns every 0.25 s, the master's every 0.5 s.
    rig.makeDeckTwoStates("/Engine/Deck%1/Deck/Sync");
    rig.setDeckSwitch(1, 0);
    MOA* output = device->createOutputAssignment(3, nullptr);
    output->setOutputMessage(MOA::ControlChange, 50, 0);
    output->setSourcePath("/Engine/Deck1/Deck/Sync");
    // Counts the turns in two seconds. The value goes to 0 and back to 1 because it still stands
    // at 1 from the call before, and the messages of this restart are discarded before counting.
    auto blinksIn2s = [&] {
        ExternalControllerTranslator* sync = source("/Engine/Deck1/Deck/Sync");
        sync->setFlashing(true);
        sync->setValue(0.0f, 0, 0);
        sync->setValue(1.0f, 0, 0);
        sent();
        run(2.0);
        return sent().size();
    };
    // Two seconds hold eight turns of 0.25 s but four of 0.5 s. The limits of 7 and 5 leave room
    // for one turn more or less, depending on the phase at the start.
    EXPECT_GE(blinksIn2s(), 7u) << "the deck's beat";
    output->setFlashInBeatSpeed(false);
    EXPECT_LE(blinksIn2s(), 5u) << "the master's beat";
    // Turned on again it stays with the master until the source is chosen anew.
    output->setFlashInBeatSpeed(true);
    EXPECT_LE(blinksIn2s(), 5u) << "still the master's beat";
    output->setAutoDeckSwitch(1);
    EXPECT_GE(blinksIn2s(), 7u) << "the deck chosen with the deck switch";
}

// A deck switch is a source like any other: full value on a range of 4 from note 60 lights the
// last note, 60 plus 3.
TEST_F(MidiOutputFeedback, ADeckSwitchCanBeTheSourceItself)
{
    MOA* output = device->createOutputAssignment(3, nullptr);
    output->setOutputMessage(MOA::NoteOnRange, 60, 0);
    output->setNoteRange(4);
    output->setSourcePath(controllerstest::kDeckSwitchLeftPath);
    sent();
    // Moved as a controller moves it.
    rig.controller(controllerstest::kDeckSwitchLeftPath)->setValue(1.0f, 1, 0);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0x90, 63, 127})});
}

TEST_F(MidiOutputFeedback, ATimeSourceTurnsTheKindToTime)
{
    // Gives the property a time state before the output takes it, since the kind is chosen from
    // what the source holds at that moment.
    rig.property("/Engine/Test/Clock")->replace(TimeTranslator::createInitialState(true), true);
    rig.makeFader(kLevelPath, 0.0f);
    MOA* output = device->createOutputAssignment(3, nullptr);
    // No kind is set by hand here; taking the source is enough to change it.
    output->setSourcePath("/Engine/Test/Clock");
    EXPECT_EQ(output->getAssignmentType(), MOA::Time);
    // The record must follow the getter; it stores the kind as a plain number.
    EXPECT_EQ(output->recordTranslator()->msgType(), 7);
    // Back on a value source the time kind gives way to a control change.
    output->setSourcePath(kLevelPath);
    EXPECT_EQ(output->getAssignmentType(), MOA::ControlChange);
}

// Two things hold a plain value back: a condition that is not met and the loading state. Meeting
// the condition sends the present value without a new change of the source.
TEST_F(MidiOutputFeedback, ConditionsAndLoadingHoldValuesBack)
{
    MOA* output = levelOutput([](MOA* o) { o->setOutputMessage(MOA::ControlChange, 40, 0); });
    output->addCondition("Shift");
    output->setConditionState("Shift", "Pressed");
    // Adding the condition may itself have sent something, which is not the subject here.
    sent();
    source(kLevelPath)->setValue(1.0f, 0, 0);
    EXPECT_TRUE(sent().empty());
    // The condition coming true resends what the control missed.
    rig.setControlState("Shift", 1);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0xB0, 40, 127})});
    source(kLevelPath)->setValue(0.5f, 0, 0);
    // Without scaling, 0.5 is 63.5 and is rounded up to 64.
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0xB0, 40, 64})});

    output->setLoading(true);
    source(kLevelPath)->setValue(1.0f, 0, 0);
    EXPECT_TRUE(sent().empty());
    // A pulse needs only the device.
    output->setMode(MOA::ShowActionTriggered);
    // Down and up again, because the fader's last value was already 1.0 and the pulse needs a
    // fresh rise.
    source(kLevelPath)->setValue(0.0f, 0, 0);
    source(kLevelPath)->setValue(1.0f, 0, 0);
    EXPECT_EQ(sent(), std::vector<Bytes> {(Bytes {0xB0, 40, 127})});
    output->setLoading(false);
}

// Covers the life of outputs in the device: listed in the order of creation, deleted by path,
// deleted together, and created from a received control's message.
TEST_F(MidiOutputFeedback, UpkeepCreatesListsAndDeletes)
{
    MOA* a = device->createOutputAssignment(3, nullptr);
    MOA* b = device->createOutputAssignment(4, nullptr);
    MOA* snapshot = device->createOutputAssignment(5, nullptr);
    // This mark is what lets the output survive deleteAllAssignments(false); passing true removes
    // it as well.
    snapshot->setTellExpression(true);
    EXPECT_EQ(device->getOutputAssignmentList(), (MIDIDevice::OutputAssignmentList {a, b, snapshot}));
    EXPECT_EQ(rig.property("/Engine/Device1/Assignment4")->state().type(), 17);

    // The path is made of the device's number and the output's id, 1 and 4. The pointer b is dead
    // after this. The same call further down returns false because nothing is left at that path.
    EXPECT_TRUE(device->deleteAssignment("/Engine/Device1/Assignment4"));
    EXPECT_EQ(device->getOutputAssignmentList(), (MIDIDevice::OutputAssignmentList {a, snapshot}));
    EXPECT_EQ(rig.property("/Engine/Device1/Assignment4")->state().type(), -1) << "the record leaves the tree";
    EXPECT_FALSE(device->deleteAssignment("/Engine/Device1/Assignment4"));

    device->deleteAllAssignments(false);
    EXPECT_EQ(device->getOutputAssignmentList(), (MIDIDevice::OutputAssignmentList {snapshot}));
    device->deleteAllAssignments(true);
    EXPECT_TRUE(device->getOutputAssignmentList().isEmpty());

    // Describes a control as the device reports it. A note becomes the NoteOnNoteOff kind, and
    // index and channel are carried over.
    ControllerDeviceHandler::MessageInfo control;
    control.msgType = ControllerDeviceHandler::MessageInfo::Note;
    control.index = 60;
    control.channel = 2;
    MOA* fromControl = device->createOutputAssignment(6, &control);
    EXPECT_EQ(fromControl->getAssignmentType(), MOA::NoteOnNoteOff);
    EXPECT_EQ(fromControl->getAssignmentIndex(), 60);
    EXPECT_EQ(fromControl->getAssignmentChannel(), 2);
}

// The output is deleted in the middle of a pulse, while the clock still has its end to send. The
// 0.2 s that follow pass that moment, and nothing may arrive.
TEST_F(MidiOutputFeedback, ADeletedRegisteredOutputIsNotTicked)
{
    MOA* output = levelOutput([](MOA* o) { o->setMode(MOA::ShowActionTriggered); });
    source(kLevelPath)->setValue(1.0f, 0, 0);
    ASSERT_TRUE(output->isTimerRegistered());
    device->deleteOutputAssignment(output);
    sent();
    run(0.2);
    EXPECT_TRUE(sent().empty());
}

TEST_F(MidiOutputFeedback, SourcesChangingOnAnotherThreadMeetTheIdleTick)
{
    rig.makeTwoState(kLightPath, false);
    MOA* light = device->createOutputAssignment(3, nullptr);
    light->setOutputMessage(MOA::ControlChange, 30, 0);
    light->setSourcePath(kLightPath);
    // Takes id 4, since the helper's usual 3 already belongs to the light.
    MOA* pulse = levelOutput(
        [](MOA* o) {
            o->setOutputMessage(MOA::ControlChange, 20, 0);
            o->setMode(MOA::ShowActionTriggered);
        },
        4);
    sent();

    // A controller's worker thread moves the sources while the main thread ticks.
    std::atomic<bool> done {false};
    // The steps of 7, 2 and 3 keep flashing, light and level out of step with each other, so
    // blinks start and stop while pulses are triggered. The worker makes no checks itself; it just
    // moves sources.
    std::thread worker([&] {
        for (int i = 0; i < 3000; ++i) {
            source(kLightPath)->setFlashing(i % 7 != 0);
            source(kLightPath)->setValue(float(i % 2), 0, 0);
            source(kLevelPath)->setValue(i % 3 == 0 ? 1.0f : 0.5f, 0, 0);
        }
        done = true;
    });
    while (!done)
        run(0.04);
    // The packets are read after the join, when no other thread is sending any more.
    worker.join();

    // How many messages arrive depends on timing, so the test checks their form: whole control
    // changes on channel 0, each for one of the two controllers.
    for (const Bytes& message : sent()) {
        ASSERT_EQ(message.size(), 3u);
        EXPECT_EQ(message[0], 0xB0);
        EXPECT_TRUE(message[1] == 30 || message[1] == 20) << int(message[1]);
    }
    // A plain value ends the blink and the last pulse ends; then the controller rests.
    source(kLightPath)->setFlashing(false);
    source(kLightPath)->setValue(0.0f, 0, 0);
    source(kLightPath)->setValue(1.0f, 0, 0);
    run(0.2);
    EXPECT_FALSE(light->isFlashActive());
    sent();
    run(2.0);
    EXPECT_TRUE(sent().empty());
    // The registration belongs to the pulse mode and stays while no pulse is running.
    EXPECT_TRUE(pulse->isTimerRegistered());
}

// One row describes the second output as it differs from the reference, and the answer for each
// mode, with the mode itself as the index into removedByMode.
struct SameSourceCase
{
    const char* name;
    MOA::MIDI_ASSIGNMENT_TYPE kind;
    int index;
    int channel;
    int noteRange;
    bool snapshotSource;
    bool sameConditions;
    std::vector<bool> removedByMode; // modes 0 to 3
};

// In every mode the messages must overlap in channel and note. Mode 0 asks for no more; mode 1
// also wants equal conditions; mode 2 wants them for a snapshot source alone; mode 3 removes just
// snapshot sources with equal conditions. A range of 7 from note 30 ends on 36 and so touches the
// reference.
TEST_F(MidiOutputFeedback, SameSourceRemovesOutputsOfTheSameMessage)
{
    // The reference: NoteOnRange 36..47 on channel 1, with "Shift" "Pressed".
    const std::vector<SameSourceCase> cases = {
        {"note in the range, same conditions", MOA::NoteOnNoteOff, 40, 1, 12, false, true, {true, true, true, false}},
        {"note velocity, other conditions", MOA::NoteVelocity, 47, 1, 12, false, false, {true, false, true, false}},
        {"note past the range", MOA::NoteOnNoteOff, 48, 1, 12, false, true, {false, false, false, false}},
        {"range reaching in", MOA::NoteOnRange, 30, 1, 7, false, true, {true, true, true, false}},
        {"another channel", MOA::NoteOnNoteOff, 40, 2, 12, false, true, {false, false, false, false}},
        {"a control change", MOA::ControlChange, 40, 1, 12, false, true, {false, false, false, false}},
        {"snapshot, same conditions", MOA::NoteOnNoteOff, 36, 1, 12, true, true, {true, true, true, true}},
        {"snapshot, other conditions", MOA::NoteOnNoteOff, 36, 1, 12, true, false, {true, false, false, false}},
    };
    rig.makeTwoState("/Engine/Snapshots/Recall1");
    rig.makeTwoState(kLightPath);
    for (const SameSourceCase& c : cases) {
        for (int mode = 0; mode <= 3; ++mode) {
            // Clears both outputs of the previous round, so ids 10 and 11 can be used again and no
            // leftover affects the list.
            device->deleteAllAssignments(true);
            MOA* reference = device->createOutputAssignment(10, nullptr);
            reference->setOutputMessage(MOA::NoteOnRange, 36, 1);
            reference->setNoteRange(12);
            reference->addCondition("Shift");
            reference->setConditionState("Shift", "Pressed");
            MOA* other = device->createOutputAssignment(11, nullptr);
            other->setOutputMessage(c.kind, c.index, c.channel);
            other->setNoteRange(c.noteRange);
            other->setSourcePath(c.snapshotSource ? "/Engine/Snapshots/Recall1" : kLightPath);
            other->addCondition("Shift");
            // The condition has the same name in both outputs; a different state alone makes the
            // conditions count as different.
            other->setConditionState("Shift", c.sameConditions ? "Pressed" : "Released");

            device->deleteAssignmentsWithSameSource(reference, mode);
            const MIDIDevice::OutputAssignmentList left = device->getOutputAssignmentList();
            // The reference matches itself in message and conditions, yet must be left out of the
            // deletion in each mode.
            EXPECT_TRUE(left.contains(reference)) << c.name << " mode " << mode;
            EXPECT_EQ(!left.contains(other), c.removedByMode[size_t(mode)]) << c.name << " mode " << mode;
        }
    }
    device->deleteAllAssignments(true);
}

} // namespace MidiOutputFeedbackTest_cpp
