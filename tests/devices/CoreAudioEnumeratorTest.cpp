// The audio enumerator over the fake hardware: which devices are published,
// as which faces and in which order, and the default devices.
#include "devices/coreaudio/CoreAudioDeviceBase.h"
#include "devices/coreaudio/CoreAudioEnumerator.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/FakeHalBackEnd.h"

#include <gtest/gtest.h>

#include <cstring>

namespace CoreAudioEnumeratorTest_cpp {

using namespace zem::coreaudio;

FakeDevice hardware(const std::string& name, UInt32 in, UInt32 out)
{
    FakeDevice s;
    s.name = name;
    s.inputChannels = in;
    s.outputChannels = out;
    return s;
}

// Packs object ids into the raw bytes of a property, in list order.
std::vector<char> ids(const std::vector<AudioObjectID>& list)
{
    std::vector<char> bytes(list.size() * sizeof(AudioObjectID));
    if (!bytes.empty())
        std::memcpy(bytes.data(), list.data(), bytes.size());
    return bytes;
}

// Every text gets a terminator, the last one too: "a" and "b" become the four bytes a, 0, b, 0.
std::vector<char> uids(const std::vector<std::string>& list)
{
    std::vector<char> bytes;
    for (const std::string& uid : list) {
        bytes.insert(bytes.end(), uid.begin(), uid.end());
        bytes.push_back('\0');
    }
    return bytes;
}

// Reduces each published face to its name and type number, so that a whole enumeration can be
// compared in order. In the expected list 0 is an input face and 1 an output face.
std::vector<std::pair<std::string, int>> published(CoreAudioEnumerator& e)
{
    std::vector<std::pair<std::string, int>> out;
    for (const zem::refptr<zemDevice>& d : e.devices())
        out.emplace_back(d->name(), int(d->deviceType()));
    return out;
}

TEST(CoreAudioEnumeratorTest, publishesFacesInHardwareOrderAndSkipsUnusableDevices)
{
    FakeHalBackEnd hal;
    ScopedBackEnd use(&hal);
    hal.addFakeDevice(hardware("Duplex", 2, 2));
    const AudioObjectID unnamed = hal.addFakeDevice(hardware("Unnamed", 2, 2));
    hal.setProperty(unnamed, kAudioObjectPropertyName, std::vector<char> {'\0'});
    hal.addFakeDevice(hardware("Silent", 0, 0));
    const AudioObjectID broken = hal.addFakeDevice(hardware("Broken Aggregate", 2, 2));
    // Two sub-devices are active but the full list names three, so this aggregate is left out. The
    // whole one below has two in both lists and is published.
    hal.setProperty(broken, kAudioAggregateDevicePropertyActiveSubDeviceList, ids({2, 3}));
    hal.setProperty(broken, kAudioAggregateDevicePropertyFullSubDeviceList, uids({"a", "b", "c"}));
    const AudioObjectID whole = hal.addFakeDevice(hardware("Whole Aggregate", 0, 2));
    hal.setProperty(whole, kAudioAggregateDevicePropertyActiveSubDeviceList, ids({2, 3}));
    hal.setProperty(whole, kAudioAggregateDevicePropertyFullSubDeviceList, uids({"a", "b"}));
    hal.addFakeDevice(hardware("Microphone", 6, 0));

    CoreAudioEnumerator enumerator;
    // A duplex device appears twice, input face first. Whole Aggregate and Microphone have
    // channels in one direction and appear once.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Duplex", 0}, {"Duplex", 1}, {"Whole Aggregate", 1}, {"Microphone", 0}};
    EXPECT_EQ(published(enumerator), expected);
    EXPECT_EQ(enumerator.enumeratorType(), 0);

    // This copy keeps the references, so the raw pointers taken from it below stay valid.
    const std::list<zem::refptr<zemDevice>> devices = enumerator.devices();
    // The order checked above makes the first two entries the faces of Duplex and the last one
    // Microphone.
    auto* in = dynamic_cast<CoreAudioDeviceBase*>(devices.front().get());
    auto* out = dynamic_cast<CoreAudioDeviceBase*>(std::next(devices.begin())->get());
    ASSERT_TRUE(in && out);
    EXPECT_EQ(in->device(), out->device()) << "both faces drive one device";
    EXPECT_EQ(dynamic_cast<zemAudioDevice*>(devices.back().get())->numberOfChannels(), 6);
}

TEST(CoreAudioEnumeratorTest, defaultDeviceIsTheFaceOfTheAskedDirection)
{
    FakeHalBackEnd hal;
    ScopedBackEnd use(&hal);
    const AudioObjectID speakers = hal.addFakeDevice(hardware("Speakers", 0, 2));
    const AudioObjectID duplex = hal.addFakeDevice(hardware("Duplex", 2, 2));
    // The first argument is the default input, and 0 means there is none.
    hal.setDefaultDevices(0, duplex);
    CoreAudioEnumerator enumerator;
    zemDevice* out = enumerator.getDefaultDevice(zemDevice::kAudioOut);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->name(), "Duplex");
    EXPECT_EQ(out->deviceType(), zemDevice::kAudioOut);
    EXPECT_EQ(enumerator.getDefaultDevice(zemDevice::kAudioIn), nullptr) << "no default input";
    // Changed after the enumerator was built, so the default must be looked up at each call.
    // Speakers has no inputs, so even as the default input it yields no device.
    hal.setDefaultDevices(speakers, speakers);
    EXPECT_EQ(enumerator.getDefaultDevice(zemDevice::kAudioIn), nullptr) << "speakers have no input face";
    EXPECT_EQ(enumerator.getDefaultDevice(zemDevice::kAudioOut)->name(), "Speakers");
}

// No fake back end is installed here, so the enumerator works on the system's own.
TEST(CoreAudioEnumeratorTest, systemBackEndAlwaysListsTheVirtualOutput)
{
    CoreAudioEnumerator enumerator;
    bool found = false;
    // Searches by name and type and does not compare the whole list, because the machine running
    // the test may have other devices.
    for (const zem::refptr<zemDevice>& d : enumerator.devices())
        found = found || (d->name() == "Virtual Output" && d->deviceType() == zemDevice::kAudioOut);
    EXPECT_TRUE(found);
    EXPECT_NE(enumerator.getDefaultDevice(zemDevice::kAudioOut), nullptr);
}

} // namespace CoreAudioEnumeratorTest_cpp
