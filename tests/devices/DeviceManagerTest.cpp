// The device manager over fake audio hardware and a fake MIDI world: the running
// device and the defaults it starts with, device-list events passed on, the
// lists by kind, the MIDI lookups and unit information, adding devices, and the
// name lists of the legacy helper.
#include "devices/combined/zemCombinedDevice.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/manager/zemDeviceManagerLegacyHelper.h"
#include "devices/model/zemAudioDevice.h"
#include "devices/model/zemDeviceEnumerator.h"
#include "devices/model/zemMidiDevice.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/DeviceWorld.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace DeviceManagerTest_cpp {

using devicetest::DeviceWorld;

/** Records device-list events and where they came from. */
class EventRecorder : public zemDeviceListObserver
{
public:
    // Keeps both lists in step, so sources[i] is the sender of events[i]. The event is stored as
    // an int, which lets a test compare against a plain vector of enumerators.
    void notifyObserver(zemDeviceListObserverEventType event,
                        zemObservable<zemDeviceListObserverEventType>* source) override
    {
        events.push_back(int(event));
        sources.push_back(source);
    }

    std::vector<int> events;
    std::vector<zemObservable<zemDeviceListObserverEventType>*> sources;
};

/** An extra back end whose defaults and events the test sets. */
class ScriptedEnumerator : public zemDeviceEnumerator
{
public:
    // Lists nothing, so adding this back end leaves the manager's lists by kind as they were; what
    // it contributes is its defaults and its events.
    std::list<zem::refptr<zemDevice>> devices() override { return {}; }
    int enumeratorType() override { return 7; }
    // Answers for the two audio kinds and gives null for the MIDI kinds. The pointer is handed out
    // without ownership.
    zemDevice* getDefaultDevice(zemDevice::Type type) override
    {
        return type == zemDevice::kAudioOut ? defaultOut : type == zemDevice::kAudioIn ? defaultIn : nullptr;
    }
    // Runs the observers inside the call, so a test can check the manager's new state on the next
    // line. Set the defaults before raising, because the manager asks for them while it handles
    // the event.
    void raise(zemDeviceListObserverEventType event) { notifyObservers(event); }

    // Raw pointers: the test must hold the devices in a refptr of its own for as long as they are
    // set here.
    zemDevice* defaultOut = nullptr;
    zemDevice* defaultIn = nullptr;
};

/** A device of no back end, without any information. */
class BareDevice : public zemDevice
{
public:
    std::string name() override { return "Bare"; }
    std::string internalName() override { return "Bare"; }
    // Claims to be an audio output although the class is no zemAudioDevice. The kind alone
    // therefore does not make it playable, which the refusal in AddsOutputsToTheRunningDevice
    // relies on.
    Type deviceType() override { return kAudioOut; }
};

class DeviceManagerTest : public ::testing::Test
{
protected:
    // Devices and defaults that a test wants the manager to start with must be in the world before
    // this call, since the running device is set up during construction. The audio callback is
    // null because no test here plays anything.
    zem::refptr<zemDeviceManager> makeManager()
    {
        return zem::refptr<zemDeviceManager>(new zemDeviceManager(nullptr, &world.timers));
    }

    // Keeps the order of the manager's list, so the comparisons check the order of devices as well
    // as their presence.
    static std::vector<std::string> names(const std::list<zem::refptr<zemDevice>>& devices)
    {
        std::vector<std::string> out;
        for (const zem::refptr<zemDevice>& device : devices)
            out.push_back(device->name());
        return out;
    }

    // Turns the legacy helper's list of strings into a vector, so both overloads give a type that
    // compares with the same expected values.
    static std::vector<std::string> names(const std::list<std::string>& list)
    {
        return std::vector<std::string>(list.begin(), list.end());
    }

    // A member of the fixture, so it outlives the managers, which are locals of the test bodies
    // and use its timers.
    DeviceWorld world;
};

TEST_F(DeviceManagerTest, StartsWithTheDefaultOutputInTheRunningDevice)
{
    world.addAudio("Speakers", 2);
    // Added second but made the default below: a manager that merely took the first output would
    // end up with Speakers and fail.
    const auto duplex = world.addAudio("Duplex", 2, 2);
    world.hal.setDefaultDevices(duplex, duplex);
    zem::refptr<zemDeviceManager> manager = makeManager();

    zemCombinedDevice* running = manager->currentAudioDevice();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(names(running->outputDevices()), std::vector<std::string> {"Duplex"});
    ASSERT_NE(manager->defaultDevice(zemDevice::kAudioOut), nullptr);
    EXPECT_EQ(manager->defaultDevice(zemDevice::kAudioOut)->name(), "Duplex");
    // The running device holds the output alone, so it knows no default input.
    EXPECT_EQ(manager->defaultDevice(zemDevice::kAudioIn), nullptr);
    EXPECT_EQ(manager->defaultDevice(zemDevice::kMidiIn), nullptr);
    EXPECT_EQ(manager->defaultDevice(zemDevice::kMidiOut), nullptr);
}

// Each device is expected in the list of its own kind alone. The MIDI names also show how a name
// is built: unit "Pads" with port "Pads In" leaves the port part " In", and joining both with a
// blank gives "Pads  In" with two blanks. Where port and unit are both "Keys", the name appears
// once.
TEST_F(DeviceManagerTest, ListsDevicesByKindAcrossBackEnds)
{
    world.addAudio("Speakers", 2);
    world.addAudio("Microphone", 0, 2);
    const auto pads = world.addMidiUnit("Pads");
    world.midi.addSource(pads, "Pads In");
    world.midi.addDestination(pads, "Pads Out");
    world.midi.addSource(world.addMidiUnit("Keys"), "Keys");
    zem::refptr<zemDeviceManager> manager = makeManager();

    EXPECT_EQ(names(manager->devices(zemDevice::kAudioOut)), std::vector<std::string> {"Speakers"});
    EXPECT_EQ(names(manager->devices(zemDevice::kAudioIn)), std::vector<std::string> {"Microphone"});
    EXPECT_EQ(names(manager->devices(zemDevice::kMidiIn)),
              (std::vector<std::string> {"Midi::In::Pads  In", "Midi::In::Keys"}));
    EXPECT_EQ(names(manager->devices(zemDevice::kMidiOut)), std::vector<std::string> {"Midi::Out::Pads  Out"});
    // The four kinds are numbered 0 to 3, so 5 lies outside them; an unknown kind gives an empty
    // list rather than an error.
    EXPECT_TRUE(manager->devices(zemDevice::Type(5)).empty());
}

TEST_F(DeviceManagerTest, LooksMidiPortsUpByWholeInternalName)
{
    const auto pads = world.addMidiUnit("Pads");
    world.midi.addSource(pads, "Pads In");
    world.midi.addDestination(pads, "Pads Out");
    zem::refptr<zemDeviceManager> manager = makeManager();

    // Asserted before the next line dereferences the result, since a failed lookup gives null.
    ASSERT_NE(manager->midiInDevice("Midi::In::Pads  In"), nullptr);
    EXPECT_EQ(manager->midiInDevice("Midi::In::Pads  In")->name(), "Midi::In::Pads  In");
    ASSERT_NE(manager->midiOutDevice("Midi::Out::Pads  Out"), nullptr);
    // Near misses, one per rule: the name of an output, the port name without its prefix, a mere
    // beginning of the internal name, and the right name with a blank too many. A lookup by prefix
    // or with trimming would find some of them.
    const char* missing[] = {"Midi::Out::Pads  Out", "Pads In", "Midi::In::Pads", "Midi::In::Pads  In "};
    for (const char* name : missing)
        EXPECT_EQ(manager->midiInDevice(name), nullptr) << name;
    EXPECT_EQ(manager->midiOutDevice("Midi::In::Pads  In"), nullptr);
}

TEST_F(DeviceManagerTest, TellsWhatTheMidiBackEndKnowsOfAPortsUnit)
{
    const auto first = world.addMidiUnit("Pads");
    world.midi.addSource(first, "Pads In");
    world.midi.addDestination(first, "Pads Out");
    // A second unit with the same name as the first, which forces the back end to tell the two
    // apart by their unit keys.
    world.midi.addSource(world.addMidiUnit("Pads"), "Pads");
    zem::refptr<zemDeviceManager> manager = makeManager();

    struct Case
    {
        std::string name;
        std::vector<std::string> info; // device name, unit key, port name
    };
    // The second port's name is read from the manager instead of being spelled out, so the test
    // does not depend on how ports of equally named units are displayed. The size check below
    // guards the access to midiNames[1].
    const std::vector<std::string> midiNames = names(manager->devices(zemDevice::kMidiIn));
    ASSERT_EQ(midiNames.size(), 2u);
    // Both ports of the first unit share the key "Pads", while the second unit keeps the device
    // name "Pads" but gets the key "2- Pads". The port name " In" retains its leading blank. Names
    // that are no MIDI port, the empty one included, give three empty strings.
    const Case cases[] = {
        {"Midi::In::Pads  In", {"Pads", "Pads", " In"}},
        {"Midi::Out::Pads  Out", {"Pads", "Pads", " Out"}},
        {midiNames[1], {"Pads", "2- Pads", "Pads"}},
        {"Speakers", {"", "", ""}},
        {"", {"", "", ""}},
    };
    for (const Case& c : cases) {
        const zemDeviceInfo info = manager->deviceInfo(c.name);
        EXPECT_EQ((std::vector<std::string> {info.deviceName, info.uniqueDeviceName, info.portName}), c.info) << c.name;
    }
}

TEST_F(DeviceManagerTest, PassesAMidiRescanOnWithTheDefaultsUnchanged)
{
    const auto out = world.addAudio("Speakers", 2);
    world.hal.setDefaultDevices(0, out);
    zem::refptr<zemDeviceManager> manager = makeManager();
    // Kept as a pointer so that the check after the rescan compares identity: an equal device
    // created anew would not pass.
    zemDevice* defaultOut = manager->defaultDevice(zemDevice::kAudioOut);
    ASSERT_NE(defaultOut, nullptr);
    EventRecorder first;
    EventRecorder second;
    manager->addObserver(&first);
    manager->addObserver(&second);

    // Begins after the manager is built and the observers are added, so what those steps log does
    // not enter the counts below.
    LogCapture log;
    world.midi.addSource(world.addMidiUnit("Keys"), "Keys");
    // The new port becomes known to the manager through this rescan; the events are checked
    // directly afterwards, so it must deliver them before it returns.
    world.rescanMidi();

    EXPECT_EQ(first.events, std::vector<int> {kMidiDeviceListChanged});
    EXPECT_EQ(second.events, std::vector<int> {kMidiDeviceListChanged});
    ASSERT_EQ(first.sources.size(), 1u);
    // Observers see the manager as the source, not the MIDI back end that raised the event. The
    // cast selects the manager's observable base, because the recorded pointer refers to that part
    // of the object.
    EXPECT_EQ(first.sources.front(), static_cast<zemDeviceListObservable*>(manager.get()));
    // One message although two observers are registered: it is written per event received, not per
    // observer told.
    EXPECT_EQ(log.count("zemDeviceManager::notifyObserver called means the device list changed"), 1);
    // Here contains() is asked of the message list and matches a whole message, so the text must
    // be exact. The 6 is the value of kMidiDeviceListChanged.
    EXPECT_TRUE(log.messages().contains("zemDeviceManager::notifyObserver unhandled zemObserver::_enum_type 6"))
        << log.messages().join("\n").toStdString();
    EXPECT_EQ(manager->defaultDevice(zemDevice::kAudioOut), defaultOut);
    EXPECT_EQ(names(manager->devices(zemDevice::kMidiIn)), std::vector<std::string> {"Midi::In::Keys"});
}

TEST_F(DeviceManagerTest, AudioEventsTakeTheRaisingBackEndsDefaults)
{
    world.hal.setDefaultDevices(0, world.addAudio("Speakers", 2));
    zem::refptr<zemDeviceManager> manager = makeManager();
    zem::refptr<ScriptedEnumerator> scripted(new ScriptedEnumerator);
    manager->addEnumerator(scripted.get());
    EventRecorder recorder;
    manager->addObserver(&recorder);

    // These references keep the devices alive while the back end and the manager hand out plain
    // pointers to them.
    zem::refptr<BareDevice> out(new BareDevice);
    zem::refptr<BareDevice> in(new BareDevice);
    scripted->defaultOut = out.get();
    scripted->defaultIn = in.get();
    // The event names the output alone, yet the manager takes both defaults anew from the back end
    // that raised it, replacing the Speakers it started with.
    scripted->raise(kDefaultAudioOutputChanged);
    EXPECT_EQ(manager->defaultDevice(zemDevice::kAudioOut), out.get());
    EXPECT_EQ(manager->defaultDevice(zemDevice::kAudioIn), in.get());

    // A back end without defaults clears both.
    scripted->defaultOut = nullptr;
    scripted->defaultIn = nullptr;
    // A different event on purpose: a changed device list refreshes the defaults just as a changed
    // default output does, and null is taken over instead of the old device being kept.
    scripted->raise(kAudioDevicesChanged);
    EXPECT_EQ(manager->defaultDevice(zemDevice::kAudioOut), nullptr);
    EXPECT_EQ(manager->defaultDevice(zemDevice::kAudioIn), nullptr);
    EXPECT_EQ(recorder.events, (std::vector<int> {kDefaultAudioOutputChanged, kAudioDevicesChanged}));
}

TEST_F(DeviceManagerTest, AddsOutputsToTheRunningDevice)
{
    const auto speakers = world.addAudio("Speakers", 2);
    world.addAudio("Headphones", 2);
    world.hal.setDefaultDevices(0, speakers);
    zem::refptr<zemDeviceManager> manager = makeManager();
    std::string name = "Headphones";
    zemAudioDevice* headphones =
        zemDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(manager.get(), name);
    ASSERT_NE(headphones, nullptr);

    // True means that the running device changed. The new output replaces Speakers rather than
    // joining it, so the list holds one name afterwards.
    EXPECT_TRUE(manager->addDevice(headphones, true));
    EXPECT_EQ(names(manager->currentAudioDevice()->outputDevices()), std::vector<std::string> {"Headphones"});
    EXPECT_FALSE(manager->addDevice(headphones, true)) << "the same output again changes nothing";

    // A device without subsystem information is no ASIO device and not a hardware face: refused, no throw.
    zem::refptr<BareDevice> bare(new BareDevice);
    EXPECT_FALSE(manager->addDevice(bare.get(), true));
    EXPECT_FALSE(manager->addDevice(nullptr, true));
    // The refused calls must leave the running output untouched, not merely return false.
    EXPECT_EQ(names(manager->currentAudioDevice()->outputDevices()), std::vector<std::string> {"Headphones"});
}

TEST_F(DeviceManagerTest, LegacyHelperNameListsAndLookups)
{
    world.addAudio("Speakers", 2);
    world.addAudio("Duplex", 2, 2);
    const auto pads = world.addMidiUnit("Pads");
    world.midi.addSource(pads, "Pads In");
    world.midi.addDestination(pads, "Pads Out");
    world.midi.addSource(world.addMidiUnit("Keys"), "Keys");
    zem::refptr<zemDeviceManager> manager = makeManager();

    using Helper = zemDeviceManagerLegacyHelper;
    // Duplex has inputs as well but appears once, because this list is made of outputs.
    EXPECT_EQ(names(Helper::getAudioDeviceNameListFromDeviceManager(manager.get())),
              (std::vector<std::string> {"Speakers", "Duplex"}));
    // Inputs come first, then outputs, so this list equals the two lists below joined in that
    // order.
    EXPECT_EQ(names(Helper::getMIDIDeviceNameListFromDeviceManager(manager.get())),
              (std::vector<std::string> {"Midi::In::Pads  In", "Midi::In::Keys", "Midi::Out::Pads  Out"}));
    EXPECT_EQ(names(Helper::getMIDIInDeviceNameListFromDeviceManager(manager.get())),
              (std::vector<std::string> {"Midi::In::Pads  In", "Midi::In::Keys"}));
    EXPECT_EQ(names(Helper::getMIDIOutDeviceNameListFromDeviceManager(manager.get())),
              std::vector<std::string> {"Midi::Out::Pads  Out"});

    std::string duplex = "Duplex";
    // The blank at the end makes this a different name: the lookup compares exactly and gives null
    // when nothing matches.
    std::string unknown = "Duplex ";
    ASSERT_NE(Helper::getAudioDeviceByNameFromDeviceManager(manager.get(), duplex), nullptr);
    EXPECT_EQ(Helper::getAudioDeviceByNameFromDeviceManager(manager.get(), unknown), nullptr);

    // The lookup finds the output half of Duplex. Each direction is a device of its own, so this
    // one reports 2 outputs and 0 inputs although the hardware has both.
    zem::refptr<zemAudioDevice> output(Helper::getAudioDeviceByNameFromDeviceManager(manager.get(), duplex));
    EXPECT_EQ(Helper::getNumberOfOutputChannelsFromAudioDevice(output), 2);
    EXPECT_EQ(Helper::getNumberOfInputChannelsFromAudioDevice(output), 0);
    // A null device counts as having no channels, so callers can pass on a failed lookup.
    EXPECT_EQ(Helper::getNumberOfOutputChannelsFromAudioDevice(nullptr), 0);
    for (const zem::refptr<zemDevice>& device : manager->devices(zemDevice::kAudioIn)) {
        // The manager lists plain zemDevice references, while the helper needs the audio
        // interface, hence the cast. Duplex's input half is the one entry here and mirrors the
        // counts above.
        zem::refptr<zemAudioDevice> input(dynamic_cast<zemAudioDevice*>(device.get()));
        EXPECT_EQ(Helper::getNumberOfInputChannelsFromAudioDevice(input), 2);
        EXPECT_EQ(Helper::getNumberOfOutputChannelsFromAudioDevice(input), 0);
    }
}

TEST_F(DeviceManagerTest, MidiNameFiltersTestTheShortPrefixesOnly)
{
    struct Case
    {
        const char* name;
        bool notIn;
        bool notOut;
    };
    // The tests look for "Midi::In" and "Midi::Out" at the very start, with case respected and no
    // colons required after them. So "Midi::Input" passes for an input, whereas a lower-case or
    // indented name is neither kind. Both functions answer in the negative: false means that the
    // prefix is there.
    const Case cases[] = {
        {"Midi::In::Keys", false, true},
        {"Midi::Out::Keys", true, false},
        {"Midi::Input", false, true},
        {"Midi::Outer", true, false},
        {"midi::In::Keys", true, true},
        {" Midi::In::Keys", true, true},
        {"", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zemDeviceManagerLegacyHelper::isNotMidiIn(c.name), c.notIn) << c.name;
        EXPECT_EQ(zemDeviceManagerLegacyHelper::isNotMidiOut(c.name), c.notOut) << c.name;
    }
}

TEST_F(DeviceManagerTest, WithoutAudioOutputsTheListsAreEmpty)
{
    world.addAudio("Microphone", 0, 2);
    zem::refptr<zemDeviceManager> manager = makeManager();
    EXPECT_TRUE(zemDeviceManagerLegacyHelper::getAudioDeviceNameListFromDeviceManager(manager.get()).empty());
    EXPECT_EQ(manager->defaultDevice(zemDevice::kAudioOut), nullptr);
    // The running device exists even with nothing to play on, so callers must look at its output
    // list rather than test the pointer for null.
    ASSERT_NE(manager->currentAudioDevice(), nullptr);
    EXPECT_TRUE(manager->currentAudioDevice()->outputDevices().empty());
}

} // namespace DeviceManagerTest_cpp
