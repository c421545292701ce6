// The device model: fixed kinds, the information map, the observer lists.
#include "devices/model/zemAudioDevice.h"
#include "devices/model/zemDeviceInfo.h"
#include "devices/model/zemMidiDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DeviceModelTest_cpp {

// Supplies the two names for whichever interface is given as Base, leaving deviceType() to that
// interface, since the kind is what the tests examine.
template <typename Base>
class Named : public Base
{
public:
    std::string name() override { return "n"; }
    std::string internalName() override { return "i"; }
    // The this-> is required: Base is a template parameter, so the compiler would not look for
    // setDeviceInfo in it otherwise.
    void store(const std::string& key, const std::string& value) { this->setDeviceInfo(key, value); }
};

// Shared by both faces through the virtual base, as a back end's implementation is.
class AudioFace : public virtual zemAudioDevice
{
public:
    std::string name() override { return "n"; }
    std::string internalName() override { return "i"; }
    int numberOfChannels() override { return 2; }
    unsigned int sampleRate() override { return 44100; }
    unsigned int bufferSize() override { return 512; }
    std::list<unsigned int> supportedSampleRates() override { return {}; }
    std::list<unsigned int> supportedBufferSizes() override { return {}; }
    bool setSampleRate(unsigned int) override { return false; }
    bool setBufferSize(unsigned int) override { return false; }
    bool start() override { return false; }
    void stop() override {}
    bool isDefaultDevice() override { return false; }
    void setIsDefaultDevice(bool) override {}
};

// AudioFace implements everything except deviceType(), which comes from the interface beside it.
// With one shared zemAudioDevice, its overrides also serve that interface.
class AudioIn : public AudioFace, public zemAudioInDevice
{};
class AudioOut : public AudioFace, public zemAudioOutDevice
{};
class MidiIn : public Named<zemMidiInDevice>
{
public:
    bool stop() override { return true; }
    bool start(zemDeviceCallback*) override { return false; }
    bool transformMessages() override { return true; }
};
class MidiOut : public Named<zemMidiOutDevice>
{
public:
    bool stop() override { return true; }
    void sendMessage(const zemMidiMessage&) override {}
};

TEST(DeviceModel, LeafInterfacesFixTheKind)
{
    // The order is the expected result, since the index is compared with the kind: audio in 0,
    // audio out 1, MIDI in 2, MIDI out 3. Renumbering the enumeration breaks this test.
    zem::refptr<zemDevice> devices[] = {new AudioIn, new AudioOut, new MidiIn, new MidiOut};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int(devices[i]->deviceType()), i);
}

TEST(DeviceModel, InformationMapGivesCopiesAndEmptyForUnknownKeys)
{
    zem::refptr<MidiIn> device(new MidiIn);
    EXPECT_TRUE(device->deviceInfo("SUBSYSTEM").empty());
    device->store("SUBSYSTEM", "CoreAudio");
    const boost::any value = device->deviceInfo("SUBSYSTEM");
    ASSERT_FALSE(value.empty());
    // The cast must name the exact stored type; boost::any_cast throws for any other, even one
    // that converts to a string.
    EXPECT_EQ(boost::any_cast<std::string>(value), "CoreAudio");
    EXPECT_TRUE(device->deviceInfo("Other").empty());
    // Asked again because the first question must not change the answer to the second.
    EXPECT_TRUE(device->deviceInfo("Other").empty());
}

TEST(DeviceModel, DefaultDeviceInfoIsEmpty)
{
    // Three empty strings are also what the manager returns for a name it does not know.
    const zemDeviceInfo info;
    EXPECT_EQ(info.deviceName, "");
    EXPECT_EQ(info.uniqueDeviceName, "");
    EXPECT_EQ(info.portName, "");
}

class Recorder : public zemDeviceListObserver
{
public:
    // The log is held by reference and shared between recorders, which makes the order across
    // observers visible. It must outlive them.
    Recorder(std::vector<std::string>& log, std::string tag)
        : log(log)
        , tag(std::move(tag))
    {
    }
    void notifyObserver(zemDeviceListObserverEventType event,
                        zemObservable<zemDeviceListObserverEventType>* source) override
    {
        // Tag and event number in one string: recorder "a" told of event 6 writes "a6".
        log.push_back(tag + std::to_string(int(event)));
        sources.push_back(source);
    }
    std::vector<std::string>& log;
    std::string tag;
    std::vector<zemObservable<zemDeviceListObserverEventType>*> sources;
};

TEST(DeviceModel, ObservablesTellEveryRegistrationInOrder)
{
    zemDeviceListObservable observable;
    observable.notifyObservers(kMidiDeviceListChanged); // nobody to tell

    std::vector<std::string> log;
    Recorder a(log, "a");
    Recorder b(log, "b");
    observable.addObserver(&a);
    observable.addObserver(&b);
    // Registered a second time on purpose: registrations are not merged, so this observer is told
    // twice, in its first and its third place.
    observable.addObserver(&a);
    observable.notifyObservers(kMidiDeviceListChanged);
    EXPECT_EQ(log, (std::vector<std::string> {"a6", "b6", "a6"}));
    EXPECT_EQ(b.sources.front(), &observable);
}

} // namespace DeviceModelTest_cpp
