// Identification against the known-device list: reading the list (ids, bus types,
// classes, properties, names), the warnings for a missing or broken list, naming
// audio devices by their driver patterns, grouping MIDI ports into units, merging
// a unit's MIDI and audio parts, the names shown mapped back, and the list the
// program ships, read through its "vfs:" name.
#include "devices/combined/zemCombinedDevice.h"
#include "devices/identification/zemDeviceIdentifier.h"
#include "devices/identification/zemDeviceIdentifierPrivate.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/model/zemMidiDevice.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/DeviceWorld.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DeviceIdentificationTest_cpp {

using devicetest::DeviceWorld;
using Description = zem::refptr<zemDeviceDescription>;

// Each test describes its devices in the world, writes its own list, and only then builds a
// manager and an identifier, because both work on what exists when they are created. The manager
// keeps a pointer to the world's timers. Managers are locals of a test body, so they are gone
// before the fixture's members are destroyed. A test that uses two lists at once has to pass
// different file names to writeList, or the second overwrites the first.
class DeviceIdentificationTest : public ::testing::Test
{
protected:
    /** Writes a known-device list and returns its path. */
    std::string writeList(const QByteArray& xml, const QString& name = "KnownDevices.xml")
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes reach the disk at the latest when the local QFile closes on return, so a
        // reader opened with the returned path sees the whole list.
        file.write(xml);
        return path.toStdString();
    }

    zem::refptr<zemDeviceManager> makeManager()
    {
        return zem::refptr<zemDeviceManager>(new zemDeviceManager(nullptr, &world.timers));
    }

    /** The descriptions read from xml. */
    std::vector<Description> read(const QByteArray& xml)
    {
        // The reader is a local, but the vector handed back holds counted references, so the
        // descriptions outlive it.
        zemDeviceIdentifierPrivate reader(nullptr, QString::fromStdString(writeList(xml)));
        return reader.descriptions;
    }

    // A plain-value copy of an identified device, so that a whole device list, order included, can
    // be compared in one expectation.
    struct Shown
    {
        std::string name;
        std::string internalName;
        std::vector<std::string> inPorts;
        std::vector<std::string> outPorts;
        bool audio;

        bool operator==(const Shown& o) const
        {
            return name == o.name && internalName == o.internalName && inPorts == o.inPorts && outPorts == o.outPorts
                && audio == o.audio;
        }
    };

    static std::vector<Shown> shown(const std::vector<zem::refptr<zemIdentifiedDevice>>& devices)
    {
        std::vector<Shown> out;
        for (const zem::refptr<zemIdentifiedDevice>& d : devices) {
            // Just the presence of an audio part is recorded; tests that care about its contents
            // look at the device itself.
            Shown s {d->name(), d->m_internalName, {}, {}, bool(d->audio)};
            for (const auto& p : d->midiInPorts)
                s.inPorts.push_back(p->name);
            for (const auto& p : d->midiOutPorts)
                s.outPorts.push_back(p->name);
            out.push_back(s);
        }
        return out;
    }

    // gtest builds a new fixture for each test, so the lists of one test cannot be seen by
    // another. The directory is deleted with the object.
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-identify-XXXXXX"};
    DeviceWorld world;
};

TEST_F(DeviceIdentificationTest, ReadsIdsBusTypesAndNames)
{
    // The root's name plays no part, and elements other than Device are skipped. Ids are
    // hexadecimal. For the USB entry the upper half of ffffffff00003c4d is dropped, leaving
    // 0x3c4d. For FireWire, 0000abcd00001234 splits into device 0xabcd and vendor 0x1234, and the
    // written vendorId 1111 is ignored. Bus types match after trimming and regardless of case.
    const std::vector<Description> list = read(R"(<?xml version="1.0"?>
<AnyRoot>
  <Device vendorId="1a2b" deviceId="ffffffff00003c4d" type="usb" realName="Plain" hasMidiKeyboard="true"/>
  <Device vendorId="1111" deviceId="0000abcd00001234" type="  FireWire " realName="Wired"/>
  <Device type="PCI" hasMidiKeyboard="True"/>
  <Device vendorId="zz" deviceId="-1" type="serial" realName=""/>
  <Other realName="ignored"/>
  <Device realName="Last"/>
</AnyRoot>)");
    struct Expected
    {
        unsigned vendor, device, bus;
        std::string name;
        bool keyboard;
    };
    const Expected expected[] = {
        {0x1a2b, 0x3c4d, 1, "Plain", true},
        {0x1234, 0xabcd, 2, "Wired", false}, // FireWire: both ids from the 64-bit device id
        {0, 0, 3, "Unknown", false},         // no realName: the translated "Unknown"; only "true" counts
        {0, 0, 0, "", false},                // unreadable numbers count 0; an empty realName stays empty
        {0, 0, 0, "Last", false},
    };
    // Fatal on purpose: the loop indexes expected by the list's length, so a longer list would
    // read past the array.
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->vendorId(), expected[i].vendor) << i;
        EXPECT_EQ(list[i]->deviceId(), expected[i].device) << i;
        EXPECT_EQ(list[i]->busType, expected[i].bus) << i;
        EXPECT_EQ(list[i]->knownName, expected[i].name) << i;
        EXPECT_EQ(list[i]->hasMidiKeyboard, expected[i].keyboard) << i;
    }
}

TEST_F(DeviceIdentificationTest, ReadsClassesAndProperties)
{
    // The first value wins throughout: "Second" is dropped after "First", and the second midi
    // class adds nothing, not even its new "extra" key. Properties with an empty name or value are
    // dropped too. The info blocks behave differently from repeated classes: they are merged, so
    // "year" from the second is kept while its "maker" loses to "Zem".
    const std::vector<Description> list = read(R"(<KnownDevices>
  <Device realName="Unit">
    <class name=" MIDI ">
      <property name="driverNamePattern" value="First"/>
      <property name="driverNamePattern" value="Second"/>
      <property name="" value="no name"/>
      <property name="empty" value=""/>
    </class>
    <class name="midi">
      <property name="driverNamePattern" value="Later class"/>
      <property name="extra" value="lost"/>
    </class>
    <class name="asio"/>
    <class name="video"><property name="kind" value="zero"/></class>
    <info><property name="maker" value="Zem"/></info>
    <info><property name="maker" value="Other"/><property name="year" value="2009"/></info>
  </Device>
  <Device realName="Audio only"><class name="Audio"/></Device>
</KnownDevices>)");
    ASSERT_EQ(list.size(), 2u);
    const zemDeviceDescription& unit = *list[0];
    // MIDI contributes 1 and ASIO 4, while the unknown class "video" sets no bit.
    EXPECT_EQ(unit.classMask, 1u | 4u);
    EXPECT_TRUE(unit.isMidi());
    // The key is the class's bit, so the unknown class lands under 0. The asio class has no
    // properties and therefore no entry here, although its bit is set in the mask.
    const zemDeviceDescription::ClassPropertyMap classes = {
        {0, {{"kind", "zero"}}},
        {1, {{"driverNamePattern", "First"}}},
    };
    EXPECT_EQ(unit.classProperties, classes);
    EXPECT_EQ(unit.info, (zemDeviceDescription::PropertyMap {{"maker", "Zem"}, {"year", "2009"}}));
    // A class without usable properties still sets its bit.
    EXPECT_EQ(list[1]->classMask, 2u);
    EXPECT_FALSE(list[1]->isMidi());
    EXPECT_TRUE(list[1]->classProperties.empty());
}

TEST_F(DeviceIdentificationTest, AMissingOrBrokenListIsReportedAndLeavesNoDescriptions)
{
    struct Case
    {
        const char* what;
        QString path;
        // Fragments that must occur somewhere in the log, matched literally with the numbers in
        // them, so rewording a message means changing this table.
        std::vector<const char*> logged;
    };
    const QString missing = folder.filePath("missing.xml");
    // The Device element is still open when the root's closing tag arrives, which makes the XML
    // malformed.
    const QString broken = QString::fromStdString(writeList("<KnownDevices><Device></KnownDevices>", "broken.xml"));
    const Case cases[] = {
        {"empty path", QString(), {"Device Identifier ( Line: 79 ): Can't find file: \"\""}},
        {"missing file",
         missing,
         {"Device Identifier ( Line: 89 ): Couldn't open",
          "Device Identifier ( Line: 90 ):", "Current wording dir:", "Device Identifier ( Line: 94 ): Failed to load"}},
        {"malformed file", broken, {"Device Identifier ( Line: 94 ): Failed to load", "error:", "at: 1"}},
    };
    for (const Case& c : cases) {
        // Created inside the loop and ahead of the reader, since the list is loaded in the
        // reader's constructor; each case thus sees its own messages and not those of the case
        // before.
        LogCapture log;
        zemDeviceIdentifierPrivate reader(nullptr, c.path);
        EXPECT_TRUE(reader.descriptions.empty()) << c.what;
        const QString all = log.messages().join("\n");
        for (const char* text : c.logged)
            EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << c.what << ": " << text << "\n" << all.toStdString();
        // An empty path must stop at the first warning, with no attempt to open or parse that
        // would log more.
        if (QString(c.what) == "empty path") {
            EXPECT_EQ(log.messages().size(), 1);
        }
    }
}

TEST_F(DeviceIdentificationTest, NamesAudioDevicesByTheFirstMatchingPattern)
{
    // Patterns are substrings tried in list order: "Box" is found in "Big Box 2" before the closer
    // "Big Box" gets a turn. Matching is case-sensitive, so "speakers" misses "Speakers", and a
    // pattern in the midi class does not count for an audio device, so "Speak" misses it as well.
    const std::string list = writeList(R"(<KnownDevices>
  <Device realName="Studio Box"><class name="audio"><property name="macOSXDriverNamePattern" value="Box"/></class>
    <info><property name="maker" value="Zem"/></info></Device>
  <Device realName="Big Box"><class name="audio"><property name="macOSXDriverNamePattern" value="Big Box"/></class></Device>
  <Device realName="Case test"><class name="audio"><property name="macOSXDriverNamePattern" value="speakers"/></class></Device>
  <Device realName="Pattern in MIDI class only"><class name="midi"><property name="macOSXDriverNamePattern" value="Speak"/></class></Device>
</KnownDevices>)");
    world.hal.setDefaultDevices(0, world.addAudio("Speakers", 2));
    world.addAudio("Big Box 2", 8);
    zem::refptr<zemDeviceManager> manager = makeManager();
    zemDeviceIdentifier identifier(manager.get(), list);

    const std::vector<zem::refptr<zemIdentifiedDevice>> devices = identifier.devices();
    EXPECT_EQ(shown(devices),
              (std::vector<Shown> {{"Speakers", "Speakers", {}, {}, true}, {"Studio Box", "Big Box 2", {}, {}, true}}));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1]->info, (zemDeviceDescription::PropertyMap {{"maker", "Zem"}}));
    EXPECT_TRUE(devices[0]->info.empty());
    // The way back from a shown name to the driver's name, asked after devices() has produced the
    // names. A name that was not shown comes back unchanged.
    EXPECT_EQ(identifier.originalName("Studio Box"), "Big Box 2");
    EXPECT_EQ(identifier.originalName("Speakers"), "Speakers");
    EXPECT_EQ(identifier.originalName("Never shown"), "Never shown");

    // The audio part views the running device: its first output is the default output.
    ASSERT_TRUE(devices[1]->audio);
    EXPECT_EQ(devices[1]->audio->combined.get(), manager->currentAudioDevice());
    EXPECT_EQ(devices[1]->audio->name(), "Speakers");
    EXPECT_EQ(devices[1]->audio->internalName(), "Big Box 2");
    // Two channels are those of the running "Speakers", not the eight of "Big Box 2"; just
    // internalName() refers to the unit itself.
    EXPECT_EQ(devices[1]->audio->numberOfOutputChannels(), 2);
    EXPECT_EQ(devices[1]->audio->numberOfInputChannels(), 0);
    EXPECT_TRUE(devices[1]->audio->inChannels().empty());
    EXPECT_FALSE(devices[1]->audio->start(nullptr));

    zemIdentifiedDevice* current = identifier.currentAudioDevice();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->name(), "Speakers");
    // Switching to a unit adds its own output to the running device.
    EXPECT_TRUE(identifier.changeAudioDevice(identifier.devices()[1].get()));
    EXPECT_EQ(manager->currentAudioDevice()->outputDevices().front()->name(), "Big Box 2");
    EXPECT_FALSE(identifier.changeAudioDevice(nullptr));
}

TEST_F(DeviceIdentificationTest, GroupsMidiPortsIntoUnitsAndMergesTheirAudioPart)
{
    // One entry carries both a MIDI and an audio pattern, which is what lets "MX1" and "MX1 Audio"
    // become one unit. "Pad" gives no pattern, so its realName serves as one and matches "Pad
    // Pro".
    const std::string list = writeList(R"(<KnownDevices>
  <Device realName="Mixer One"><class name="midi"><property name="driverNamePattern" value="MX1"/></class>
    <class name="audio"><property name="macOSXDriverNamePattern" value="MX1 Audio"/></class>
    <info><property name="maker" value="Zem"/></info></Device>
  <Device realName="Pad"><class name="midi"/></Device>
</KnownDevices>)");
    world.hal.setDefaultDevices(0, world.addAudio("Speakers", 2));
    world.addAudio("MX1 Audio", 4);
    const auto mixer = world.addMidiUnit("MX1");
    world.midi.addSource(mixer, "MX1 Control");
    world.midi.addDestination(mixer, "MX1 Lights");
    world.midi.addSource(world.addMidiUnit("Pad Pro"), "Pad Pro");
    world.midi.addSource(world.addMidiUnit("Keys"), "Keys");
    zem::refptr<zemDeviceManager> manager = makeManager();
    zemDeviceIdentifier identifier(manager.get(), list);

    const std::vector<zem::refptr<zemIdentifiedDevice>> devices = identifier.devices();
    // MIDI units come first, followed by audio devices that no unit has claimed, so "MX1 Audio"
    // has no row of its own. The unit's name is cut from the front of a port name, leaving "
    // Control" with its space, but a port named just like its unit keeps the full name.
    EXPECT_EQ(shown(devices),
              (std::vector<Shown> {
                  {"Mixer One", "MX1", {" Control"}, {" Lights"}, true},
                  {"Pad", "Pad Pro", {"Pad Pro"}, {}, false},
                  {"Keys", "Keys", {"Keys"}, {}, false},
                  {"Speakers", "Speakers", {}, {}, true},
              }));
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0]->info, (zemDeviceDescription::PropertyMap {{"maker", "Zem"}}));
    EXPECT_EQ(devices[0]->audio->internalName(), "MX1 Audio");
    // For a merged unit the name maps back to the audio driver, not to the MIDI name "MX1" held in
    // m_internalName.
    EXPECT_EQ(identifier.originalName("Mixer One"), "MX1 Audio");
    // Ports hold their devices weakly.
    ASSERT_EQ(devices[0]->midiInPorts.size(), 1u);
    // The two spaces are intended: one joins unit and port, the other is the leading space left in
    // " Control".
    EXPECT_EQ(devices[0]->midiInPorts[0]->device.get(), manager->midiInDevice("Midi::In::MX1  Control"));
    EXPECT_EQ(devices[0]->midiOutPorts[0]->device.get(), manager->midiOutDevice("Midi::Out::MX1  Lights"));

    // A port that goes leaves its identified port with an empty pointer.
    world.midi.remove(world.midi.source(2));
    world.rescanMidi();
    // The earlier vector still owns the identified device and its port, so both can be read after
    // the driver's port is gone; a fresh devices() call then drops from four units to three.
    EXPECT_EQ(devices[2]->midiInPorts[0]->device.get(), nullptr);
    EXPECT_EQ(shown(identifier.devices()).size(), 3u);
}

TEST_F(DeviceIdentificationTest, WithoutAListEveryDeviceKeepsItsOwnName)
{
    world.hal.setDefaultDevices(0, world.addAudio("Speakers", 2));
    const auto pads = world.addMidiUnit("Pads");
    world.midi.addSource(pads, "Pads In");
    world.midi.addDestination(pads, "Pads Out");
    zem::refptr<zemDeviceManager> manager = makeManager();
    // Three ways to end up without descriptions: no path, no file, and a file that does not parse.
    // The result must be the same for each.
    const std::string paths[] = {"", folder.filePath("missing.xml").toStdString(), writeList("<not xml", "bad.xml")};
    for (const std::string& path : paths) {
        LogCapture quiet;
        zemDeviceIdentifier identifier(manager.get(), path);
        EXPECT_EQ(
            shown(identifier.devices()),
            (std::vector<Shown> {{"Pads", "Pads", {" In"}, {" Out"}, false}, {"Speakers", "Speakers", {}, {}, true}}))
            << path;
    }
}

TEST_F(DeviceIdentificationTest, AnEmptyMidiPatternMatchesEveryPort)
{
    // With neither a pattern nor a realName, the pattern is the empty string, which is contained
    // in every name. Both units take the empty known name yet stay separate, told apart by
    // m_internalName.
    const std::string list =
        writeList(R"(<KnownDevices><Device realName=""><class name="midi"/></Device></KnownDevices>)");
    world.midi.addSource(world.addMidiUnit("Pads"), "Pads");
    world.midi.addSource(world.addMidiUnit("Keys"), "Keys");
    zem::refptr<zemDeviceManager> manager = makeManager();
    zemDeviceIdentifier identifier(manager.get(), list);
    EXPECT_EQ(shown(identifier.devices()),
              (std::vector<Shown> {{"", "Pads", {"Pads"}, {}, false}, {"", "Keys", {"Keys"}, {}, false}}));
}

TEST_F(DeviceIdentificationTest, KnownNamesOfDriverNames)
{
    const std::string list = writeList(R"(<KnownDevices>
  <Device vendorId="1a2b" deviceId="3c4d" realName="Known Unit"/>
  <Device vendorId="00ff" deviceId="0001" realName=""/>
</KnownDevices>)");
    zem::refptr<zemDeviceManager> manager = makeManager();
    zemDeviceIdentifier identifier(manager.get(), list);
    struct Case
    {
        std::string internal;
        std::string known;
    };
    // An id suffix has the form &VID&bus&vendor_device, with "_" or "-" between hex digits of
    // either case. A match replaces the text after "Audio::"; an unknown id just loses its suffix.
    // A bus other than USB here, or a wrong number of parts as in "Two&Parts", gives an empty
    // name. Names without "&" pass through, apart from the ASIO driver name that has its own
    // replacement.
    const Case cases[] = {
        {"Audio::Thing&VID&USB&1A2B_3C4D", "Audio::Known Unit"},
        {"Audio::Thing&VID&USB&1a2b-3c4d", "Audio::Known Unit"},
        {"Audio::Thing&VID&USB&00FF_0001", "Audio::Thing"}, // known, but with an empty name
        {"Thing&VID&USB&9999_9999", "Thing"},
        {"Audio::Thing&VID&PCI&1A2B_3C4D", ""},
        {"Audio::A::B", "Audio::A::B"},
        {"Audio::ASIO::Zem USB Audio ASIO Driver", "Audio::ASIO::Zem USB Audio Interface"},
        {"Audio::WASAPI::Speakers", "Audio::WASAPI::Speakers"},
        {"Two&Parts", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(identifier.realName(c.internal), c.known) << c.internal;
        // Must directly follow realName, which records the pair. Several cases share a known name,
        // such as "Audio::Known Unit" or the empty one, and the latest driver name replaces the
        // earlier, so checking after the loop would fail.
        EXPECT_EQ(identifier.originalName(c.known), c.internal) << c.internal;
    }
    EXPECT_EQ(identifier.realNameById(0x1a2b, 0x3c4d), "Known Unit");
    // Both ids have to match; the right vendor alone finds nothing.
    EXPECT_EQ(identifier.realNameById(0x1a2b, 0), "");
}

TEST_F(DeviceIdentificationTest, TheShippedListIsReadThroughItsVirtualName)
{
    // The device names are chosen to hit entries of the shipped list, so the results below depend
    // on that list's contents.
    world.hal.setDefaultDevices(0, world.addAudio("Virtual Output", 2));
    world.midi.addSource(world.addMidiUnit("Midi Through"), "Midi Through Port-0");
    zem::refptr<zemDeviceManager> manager = makeManager();

    // Has to exist before the identifier, which reads the list while being constructed.
    LogCapture log;
    zemDeviceIdentifier identifier(manager.get(), "vfs:/Devices/KnownDevices.xml");
    EXPECT_FALSE(log.messages().join("\n").contains("Device Identifier")) << log.messages().join("\n").toStdString();
    const std::vector<zem::refptr<zemIdentifiedDevice>> devices = identifier.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->name(), "MIDI Through");
    EXPECT_EQ(devices[0]->m_internalName, "Midi Through");
    EXPECT_EQ(devices[1]->name(), "Virtual Output");
    // The shown name equals the driver's name, so it cannot prove a match. The "description"
    // property can, because a device without an entry has empty info.
    EXPECT_EQ(devices[1]->info.count("description"), 1u);
    EXPECT_EQ(identifier.originalName("Virtual Output"), "Virtual Output");
}

} // namespace DeviceIdentificationTest_cpp
