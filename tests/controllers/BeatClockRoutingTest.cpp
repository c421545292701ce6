// The beat clock through the controller ports: the sequencer's clock out through the
// device of a paired output or a stand-alone sender, the clock of an input in, and devices
// ending while the clock thread sends (built for the sanitizers as much as for the values).
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/MIDIDevice.h"
#include "foundation/translators/StringListTranslator.h"

#include "tests/controllers/support/MidiPortsRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace BeatClockRoutingTest_cpp {

using controllerstest::MidiPortsRig;
using Bytes = std::vector<uint8_t>;

// Ends in a slash, so a property name can be appended directly, as list() does with
// "MCOutDevices".
const QString kNode = QStringLiteral("/Engine/ControllerDevicesControl/");

class BeatClockRouting : public ::testing::Test
{
protected:
    // The controller and both outputs are added before ports.start() and init(true), so the
    // handler finds them when it starts. The order of adding matters too: it gives the entry
    // positions the tests choose by, 1 for Alpha, 2 for Clock Box and 3 for Second Box.
    BeatClockRouting()
    {
        // Made by hand, because waitingForDownbeatEditable() dereferences this translator without
        // a check.
        ports.rig.makeTwoState("/Engine/Master/WaitingForDownbeat");
        alpha = &ports.addController("Alpha", controllerstest::alphaAnswer());
        clockBox = addOutput("Clock Box");
        secondBox = addOutput("Second Box");
        handler = ports.start();
        handler->init(true);
    }

    // Unit, entity and destination share one name. No source is added, so the name turns up among
    // the outputs but not in "MCInDevices", where the input test expects Alpha alone.
    zem::midi::EndpointRef addOutput(const std::string& name)
    {
        auto& midi = ports.world.midi;
        return midi.addDestination(midi.addEntity(midi.addUnit(name), name), name);
    }

    /** Chooses entry position of "MCOutDevices" (0 None, then the outputs in order). */
    void chooseOutput(int position) { list("MCOutDevices")->setCurrentIdx(position); }
    // Counts like chooseOutput(): 0 is None and 1 is Alpha.
    void chooseInput(int position) { list("MCInDevices")->setCurrentIdx(position); }
    StringListTranslator* list(const char* name) const
    {
        return ports.rig.translator<StringListTranslator>(kNode + name);
    }
    bool waitingForDownbeatEditable() const
    {
        return ports.rig.translator<TwoStateTranslator>("/Engine/Master/WaitingForDownbeat")->editable();
    }
    // Counts the messages that consist of the single byte F8, the MIDI timing clock. A longer
    // message with F8 somewhere inside it does not count.
    int clocksTo(zem::midi::EndpointRef destination) const
    {
        const auto sent = ports.sentTo(destination);
        return int(std::count(sent.begin(), sent.end(), Bytes {0xF8}));
    }
    // Measures from the count at entry, so clocks sent earlier prove nothing: with 10 before, it
    // takes 13 to succeed. Three new ones show a running clock, not a single message left over
    // from the previous choice.
    bool clockReaches(zem::midi::EndpointRef destination) const
    {
        const int before = clocksTo(destination);
        return MidiPortsRig::processEventsUntil([&] { return clocksTo(destination) > before + 2; }, 5000);
    }

    // The pointers and endpoints below come from this rig; the fixture deletes none of them.
    MidiPortsRig ports;
    controllerstest::FakeController* alpha = nullptr;
    zem::midi::EndpointRef clockBox = 0;
    zem::midi::EndpointRef secondBox = 0;
    ControllerDeviceHandler* handler = nullptr;
};

TEST_F(BeatClockRouting, APairedOutputCarriesTheClockThroughItsDevice)
{
    // Asserted first, since the positions given to chooseOutput() in these tests rest on this
    // order.
    ASSERT_EQ(list("MCOutDevices")->getQStringList(),
              QStringList({"None", "Midi::Out::Alpha", "Midi::Out::Clock Box", "Midi::Out::Second Box"}));
    EXPECT_FALSE(waitingForDownbeatEditable());
    chooseOutput(1);
    // Alpha's output is paired with input 0, so the device already open for that input sends the
    // clock and no stand-alone sender is made.
    EXPECT_EQ(ports.clockHandler->currentSender.load(), handler->midiDeviceOfInput(0));
    EXPECT_EQ(handler->beatClockSender(), nullptr);
    EXPECT_EQ(handler->midiClockOutput(), 0);
    EXPECT_TRUE(waitingForDownbeatEditable());
    EXPECT_TRUE(clockReaches(alpha->destination));
}

TEST_F(BeatClockRouting, AnUnpairedOutputGetsAStandAloneSender)
{
    // Read before the choice, because making a sender uses up an index. The replacement further
    // down gets nextIndex + 1, which also shows that choosing position 2 twice used up just one.
    const int nextIndex = handler->nextDeviceIndex();
    chooseOutput(2);
    MIDIDevice* sender = handler->beatClockSender();
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->name(), QStringLiteral("Beat Clock Sender"));
    EXPECT_EQ(sender->deviceIndex(), nextIndex);
    EXPECT_EQ(ports.clockHandler->currentSender.load(), sender);
    EXPECT_EQ(handler->assignmentOperator()->deviceCount(), 2) << "the sender is no controller to map";
    EXPECT_TRUE(clockReaches(clockBox));

    // The same choice again changes nothing; another unpaired one replaces the sender.
    chooseOutput(2);
    EXPECT_EQ(handler->beatClockSender(), sender);
    chooseOutput(3);
    ASSERT_NE(handler->beatClockSender(), nullptr);
    EXPECT_EQ(handler->beatClockSender()->deviceIndex(), nextIndex + 1);
    EXPECT_TRUE(clockReaches(secondBox));

    chooseOutput(0);
    EXPECT_EQ(handler->beatClockSender(), nullptr);
    EXPECT_EQ(ports.clockHandler->currentSender.load(), nullptr);
    EXPECT_EQ(handler->midiClockOutput(), -1);
    EXPECT_FALSE(waitingForDownbeatEditable());
    // Counted once the sender is gone. The pause leaves the clock thread time to send, so an equal
    // count afterwards means that nothing reaches the output any more.
    const int after = clocksTo(secondBox);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(clocksTo(secondBox), after);
}

TEST_F(BeatClockRouting, TheClockInputFeedsTheSequencerUntilItIsSwitchedOff)
{
    ASSERT_EQ(list("MCInDevices")->getQStringList(), QStringList({"None", "Midi::In::Alpha"}));
    ports.send(alpha->source, {0xF8});
    EXPECT_EQ(ports.clockHandler->clocks.load(), 0) << "no clock input chosen";

    // Chosen while off: switched on with the clock handler attached.
    ports.deviceSwitch("Alpha Mixer")->toggle(false);
    ASSERT_EQ(handler->midiDeviceOfInput(0), nullptr);
    chooseInput(1);
    ASSERT_NE(handler->midiDeviceOfInput(0), nullptr);
    // The switch shows as not editable while its input carries the clock. That does not stop
    // toggle() called from code, which the next step uses to switch the device off.
    EXPECT_FALSE(ports.deviceSwitch("Alpha Mixer")->editable());
    EXPECT_EQ(handler->midiClockInput(), 0);
    EXPECT_EQ(handler->midiDeviceOfInput(0)->midiBeatClockHandler(), ports.clockHandler.get());
    ports.send(alpha->source, {0xF8});
    EXPECT_TRUE(MidiPortsRig::processEventsUntil([&] { return ports.clockHandler->clocks.load() == 1; }, 2000));

    // Switched off, the input forgets its clock role, also when switched on again.
    ports.deviceSwitch("Alpha Mixer")->toggle(false);
    EXPECT_EQ(handler->midiClockInput(), -1);
    ports.deviceSwitch("Alpha Mixer")->toggle(true);
    ports.send(alpha->source, {0xF8});
    // Still the one clock from before the switching: the device is back on, but its input is no
    // longer the clock input.
    EXPECT_EQ(ports.clockHandler->clocks.load(), 1);
}

TEST_F(BeatClockRouting, DevicesEndCleanlyWhileTheClockRuns)
{
    // The clock thread sends throughout; every sender it holds ends under it.
    for (int round = 0; round < 3; ++round) {
        // Each round ends a sender in three ways: the paired device is switched off, one
        // stand-alone sender is replaced by another, and None is chosen.
        chooseOutput(1);
        EXPECT_TRUE(clockReaches(alpha->destination));
        ports.deviceSwitch("Alpha Mixer")->toggle(false);
        EXPECT_EQ(ports.clockHandler->currentSender.load(), nullptr) << "the ended device was still the sender";
        // Back on, so that the next round can choose Alpha's device again.
        ports.deviceSwitch("Alpha Mixer")->toggle(true);
        chooseOutput(2);
        EXPECT_TRUE(clockReaches(clockBox));
        chooseOutput(3);
        EXPECT_TRUE(clockReaches(secondBox));
        chooseOutput(0);
    }
    // Leaves a stand-alone sender at work, so that prepareExit() has a live one to take away from
    // the clock.
    chooseOutput(3);
    EXPECT_TRUE(clockReaches(secondBox));
    handler->prepareExit();
    EXPECT_EQ(ports.clockHandler->currentSender.load(), nullptr);
}

} // namespace BeatClockRoutingTest_cpp
