// The MIDI back end's lists on the fake MIDI world: port names built from unit
// and port names, the coalesced rescan after notifications, plugging and
// unplugging, and the lookups by name.
#include "devices/coremidi/CoreMidiDeviceEnumerator.h"
#include "devices/coremidi/CoreMidiInDevice.h"
#include "devices/coremidi/CoreMidiOutDevice.h"
#include "platform/coremidi/FakeMidiBackEnd.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/devices/support/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace CoreMidiEnumeratorTest_cpp {

using zem::midi::FakeMidiBackEnd;

/** Records device-list events and where they came from. */
class EventRecorder : public zemDeviceListObserver
{
public:
    // Appends to both vectors in one call, so events[i] and sources[i] belong to the same
    // notification. The source arrives as a plain observable; the cast yields null for one that is
    // no device enumerator, which a later pointer comparison would show.
    void notifyObserver(zemDeviceListObserverEventType event,
                        zemObservable<zemDeviceListObserverEventType>* source) override
    {
        events.push_back(event);
        sources.push_back(dynamic_cast<zemDeviceEnumerator*>(source));
    }

    // Kept as int, so that a test can compare the whole vector with a list such as
    // {kMidiDeviceListChanged} and catch an extra event as well as a missing one.
    std::vector<int> events;
    // Borrowed pointers: they are compared by address and hold no reference.
    std::vector<zemDeviceEnumerator*> sources;
};

// Members are built in the order fake, useFake, timers and destroyed in reverse. The tests keep
// their enumerators as local variables, so those are released while the timer source and the
// installed back end still exist.
class CoreMidiEnumeratorTest : public ::testing::Test
{
protected:
    // The constructor scans at once, so whatever the first lists should contain has to be in the
    // fake world before this call. The enumerator gets a plain pointer to timers and must not
    // outlive the fixture.
    zem::refptr<CoreMidiDeviceEnumerator> makeEnumerator()
    {
        return zem::refptr<CoreMidiDeviceEnumerator>(new CoreMidiDeviceEnumerator(&timers));
    }

    // Keeps the order in which the enumerator lists its devices. The tests compare whole vectors,
    // so order and duplicates count too.
    static std::vector<std::string> namesOf(CoreMidiDeviceEnumerator& enumerator, zemDevice::Type type)
    {
        std::vector<std::string> names;
        for (const zem::refptr<zemDevice>& device : enumerator.devices()) {
            if (device->deviceType() == type)
                names.push_back(device->name());
        }
        return names;
    }

    /** Delivers the queued notifications, then lets the clock run past the rescan. */
    void rescan()
    {
        // Delivery has to come first, since it is what starts the rescan timer. Advancing the
        // clock before it would find no timer to fire.
        devicetest::deliverQueuedCalls();
        timers.advance(CoreMidiDeviceEnumerator::kRescanDelay);
    }

    // Declared ahead of useFake, which takes its address, and therefore destroyed after it.
    FakeMidiBackEnd fake;
    zem::midi::ScopedBackEnd useFake {&fake};
    devicetest::ManualTimerSource timers;
};

// One row of the naming table: a small MIDI world and the names that a scan of it must give.
struct NamingCase
{
    // Printed with a failed expectation, as all rows run in one test.
    const char* what;
    // Fills a back end that belongs to this row alone, before an enumerator exists.
    std::function<void(FakeMidiBackEnd&)> build;
    // Full names in scan order. Must not be empty, as the first one is then looked up.
    std::vector<std::string> inputs;
    // deviceName, uniqueDeviceName, portName of the first input
    std::vector<std::string> firstInfo;
};

// The expected name is the prefix, the unit's name, a space and what is left of the source's name
// once the leading bytes it shares with the unit's name are cut. Unit "Foo" with source "Fab"
// shares "F" and leaves "ab", hence "Midi::In::Foo ab". If nothing is left, the space goes too:
// "Foo" on "Foo" gives "Midi::In::Foo".
TEST_F(CoreMidiEnumeratorTest, NamesPortsAfterUnitAndPort)
{
    // In the last row both names begin with "F" and the byte c3, but the second character differs
    // in its next byte. Cutting every equal byte would leave a lone a8, which is not valid UTF-8,
    // so the cut stops after "F" and the whole character remains.
    const NamingCase cases[] = {
        {"unit and source of one name",
         [](FakeMidiBackEnd& f) { f.addSource(f.addEntity(f.addUnit("Foo"), "Foo"), "Foo"); },
         {"Midi::In::Foo"},
         {"Foo", "Foo", "Foo"}},
        {"the unit's name is cut from the source names (two spaces remain)",
         [](FakeMidiBackEnd& f) {
             // Both sources hang on one entity and so on one unit, which is why neither name
             // carries a number.
             const auto entity = f.addEntity(f.addUnit("Foo"), "Foo");
             f.addSource(entity, "Foo Port 1");
             f.addSource(entity, "Foo Port 2");
         },
         {"Midi::In::Foo  Port 1", "Midi::In::Foo  Port 2"},
         {"Foo", "Foo", " Port 1"}},
        {"a source of another name",
         [](FakeMidiBackEnd& f) { f.addSource(f.addEntity(f.addUnit("Foo"), "E"), "Bar"); },
         {"Midi::In::Foo Bar"},
         {"Foo", "Foo", "Bar"}},
        {"only the equal leading bytes are cut",
         [](FakeMidiBackEnd& f) { f.addSource(f.addEntity(f.addUnit("Foo"), "E"), "Fab"); },
         {"Midi::In::Foo ab"},
         {"Foo", "Foo", "ab"}},
        {"a nameless source takes its entity's name",
         [](FakeMidiBackEnd& f) { f.addSource(f.addEntity(f.addUnit("Foo"), "Ent"), ""); },
         {"Midi::In::Foo Ent"},
         {"Foo", "Foo", "Ent"}},
        {"the entity's name is never cut",
         [](FakeMidiBackEnd& f) { f.addSource(f.addEntity(f.addUnit("Foo"), "Foo Port 1"), ""); },
         {"Midi::In::Foo Foo Port 1"},
         {"Foo", "Foo", "Foo Port 1"}},
        {"a source name the unit's name holds whole stays",
         [](FakeMidiBackEnd& f) { f.addSource(f.addEntity(f.addUnit("Foo Bar"), "E"), "Foo"); },
         {"Midi::In::Foo Bar Foo"},
         {"Foo Bar", "Foo Bar", "Foo"}},
        {"units of one name are numbered from the second on",
         [](FakeMidiBackEnd& f) {
             // Four separate units, each with one source. From the second on the name starts with
             // a number, so "2- Foo" and source "Foo" differ in their first byte, nothing is cut
             // and the result is "2- Foo Foo".
             f.addSource(f.addEntity(f.addUnit("Foo"), "E"), "Foo");
             f.addSource(f.addEntity(f.addUnit("Foo"), "E"), "Foo");
             f.addSource(f.addEntity(f.addUnit("Foo"), "E"), "Foo");
             f.addSource(f.addEntity(f.addUnit("Foo"), "E"), "Foo");
         },
         {"Midi::In::Foo", "Midi::In::2- Foo Foo", "Midi::In::3- Foo Foo", "Midi::In::4- Foo Foo"},
         {"Foo", "Foo", "Foo"}},
        {"two sources of one display name give one port",
         [](FakeMidiBackEnd& f) {
             // Both sources come out as "Midi::In::Foo". Ports are looked up by that name, so two
             // entries could not be told apart.
             const auto entity = f.addEntity(f.addUnit("Foo"), "E");
             f.addSource(entity, "Foo");
             f.addSource(entity, "Foo");
         },
         {"Midi::In::Foo"},
         {"Foo", "Foo", "Foo"}},
        {"sources without a unit: the first has the prefix alone, the next are numbered",
         [](FakeMidiBackEnd& f) {
             // Entity 0 means the source hangs on none. With an empty unit name the second one
             // becomes "2- ", nothing, the joining space and "Virtual B", which explains the two
             // spaces in "2-  Virtual B".
             f.addSource(0, "Virtual A");
             f.addSource(0, "Virtual B");
             f.addSource(f.addEntity(0, "Loose"), "");
         },
         {"Midi::In::", "Midi::In::2-  Virtual B", "Midi::In::3-  Loose"},
         {"", "", ""}},
        {"a unit whose name cannot be read counts as none",
         [](FakeMidiBackEnd& f) {
             // The name is made unreadable before the enumerator is created, because the
             // constructor's scan is the one under test. The row then gives the same result as a
             // source without a unit.
             const auto unit = f.addUnit("Hidden");
             f.setNameReadable(unit, false);
             f.addSource(f.addEntity(unit, "E"), "Port");
         },
         {"Midi::In::"},
         {"", "", ""}},
        {"the cut never splits a character",
         [](FakeMidiBackEnd& f) { f.addSource(f.addEntity(f.addUnit("F\xc3\xa9"), "E"), "F\xc3\xa8"); },
         {"Midi::In::F\xc3\xa9 \xc3\xa8"},
         {"F\xc3\xa9", "F\xc3\xa9", "\xc3\xa8"}},
    };

    for (const NamingCase& c : cases) {
        // A fresh world for each row, so that units left by an earlier row cannot shift the
        // numbering. It is installed before makeEnumerator(), whose scan reads it in place of the
        // fixture's.
        FakeMidiBackEnd world;
        zem::midi::ScopedBackEnd use(&world);
        c.build(world);
        zem::refptr<CoreMidiDeviceEnumerator> enumerator = makeEnumerator();
        EXPECT_EQ(namesOf(*enumerator, zemDevice::kMidiIn), c.inputs) << c.what;
        // Fatal on purpose: front() on an empty vector is undefined.
        ASSERT_FALSE(c.inputs.empty()) << c.what;
        // The lookup takes the full name with its prefix, while the three fields it returns carry
        // none.
        const zemDeviceInfo info = enumerator->deviceInfo(c.inputs.front());
        EXPECT_EQ((std::vector<std::string> {info.deviceName, info.uniqueDeviceName, info.portName}), c.firstInfo)
            << c.what;
        // Releases the enumerator while the row's back end is still installed.
        enumerator.reset();
    }
}

// One entity has both a source and a destination, so the direction shows in the prefix alone.
// Cutting "Deck" from "Deck In" leaves " In", and the joining space makes it "Deck  In".
TEST_F(CoreMidiEnumeratorTest, OutputsAreNamedLikeInputsUnderTheirOwnPrefix)
{
    const auto entity = fake.addEntity(fake.addUnit("Deck"), "Deck");
    fake.addSource(entity, "Deck In");
    fake.addDestination(entity, "Deck Out");
    zem::refptr<CoreMidiDeviceEnumerator> enumerator = makeEnumerator();
    EXPECT_EQ(namesOf(*enumerator, zemDevice::kMidiIn), std::vector<std::string> {"Midi::In::Deck  In"});
    EXPECT_EQ(namesOf(*enumerator, zemDevice::kMidiOut), std::vector<std::string> {"Midi::Out::Deck  Out"});
    for (const zem::refptr<zemDevice>& device : enumerator->devices())
        EXPECT_EQ(device->name(), device->internalName());
}

// The clock stands at 0 when the first notification is delivered and at 90 for the tenth. The
// timer runs from the first and is not pushed back by the others, so the scan is due at 300 and
// not at 390.
TEST_F(CoreMidiEnumeratorTest, TenNotificationsWithin100msGiveOneScan300msAfterTheFirst)
{
    zem::refptr<CoreMidiDeviceEnumerator> enumerator = makeEnumerator();
    EventRecorder recorder;
    enumerator->addObserver(&recorder);
    ASSERT_EQ(fake.sourceCountQueries(), 1); // the scan of the constructor

    const auto entity = fake.addEntity(fake.addUnit("Pad"), "Pad");
    // Adding to the fake world queues the notifications by itself. Each pass delivers them and
    // moves the clock by 10 ms, so the loop ends at 100.
    for (int i = 0; i < 10; ++i) {
        fake.addSource(entity, "Pad " + std::to_string(i));
        devicetest::deliverQueuedCalls();
        timers.advance(10);
    }
    // A single entry means that the later notifications started no timer of their own. The value
    // is the delay the timer was started with, not the 200 ms that remain.
    EXPECT_EQ(timers.pendingDelays(), std::vector<int> {300});
    // 199 ms take the clock to 299, one short of the scan.
    timers.advance(300 - 100 - 1);
    EXPECT_EQ(fake.sourceCountQueries(), 1);
    timers.advance(1);
    // Each scan asks for the source count once, so this counter stands for the number of scans.
    EXPECT_EQ(fake.sourceCountQueries(), 2);
    EXPECT_EQ(namesOf(*enumerator, zemDevice::kMidiIn).size(), 10u);
    // Ten new ports, but one event, as the event belongs to the scan and not to the port.
    EXPECT_EQ(recorder.events, std::vector<int> {kMidiDeviceListChanged});
    ASSERT_EQ(recorder.sources.size(), 1u);
    EXPECT_EQ(recorder.sources.front(), enumerator.get());

    // After the scan, a notification starts the timer again.
    fake.postNotification(zem::midi::NotificationObjectRemoved);
    devicetest::deliverQueuedCalls();
    // Shows that the fired timer was cleared; otherwise a later change would go unnoticed.
    EXPECT_EQ(timers.pending(), 1);
}

// Neither of these two notifications may lead to a scan. The clock then runs 1000 ms, well past
// the 300 ms delay, and the count stays at the constructor's one scan.
TEST_F(CoreMidiEnumeratorTest, OnlyAddedAndRemovedNotificationsStartTheTimer)
{
    zem::refptr<CoreMidiDeviceEnumerator> enumerator = makeEnumerator();
    fake.postNotification(zem::midi::NotificationSetupChanged);
    fake.postNotification(zem::midi::NotificationPropertyChanged);
    devicetest::deliverQueuedCalls();
    EXPECT_EQ(timers.pending(), 0);
    timers.advance(1000);
    EXPECT_EQ(fake.sourceCountQueries(), 1);
}

TEST_F(CoreMidiEnumeratorTest, ScanThatFindsNothingNewIsSilent)
{
    fake.addSource(fake.addEntity(fake.addUnit("Foo"), "Foo"), "Foo");
    zem::refptr<CoreMidiDeviceEnumerator> enumerator = makeEnumerator();
    EventRecorder recorder;
    enumerator->addObserver(&recorder);
    // Holds a reference to each port, so the comparison at the end tells kept objects from newly
    // made ones.
    const std::list<zem::refptr<zemDevice>> before = enumerator->devices();

    // Created after the first scan, so that what that scan logs about its new port is not counted
    // here.
    LogCapture log;
    // Announces an addition although nothing was added: the scan does run, but finds the same
    // ports.
    fake.postNotification(zem::midi::NotificationObjectAdded);
    rescan();
    EXPECT_EQ(fake.sourceCountQueries(), 2);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));
    EXPECT_EQ(enumerator->devices(), before);
}

// One unit goes and another comes before the same scan, which must report both changes with a
// single event.
TEST_F(CoreMidiEnumeratorTest, PluggingAndUnpluggingUnitsUpdatesTheListsWithOneEventPerScan)
{
    const auto old = fake.addUnit("Old");
    fake.addDestination(fake.addEntity(old, "Old"), "Old");
    zem::refptr<CoreMidiDeviceEnumerator> enumerator = makeEnumerator();
    EventRecorder recorder;
    enumerator->addObserver(&recorder);
    // Takes a reference of its own. Without it the port could be destroyed when the scan drops it,
    // and the last check would read a dead object.
    zem::refptr<zemDevice> oldOutput(enumerator->createDevice("Midi::Out::Old"));
    ASSERT_TRUE(oldOutput);

    LogCapture log;
    fake.remove(old);
    fake.addSource(fake.addEntity(fake.addUnit("New"), "New"), "New");
    rescan();
    EXPECT_EQ(recorder.events, std::vector<int> {kMidiDeviceListChanged});
    EXPECT_EQ(namesOf(*enumerator, zemDevice::kMidiIn), std::vector<std::string> {"Midi::In::New"});
    EXPECT_TRUE(namesOf(*enumerator, zemDevice::kMidiOut).empty());
    EXPECT_TRUE(log.contains("Adding new input device: Midi::In::New"));
    EXPECT_TRUE(log.contains("Removing : Midi::Out::Old"));
    // Once dropped, the name is unknown to both lookups: createDevice() gives null and
    // deviceInfo() an info with empty fields.
    EXPECT_EQ(enumerator->createDevice("Midi::Out::Old"), nullptr);
    EXPECT_EQ(enumerator->deviceInfo("Midi::Out::Old").deviceName, "");
    // A dropped port object lives on while someone holds it.
    EXPECT_EQ(oldOutput->name(), "Midi::Out::Old");
}

// Both sources have the display name "Midi::In::Foo" and share one port, made for the first of
// them. The scan goes by names, so the port stays as long as any source still yields its name.
TEST_F(CoreMidiEnumeratorTest, PortOfTwoSourcesStaysUntilBothAreGone)
{
    const auto entity = fake.addEntity(fake.addUnit("Foo"), "E");
    const auto first = fake.addSource(entity, "Foo");
    const auto second = fake.addSource(entity, "Foo");
    zem::refptr<CoreMidiDeviceEnumerator> enumerator = makeEnumerator();
    // A borrowed pointer: the enumerator's list keeps the port alive. After the last scan it may
    // no longer be dereferenced.
    auto* port = dynamic_cast<CoreMidiInDevice*>(enumerator->createDevice("Midi::In::Foo"));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->endpoint(), first);

    fake.remove(first);
    rescan();
    EXPECT_EQ(enumerator->createDevice("Midi::In::Foo"), port);
    fake.remove(second);
    rescan();
    EXPECT_EQ(enumerator->createDevice("Midi::In::Foo"), nullptr);
}

// The units start as "Foo" and "2- Foo". When the first leaves and a third arrives, the remaining
// one keeps its 2 and the newcomer gets 3; the freed plain name is not handed out again in this
// scan.
TEST_F(CoreMidiEnumeratorTest, UnitsKeepTheirNumberedNamesWhileOthersComeAndGo)
{
    const auto first = fake.addUnit("Foo");
    fake.addSource(fake.addEntity(first, "E"), "Foo");
    fake.addSource(fake.addEntity(fake.addUnit("Foo"), "E"), "Foo");
    zem::refptr<CoreMidiDeviceEnumerator> enumerator = makeEnumerator();
    fake.remove(first);
    fake.addSource(fake.addEntity(fake.addUnit("Foo"), "E"), "Foo");
    rescan();
    EXPECT_EQ(namesOf(*enumerator, zemDevice::kMidiIn),
              (std::vector<std::string> {"Midi::In::2- Foo Foo", "Midi::In::3- Foo Foo"}));
}

// Unit "A" with source "A" gives "Midi::In::A", while destination "B" shares no leading byte with
// the unit and gives "Midi::Out::A B". Each name exists in one direction only, which the crossed
// lookups rely on.
TEST_F(CoreMidiEnumeratorTest, LookupsByName)
{
    const auto entity = fake.addEntity(fake.addUnit("A"), "A");
    fake.addSource(entity, "A");
    fake.addDestination(entity, "B");
    zem::refptr<CoreMidiDeviceEnumerator> enumerator = makeEnumerator();

    EXPECT_EQ(enumerator->enumeratorType(), 1);
    // The back end offers no default for any of the four type values tried.
    for (int type = 0; type < 4; ++type)
        EXPECT_EQ(enumerator->getDefaultDevice(zemDevice::Type(type)), nullptr);

    zemDevice* input = enumerator->createDevice("Midi::In::A");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->deviceType(), zemDevice::kMidiIn);
    zemDevice* output = enumerator->createDevice("Midi::Out::A B");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->deviceType(), zemDevice::kMidiOut);
    // The whole name must match, prefix and letter case included; anything else gives null.
    EXPECT_EQ(enumerator->createDevice("In::A"), nullptr);
    EXPECT_EQ(enumerator->createDevice("Midi::In::a"), nullptr);
    EXPECT_EQ(enumerator->createDevice(""), nullptr);

    EXPECT_EQ(enumerator->deviceInfo("Midi::Out::A B").portName, "B");
    // Each prefix looks only at its own direction.
    EXPECT_EQ(enumerator->deviceInfo("Midi::Out::A").deviceName, "");
    EXPECT_EQ(enumerator->deviceInfo("Midi::In::A B").deviceName, "");
    EXPECT_EQ(enumerator->deviceInfo("A").deviceName, "");
    EXPECT_TRUE(input->deviceInfo("SUBSYSTEM").empty());
}

// Zero is success and logs nothing. Any other status is logged as sign and hexadecimal magnitude:
// 10830 is 2a4e, so -10830 appears as -2a4e and not in two's complement. The function is static,
// so no enumerator or fake world is needed.
TEST(CoreMidiDeviceEnumerator, CheckErrorLogsTheStatusInHexWithTheLine)
{
    LogCapture log;
    EXPECT_TRUE(CoreMidiDeviceEnumerator::checkError(0, 10));
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_FALSE(CoreMidiDeviceEnumerator::checkError(-10830, 42));
    EXPECT_FALSE(CoreMidiDeviceEnumerator::checkError(0x1f, 7));
    EXPECT_EQ(log.messages(),
              (QStringList {"CoreMidi error occured: -2a4e on line: 42", "CoreMidi error occured: 1f on line: 7"}));
}

} // namespace CoreMidiEnumeratorTest_cpp
