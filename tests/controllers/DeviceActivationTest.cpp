// Switching MIDI inputs on and off: one device per input, its output port and listener,
// the operator's list, the active-device list, automatic detection and the switch lock.
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/DelayedReactivate.h"
#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/MIDIListener.h"
#include "foundation/translators/ActionTriggerTranslator.h"

#include "tests/controllers/support/MidiPortsRig.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace DeviceActivationTest_cpp {

using controllerstest::MidiPortsRig;

const QString kNode = QStringLiteral("/Engine/ControllerDevicesControl/");

// GoogleTest makes a new fixture for each test, so ports and handlers do not carry over. alpha
// stays null until startThree has run; the tests that build their own ports must not use it.
class DeviceActivation : public ::testing::Test
{
protected:
    /** Alpha (answers), Silent (pairs by name) and an input alone, analysed at start-up. */
    ControllerDeviceHandler* startThree()
    {
        // The order of these additions fixes the indexes used below: inputs Alpha 0, Silent 1,
        // Keys 2, outputs Alpha 0, Silent 1. Adding a port in between would shift them. The
        // pointer is kept past the later additions, so the rig has to leave the returned object
        // where it is.
        alpha = &ports.addController("Alpha", controllerstest::alphaAnswer());
        ports.addController("Silent");
        keys = ports.addInput("Keys");
        ControllerDeviceHandler* handler = ports.start();
        handler->init(true);
        return handler;
    }
    int logCount(const char* line) const { return ports.devicesLog().count(line); }

    MidiPortsRig ports;
    controllerstest::FakeController* alpha = nullptr;
    zem::midi::EndpointRef keys = 0;
};

TEST_F(DeviceActivation, SwitchingOnTwiceKeepsTheOneDevice)
{
    ControllerDeviceHandler* handler = startThree();
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    ASSERT_NE(device, nullptr);
    // This is the name found through the identity answer; the port itself is called
    // Midi::In::Alpha.
    EXPECT_EQ(device->name(), QStringLiteral("Alpha Mixer"));
    EXPECT_NE(device->midiOutputDevice(), nullptr);
    EXPECT_EQ(handler->midiDeviceOfInput(2)->midiOutputDevice(), nullptr) << "an input alone has no output";
    EXPECT_EQ(handler->_getListenerFromInIndex(0)->mode(), MIDIListener::Normal);

    // The input already has a device, so the call is refused. Comparing the pointers shows that
    // the old object was kept and not replaced by an equal one.
    EXPECT_FALSE(handler->activateMIDIDevice(0));
    EXPECT_EQ(handler->midiDeviceOfInput(0), device);
    EXPECT_EQ(handler->activeMidiDeviceCount(), 3);
    // Three inputs make 0 to 2 the valid indexes, so 3 is the first one past the end and -1 the
    // last one before the start.
    EXPECT_FALSE(handler->activateMIDIDevice(3)) << "no such input";
    EXPECT_FALSE(handler->activateMIDIDevice(-1));
    // Only the log line of the refused second call.
    EXPECT_EQ(ports.devicesLog().count("Activating Device In: 0Out: 0\n"), 2);
    // The operator lists the keyboard and the three controllers.
    EXPECT_EQ(handler->assignmentOperator()->deviceCount(), 4);
}

TEST_F(DeviceActivation, SwitchingOffEndsTheDeviceAndSwitchingOnMakesANewOne)
{
    ControllerDeviceHandler* handler = startThree();
    // Copied as a number, because the device is gone once its switch is off.
    const int firstIndex = handler->midiDeviceOfInput(0)->deviceIndex();
    // Switches are looked up by the shown name, not the port name. The same pointer serves both
    // toggles, so the switch has to outlive the device it controls.
    auto* alphaSwitch = ports.deviceSwitch("Alpha Mixer");

    // The start-up has left this switch locked, yet toggle still works: the lock concerns
    // editable(), not calls from code. The effects are there on return, with no event processing
    // in between.
    alphaSwitch->toggle(false);
    EXPECT_EQ(handler->midiDeviceOfInput(0), nullptr);
    EXPECT_EQ(handler->activeMidiDeviceCount(), 2);
    // The listener belongs to the input and stays when the device goes. Its mode and its device
    // pointer have to change together with the switch, or a late message would reach a deleted
    // device.
    EXPECT_EQ(handler->_getListenerFromInIndex(0)->mode(), MIDIListener::Ignore);
    EXPECT_EQ(handler->_getListenerFromInIndex(0)->midiDevice(), nullptr);
    // The keyboard, Silent and Keys remain of the four.
    EXPECT_EQ(handler->assignmentOperator()->deviceCount(), 3);
    EXPECT_EQ(ports.text(kNode + "FormatedActiveDeviceList"), QStringLiteral("Midi::In::Silent\nMidi::In::Keys\n"));
    // Messages of a switched-off input go nowhere.
    ports.send(alpha->source, {0xB0, 0x07, 0x10});

    alphaSwitch->toggle(true);
    ASSERT_NE(handler->midiDeviceOfInput(0), nullptr);
    // Greater, not merely different: an index from before must not come back, or something that
    // still holds the old number would take the new device for the old one.
    EXPECT_GT(handler->midiDeviceOfInput(0)->deviceIndex(), firstIndex) << "device indexes are never reused";
    EXPECT_FALSE(alphaSwitch->editable());
    // Alpha is back in first place although it was switched on last, so the list follows the input
    // order and not the order of activation.
    EXPECT_EQ(ports.text(kNode + "FormatedActiveDeviceList"),
              QStringLiteral("Alpha Mixer\nMidi::In::Silent\nMidi::In::Keys\n"));
}

TEST_F(DeviceActivation, AutoDetectSwitchesOnThePairedInputsThatAreOff)
{
    ControllerDeviceHandler* handler = startThree();
    for (const char* name : {"Alpha Mixer", "Midi::In::Silent", "Midi::In::Keys"})
        ports.deviceSwitch(name)->toggle(false);
    // Without this the checks below could pass on devices left over from the start-up.
    ASSERT_EQ(handler->activeMidiDeviceCount(), 0);

    // The detection has finished when toggle returns, since the results are read without running
    // the event loop.
    ports.rig.translator<ActionTriggerTranslator>(kNode + "AutoDetect")->toggle(true);
    EXPECT_NE(handler->midiDeviceOfInput(0), nullptr);
    EXPECT_NE(handler->midiDeviceOfInput(1), nullptr);
    EXPECT_EQ(handler->midiDeviceOfInput(2), nullptr) << "an input without output is no known controller";
    // Detected devices start inside a synchronisation window, like the start-up ones.
    EXPECT_TRUE(handler->midiDeviceOfInput(0)->isSyncronizing());
}

TEST_F(DeviceActivation, ADeviceSwitchedOnOutsideAStartUpDoesNotWaitForSynchronisation)
{
    ControllerDeviceHandler* handler = startThree();
    // The contrast for the last check: the same input, started by init, does wait.
    EXPECT_TRUE(handler->midiDeviceOfInput(0)->isSyncronizing());
    ports.deviceSwitch("Alpha Mixer")->toggle(false);
    ports.deviceSwitch("Alpha Mixer")->toggle(true);
    EXPECT_FALSE(handler->midiDeviceOfInput(0)->isSyncronizing());
}

TEST_F(DeviceActivation, TeardownLeavesNoDeviceListenerOrSenderButTheChoicesShow)
{
    ports.addController("Alpha", controllerstest::alphaAnswer());
    // The box has a destination but no source, so it adds output 1 and no input.
    const auto clockBox = ports.world.midi.addDestination(
        ports.world.midi.addEntity(ports.world.midi.addUnit("Clock Box"), "Clock Box"), "Clock Box");
    (void)clockBox;
    ControllerDeviceHandler* handler = ports.start();
    handler->init(true);
    // Entry 0 of both lists is None, so a port sits one place after its index: entry 2 is output
    // 1, the Clock Box, and entry 1 of the input list is input 0.
    ports.rig.translator<StringListTranslator>(kNode + "MCOutDevices")->setCurrentIdx(2);
    ports.rig.translator<StringListTranslator>(kNode + "MCInDevices")->setCurrentIdx(1);
    // The sender and the clock input must exist first, otherwise their absence after prepareExit
    // would prove nothing.
    ASSERT_NE(handler->beatClockSender(), nullptr);
    ASSERT_EQ(handler->midiClockInput(), 0);

    handler->prepareExit();
    EXPECT_EQ(handler->activeMidiDeviceCount(), 0);
    EXPECT_EQ(handler->listenerCount(), 0);
    EXPECT_EQ(handler->beatClockSender(), nullptr);
    EXPECT_EQ(handler->midiClockInput(), -1);
    EXPECT_EQ(handler->midiClockOutput(), -1);
    // The clock handler keeps a pointer of its own to the sender. It has to be cleared too, or it
    // would point to a deleted object.
    EXPECT_EQ(ports.clockHandler->currentSender.load(), nullptr);
    // The handler's indexes are back at -1, while the lists keep the chosen texts, so the
    // operator's choice outlasts the teardown.
    EXPECT_EQ(ports.text(kNode + "MCOutDevices"), QStringLiteral("Midi::Out::Clock Box"));
    EXPECT_EQ(ports.text(kNode + "MCInDevices"), QStringLiteral("Midi::In::Alpha"));
    EXPECT_EQ(handler->assignmentOperator()->deviceCount(), 1) << "the keyboard stays";
}

TEST_F(DeviceActivation, TheSwitchLockIsLiftedOnTheMainThread)
{
    Property* property = ports.rig.makeTwoState("/Engine/Test/Switch", true);
    auto* twoState = ports.rig.translator<TwoStateTranslator>("/Engine/Test/Switch");
    twoState->setEditable(false);
    // The creating thread ends at once, so a 50 ms wait bound to it would never run out. The lock
    // is still on after join because the main thread has not processed any events yet.
    std::thread([&] { new DelayedReactivate(property, 50.0); }).join();
    EXPECT_FALSE(twoState->editable());
    // The 2000 ms are an upper limit; the wait ends as soon as the switch is editable.
    EXPECT_TRUE(MidiPortsRig::processEventsUntil([&] { return twoState->editable(); }, 2000));

    // Asked for from a thread without event loop, as a rescan or a controller does (the
    // handler readies the main thread when it is made).
    DelayedReactivate::prepareMainThread();
    // Locked again, since the first half of the test has just lifted the lock.
    twoState->setEditable(false);
    std::thread([&] { DelayedReactivate::schedule(property, 50.0); }).join();
    EXPECT_FALSE(twoState->editable());
    EXPECT_TRUE(MidiPortsRig::processEventsUntil([&] { return twoState->editable(); }, 2000));

    // A property without a translator: nothing to unlock, the object still goes.
    Property* bare = ports.rig.property("/Engine/Test/Bare");
    // A QPointer turns null when its object is destroyed, which makes the self-deletion visible.
    // The test must not delete the object itself.
    QPointer<DelayedReactivate> lonely(new DelayedReactivate(bare, 10.0));
    EXPECT_TRUE(MidiPortsRig::processEventsUntil([&] { return lonely.isNull(); }, 2000));
}

} // namespace DeviceActivationTest_cpp
