// The device host over fake audio hardware and a fake MIDI world: the "/Host"
// lists on a first run, choosing a unit, the choice and its rate and buffer size
// kept across a restart in the configuration file, the lists that start afresh,
// MIDI inputs across rescans, default-device events, calls before init(), and
// the real-time path: slicing, zeroed outputs and MIDI passed on.
#include "devices/combined/zemCombinedDevice.h"
#include "devices/host/zemHost.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/midi/zemMidiMessage.h"
#include "devices/model/zemDeviceEnumerator.h"
#include "foundation/state/IdleStateMap.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/devices/support/DeviceWorld.h"
#include "tests/devices/support/HostTestClient.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DeviceHostTest_cpp {

using devicetest::DeviceWorld;
using devicetest::HostTestClient;
using zem::coreaudio::AudioObjectID;

/** A back end that raises the audio events the real ones never raise. */
class ScriptedEnumerator : public zemDeviceEnumerator
{
public:
    // Lists nothing, so adding this enumerator leaves the host's set of units as it was.
    std::list<zem::refptr<zemDevice>> devices() override { return {}; }
    int enumeratorType() override { return 7; }
    // Answers for audio outputs alone; other types get null.
    zemDevice* getDefaultDevice(zemDevice::Type type) override { return type == zemDevice::kAudioOut ? out : nullptr; }
    void raise(zemDeviceListObserverEventType event) { notifyObservers(event); }
    // Borrowed: the test points it at a device that belongs to another enumerator.
    zemDevice* out = nullptr;
};

// Every host started by one test shares the same temporary folder, so stop() followed by start()
// acts as a restart of the program with its saved configuration.
class DeviceHostTest : public ::testing::Test
{
protected:
    // Two stereo outputs with Speakers as the default, no default input (0), and one MIDI source.
    // A test that needs more units adds them before start(), so that the first listing has them.
    DeviceHostTest()
    {
        speakers = world.addAudio("Speakers", 2);
        studio = world.addAudio("Studio", 2);
        world.hal.setDefaultDevices(0, speakers);
        world.midi.addSource(world.addMidiUnit("Keys"), "Keys");
    }

    ~DeviceHostTest() override
    {
        // The host goes before its client.
        host.reset();
        // Reset here explicitly because member order alone would destroy client first, as it is
        // declared last.
        client.reset();
    }

    // Built anew on each call from the same folder, which is how a second host finds the file the
    // first one wrote.
    std::map<std::string, std::string> settings() const { return devicetest::hostSettings(folder.path()); }

    /** A host with its client; init() when asked. */
    void start(bool init = true, DeviceWorld* in = nullptr)
    {
        // Drops the log of starting up, which the tests don't look at.
        LogCapture quiet;
        // The timer source must come from the world the host is to live in, because that world's
        // rescans advance it.
        host = std::make_unique<zemHost>(settings(), nullptr, &(in ? in : &world)->timers);
        // Attached before init(), so the client also receives the first device list and the first
        // audio calls.
        client = std::make_unique<HostTestClient>(host.get());
        if (init)
            host->init();
    }

    // Destroying the host is what writes the configuration file, so a test has to call this before
    // it reads the file or starts again.
    void stop()
    {
        LogCapture quiet;
        host.reset();
        client.reset();
    }

    Property* property(const char* name) const
    {
        return host->stateMap()->getProperty((std::string("/Host/") + name).c_str());
    }

    // The cast gives null if the property holds another kind of translator. The callers use the
    // result unchecked, so name must be one of the list properties.
    StringListTranslator* list(const char* name) const
    {
        return dynamic_cast<StringListTranslator*>(property(name)->translator());
    }

    QStringList entries(const char* name) const { return list(name)->getQStringList(); }
    QString current(const char* name) const { return list(name)->string(); }

    // Picks by text, since an entry's position depends on the sorting and on the units present. An
    // unknown entry has index -1 and fails the assertion; that ends this helper only, and the
    // calling test goes on.
    void select(const char* name, const QString& entry)
    {
        const int index = entries(name).indexOf(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        // Setting the index is what makes the host act, just as a choice in the user interface
        // would.
        list(name)->setCurrentIdx(index);
    }

    // Declared first and so removed last, after the host has saved into it.
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-host-XXXXXX"};
    DeviceWorld world;
    AudioObjectID speakers = 0;
    AudioObjectID studio = 0;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<HostTestClient> client;
};

// The third output is added before start() so that the first listing includes it. Nothing is saved
// yet, which makes the host fall back to the default output.
TEST_F(DeviceHostTest, FirstRunListsTheUnitsAndOpensTheDefaultOutput)
{
    world.addAudio("Alpha Out", 2);
    start();

    // "Default Device" takes its place in text order.
    EXPECT_EQ(entries("AudioDevices"), (QStringList {"Alpha Out", "Default Device", "Speakers", "Studio"}));
    EXPECT_EQ(current("AudioDevices"), "Default Device");
    EXPECT_TRUE(world.hal.isRunning(speakers));
    EXPECT_FALSE(world.hal.isRunning(studio));
    EXPECT_EQ(entries("MidiInDevices"), QStringList {"Midi::In::Keys"});
    EXPECT_EQ(entries("AudioDeviceSampleRates"), (QStringList {"44100", "48000"}));
    EXPECT_EQ(entries("AudioDeviceBufferSizes"),
              (QStringList {"32", "64", "128", "256", "512", "1024", "2048", "4096"}));
    // Compared with the open device instead of fixed numbers: the lists must show what the device
    // really runs at.
    EXPECT_EQ(current("AudioDeviceSampleRates"), QString::number(host->currentAudioDevice()->sampleRate()));
    EXPECT_EQ(current("AudioDeviceBufferSizes"), QString::number(host->currentAudioDevice()->bufferSize()));
    // init() hands the client one list, not one per enumerator. It holds real devices only:
    // "Default Device" is an entry of the choice list and isn't counted.
    ASSERT_EQ(client->lists.size(), 1u);
    EXPECT_EQ(client->lists[0].size(), 4u) << "the MIDI unit and the three outputs";
}

TEST_F(DeviceHostTest, SelectingAUnitOpensIt)
{
    start();
    // Opening a unit closes the one before it, so the two running flags change places.
    select("AudioDevices", "Studio");
    EXPECT_TRUE(world.hal.isRunning(studio));
    EXPECT_FALSE(world.hal.isRunning(speakers));

    // Moves the unit off the values it opened with. If choosing Studio again reopened it, these
    // settings would be at risk, and the checks after the second select() look for that.
    select("AudioDeviceSampleRates", "48000");
    select("AudioDeviceBufferSizes", "256");
    EXPECT_EQ(host->currentAudioDevice()->sampleRate(), 48000u);
    EXPECT_EQ(host->currentAudioDevice()->bufferSize(), 256u);
    EXPECT_TRUE(world.hal.isRunning(studio));

    // Re-selecting the running unit leaves it running untouched.
    select("AudioDevices", "Studio");
    EXPECT_EQ(host->currentAudioDevice()->sampleRate(), 48000u);
    EXPECT_TRUE(world.hal.isRunning(studio));
}

TEST_F(DeviceHostTest, TheChoiceSurvivesARestart)
{
    start();
    select("AudioDevices", "Studio");
    select("AudioDeviceSampleRates", "48000");
    select("AudioDeviceBufferSizes", "256");
    // Gives the warning a text before saving, so that its being empty after the restart proves a
    // reset and not just an unset value.
    dynamic_cast<StringTranslator*>(property("AudioInputWarning")->translator())->setString("Check the input");
    // The file is read next, and it is complete only once the host is gone.
    stop();

    // The file holds the "/Host/" subset alone, with its version.
    QFile file(folder.filePath("DeviceConfiguration.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file));
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), "StateXML");
    EXPECT_EQ(root.attribute("rev"), "1.0.0.0ca6d5c");
    // Exactly one subset, and it is the root's only child: nothing from outside the host's own
    // properties gets into the file.
    EXPECT_EQ(root.elementsByTagName("subset").size(), 1);
    EXPECT_EQ(root.childNodes().size(), 1);
    const QString text = document.toString();
    for (const char* name : {"AudioDevices", "AudioInputChannel", "MidiInDevices", "AudioDeviceBufferSizes",
                             "AudioDeviceSampleRates", "AudioInputWarning"})
        EXPECT_TRUE(text.contains(name)) << name;
    // Written whole and renamed into place: nothing else is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"DeviceConfiguration.xml"});

    // Without init() the properties can be seen as loaded from the file, before any scan fills the
    // lists.
    start(false);
    // Forced: the MIDI list and the warning start empty whatever was saved.
    EXPECT_TRUE(entries("MidiInDevices").isEmpty());
    EXPECT_EQ(dynamic_cast<StringTranslator*>(property("AudioInputWarning")->translator())->string(), "");
    // The saved name is already the current entry, although no device has been looked for yet.
    EXPECT_EQ(current("AudioDevices"), "Studio");
    // Opens the saved unit although Speakers is still the hardware's default, and applies the
    // saved rate and buffer size to it. Both the lists and the device are checked, as either could
    // be right alone.
    host->init();
    EXPECT_EQ(current("AudioDevices"), "Studio");
    EXPECT_TRUE(world.hal.isRunning(studio));
    EXPECT_FALSE(world.hal.isRunning(speakers));
    EXPECT_EQ(current("AudioDeviceSampleRates"), "48000");
    EXPECT_EQ(current("AudioDeviceBufferSizes"), "256");
    EXPECT_EQ(host->currentAudioDevice()->sampleRate(), 48000u);
    EXPECT_EQ(host->currentAudioDevice()->bufferSize(), 256u);
    EXPECT_EQ(entries("MidiInDevices"), QStringList {"Midi::In::Keys"});
}

TEST_F(DeviceHostTest, AMissingSavedChoiceFallsBackToTheDefault)
{
    start();
    select("AudioDevices", "Studio");
    // Writes "Studio" into the file that the next host reads.
    stop();
    {
        // Lives in this inner block, so the host started on it has to be stopped before the block
        // ends.
        DeviceWorld other; // the studio unit is gone
        const AudioObjectID out = other.addAudio("Speakers", 2);
        other.hal.setDefaultDevices(0, out);
        // Same folder, other hardware: the saved name no longer matches an entry, and the host
        // takes the default output instead of staying silent.
        start(true, &other);
        EXPECT_EQ(entries("AudioDevices"), (QStringList {"Default Device", "Speakers"}));
        EXPECT_EQ(current("AudioDevices"), "Default Device");
        EXPECT_TRUE(other.hal.isRunning(out));
        // Ends the host while its hardware and timers still exist; the fixture's destructor would
        // come too late.
        stop();
    }
}

TEST_F(DeviceHostTest, WithoutAnyUnitTheListIsEmptyAndNothingRuns)
{
    DeviceWorld empty;
    start(true, &empty);
    // "Default Device" is missing as well: the entry appears only when there is an output it could
    // stand for.
    EXPECT_TRUE(entries("AudioDevices").isEmpty());
    EXPECT_TRUE(entries("MidiInDevices").isEmpty());
    // The client still gets its one list, an empty one, and so learns that the scan is done.
    ASSERT_EQ(client->lists.size(), 1u);
    EXPECT_TRUE(client->lists[0].empty());
    // The host uses the timers of empty, which is destroyed before the fixture's members.
    stop();
}

// The rescan alone updates the list, with no idle() in between, unlike the audio events below.
TEST_F(DeviceHostTest, MidiRescansListEveryOpenInput)
{
    start();
    ASSERT_EQ(entries("MidiInDevices"), QStringList {"Midi::In::Keys"});

    world.midi.addSource(world.addMidiUnit("Pads"), "Pads");
    world.rescanMidi();
    EXPECT_EQ(entries("MidiInDevices"), (QStringList {"Midi::In::Keys", "Midi::In::Pads"}));

    // Source 0 is "Keys", added by the fixture's constructor before any other.
    world.midi.remove(world.midi.source(0));
    world.rescanMidi();
    EXPECT_EQ(entries("MidiInDevices"), QStringList {"Midi::In::Pads"});
}

// Audio events are only noted when they arrive; the work waits for idle(). The scripted enumerator
// names Studio as default while the fake hardware keeps Speakers, so a switch to Studio can only
// come from the raised event.
TEST_F(DeviceHostTest, ADefaultOutputChangeReopensOnlyWhileTheDefaultIsChosen)
{
    start();
    zem::refptr<ScriptedEnumerator> scripted(new ScriptedEnumerator);
    host->deviceManager()->addEnumerator(scripted.get());
    // Takes the Studio object out of the manager's own list, so the default is a device the host
    // already knows.
    for (const zem::refptr<zemDevice>& device : host->deviceManager()->devices(zemDevice::kAudioOut)) {
        if (device->name() == "Studio")
            scripted->out = device.get();
    }
    ASSERT_NE(scripted->out, nullptr);

    // "Default Device" is chosen: the next idle() opens the new default.
    ASSERT_EQ(current("AudioDevices"), "Default Device");
    scripted->raise(kDefaultAudioOutputChanged);
    EXPECT_TRUE(world.hal.isRunning(speakers)) << "nothing happens before idle()";
    host->idle();
    EXPECT_TRUE(world.hal.isRunning(studio));
    EXPECT_FALSE(world.hal.isRunning(speakers));

    // A named unit is chosen: the event changes nothing.
    select("AudioDevices", "Speakers");
    ASSERT_TRUE(world.hal.isRunning(speakers));
    // Studio is still the scripted default, so a host that ignored the named choice would switch
    // over here.
    scripted->raise(kDefaultAudioOutputChanged);
    host->idle();
    EXPECT_TRUE(world.hal.isRunning(speakers));
    EXPECT_FALSE(world.hal.isRunning(studio));

    // An audio list event rebuilds the list at the next idle().
    const int listsBefore = int(client->lists.size());
    scripted->raise(kAudioDeviceListChanged);
    host->idle();
    EXPECT_EQ(int(client->lists.size()), listsBefore + 1);
    // A second idle() finds nothing noted any more, so one event leads to one rebuild.
    host->idle();
    EXPECT_EQ(int(client->lists.size()), listsBefore + 1);
}

// Each of these calls can come in from outside before the host is ready. They must neither open a
// device nor fill a list nor reach the client.
TEST_F(DeviceHostTest, CallsBeforeInitAreSkipped)
{
    start(false);
    host->deviceListChanged();
    host->updateAudioDeviceChanged(true);
    host->notifyObserver(kMidiDeviceListChanged, nullptr);
    // A change during this time isn't lost: init() scans for itself and finds Pads next to Keys.
    world.midi.addSource(world.addMidiUnit("Pads"), "Pads");
    world.rescanMidi();
    host->idle();
    EXPECT_TRUE(entries("AudioDevices").isEmpty());
    EXPECT_TRUE(client->lists.empty());
    EXPECT_FALSE(world.hal.isRunning(speakers));

    host->init();
    EXPECT_EQ(current("AudioDevices"), "Default Device");
    EXPECT_EQ(entries("MidiInDevices"), (QStringList {"Midi::In::Keys", "Midi::In::Pads"}));
}

// With a map passed in, the host creates its properties there instead of in a map of its own. The
// test keeps a reference, so the map outlives the host.
TEST_F(DeviceHostTest, LivesInTheMapItIsGiven)
{
    zem::refptr<TranslatorFactory> factory(new TranslatorFactory);
    zem::refptr<IdleStateMap> map(new IdleStateMap(factory.get(), nullptr));
    {
        LogCapture quiet;
        zemHost given(settings(), map.get(), &world.timers);
        EXPECT_EQ(given.stateMap().get(), map.get());
        EXPECT_EQ(given.path("UserDataDir"), folder.path().toStdString());
        // A path that was not among the settings gives an empty string and no error.
        EXPECT_EQ(given.path("Unset"), "");
        EXPECT_NE(map->getProperty("/Host/AudioDevices")->translator(), nullptr);
        EXPECT_NE(map->getProperty("/Host/children")->translator(), nullptr);
    }
    // Checked after the block, as the file is written by the destructor. It is written even though
    // init() was never called.
    EXPECT_TRUE(QFile::exists(folder.filePath("DeviceConfiguration.xml")));
}

TEST_F(DeviceHostTest, AMissingFolderAtExitIsReportedAndNothingIsSaved)
{
    // A name inside the temporary folder that nobody creates, so it is sure to be missing.
    const QString gone = folder.filePath("gone");
    auto settingsGone = settings();
    settingsGone["UserDataDir"] = gone.toStdString();
    // Opened outside the block, since the message comes from the host's destructor.
    LogCapture log;
    {
        zemHost lonely(settingsGone, nullptr, &world.timers);
    }
    EXPECT_TRUE(log.messages().contains(
        QString("zemHost ( Line: 112 ): Couldn't save configuration, folder \"%1\" does not exist!").arg(gone)))
        << log.messages().join("\n").toStdString();
    // The host reports the missing folder and does not create it.
    EXPECT_FALSE(QFile::exists(gone));
}

// "Default" and "Audio::Default" sort ahead of everything else and count as equal to each other.
// "Default Device" is not one of them and sorts as plain text. Equal names give false both ways,
// which std::sort and list::sort require of a comparison.
TEST_F(DeviceHostTest, SortsTheDefaultNamesFirstThenByText)
{
    struct Case
    {
        const char* a;
        const char* b;
        // Whether a must come before b; false covers both the reverse order and equal rank.
        bool before;
    };
    // Text is compared by character code, so "alpha" comes after "Beta": 'a' is 97 and 'B' is 66.
    const Case cases[] = {
        {"Default", "Alpha", true},           {"Alpha", "Default", false},       {"Audio::Default", "A", true},
        {"Zulu", "Audio::Default", false},    {"Default", "Default", false},     {"Default", "Audio::Default", false},
        {"Default Device", "Speakers", true}, {"Alpha", "Default Device", true}, {"alpha", "Beta", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortAudioDeviceList(c.a, c.b), c.before) << c.a << " / " << c.b;
}

// ---------------------------------------------------------------------------------------------
// The real-time path, called directly.

struct Buffers
{
    // Every sample starts at 7.0, a value that shows up if an output is neither zeroed nor
    // written.
    Buffers(int channels, int frames)
        : data(std::size_t(channels), std::vector<float>(std::size_t(frames), 7.0f))
    {
        // Runs after data has its final size. The pointers lead into those vectors, so data must
        // not be resized later, and a copied Buffers would still point at the original's samples.
        for (std::vector<float>& channel : data)
            pointers.push_back(channel.data());
    }
    // No channels gives null, the way the other tests call the host without inputs.
    float** get() { return pointers.empty() ? nullptr : pointers.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Calls audio() directly with blocks of given lengths and compares what the client saw. A slice
// holds at most 1024 frames and the last one takes the rest: 2500 becomes 1024, 1024 and 452.
TEST_F(DeviceHostTest, LongBlocksReachTheClientInSlicesOfAtMost1024Frames)
{
    // The host sizes its slice arrays for the device it starts: the widest case's.
    world.hal.setDefaultDevices(0, world.addAudio("Wide", 10, 8));
    start();
    struct Case
    {
        int frames;
        int inputs;
        int outputs;
        std::vector<int> slices;
    };
    // The rows cover a block that fits, exact multiples, a rest of a single frame, no inputs at
    // all, and the full 8 inputs and 10 outputs the arrays were sized for.
    const Case cases[] = {
        {2500, 2, 2, {1024, 1024, 452}}, {2048, 2, 2, {1024, 1024}},      {1024, 2, 2, {1024}},       {1, 1, 1, {1}},
        {2049, 0, 2, {1024, 1024, 1}},   {3000, 8, 2, {1024, 1024, 952}}, {1500, 2, 10, {1024, 476}},
    };
    for (const Case& c : cases) {
        Buffers in(c.inputs, c.frames);
        Buffers out(c.outputs, c.frames);
        client->clearSlices();
        host->audio(nullptr, c.inputs, in.get(), c.outputs, out.get(), c.frames);
        ASSERT_EQ(client->sliceCount, int(c.slices.size())) << c.frames;
        // Frames already passed on in this block. Each slice's channel pointers must lie this far
        // into the device's buffers, for instance 2048 for the third slice of 2500, which shows
        // that nothing is copied.
        int offset = 0;
        for (int s = 0; s < client->sliceCount; ++s) {
            const HostTestClient::Slice& slice = client->slices[std::size_t(s)];
            EXPECT_EQ(slice.frames, c.slices[std::size_t(s)]) << c.frames << " slice " << s;
            EXPECT_EQ(slice.inputs, c.inputs);
            EXPECT_EQ(slice.outputs, c.outputs);
            EXPECT_TRUE(slice.outputsZeroed) << c.frames << " slice " << s;
            for (int ch = 0; ch < c.inputs; ++ch)
                EXPECT_EQ(slice.in[std::size_t(ch)], in.pointers[std::size_t(ch)] + offset) << c.frames << " in " << ch;
            for (int ch = 0; ch < c.outputs; ++ch)
                EXPECT_EQ(slice.out[std::size_t(ch)], out.pointers[std::size_t(ch)] + offset)
                    << c.frames << " out " << ch;
            if (c.slices.size() == 1) {
                // A block that fits goes through with the device's own arrays.
                EXPECT_EQ(slice.inputArray, in.get());
                EXPECT_EQ(slice.outputArray, out.get());
            }
            offset += slice.frames;
        }
        // A zeroed frame that the client handled once holds 1.0. One that was skipped would keep
        // 7.0 or 0.0, so this covers the borders between slices too.
        for (const std::vector<float>& channel : out.data)
            for (float v : channel)
                ASSERT_EQ(v, 1.0f) << c.frames << ": every frame reached the client once";
    }
}

TEST_F(DeviceHostTest, SlicingAllocatesNothingFromTheFirstBlock)
{
    // Sized when the device with 8 inputs started; a later, narrower device keeps them.
    world.hal.setDefaultDevices(0, world.addAudio("Wide", 2, 8));
    start();
    // Twelve channels, four more than the device has, for the last call of the test.
    Buffers in(12, 2500);
    Buffers out(2, 2500);
    client->clearSlices();
    EXPECT_NO_ALLOCATION(host->audio(nullptr, 8, in.get(), 2, out.get(), 2500));
    // Starts a device with fewer channels. The arrays must not shrink, or the following call with
    // 8 inputs would have to allocate or lose channels.
    select("AudioDevices", "Speakers");
    EXPECT_NO_ALLOCATION(host->audio(nullptr, 2, in.get(), 2, out.get(), 2500));
    EXPECT_NO_ALLOCATION(host->audio(nullptr, 8, in.get(), 2, out.get(), 2500));
    EXPECT_NO_ALLOCATION(host->audio(nullptr, 2, in.get(), 2, out.get(), 512));
    // Three slices for each of the three long blocks and one for the block of 512. Index 6 is
    // therefore the first slice of the third call.
    ASSERT_EQ(client->sliceCount, 10);
    EXPECT_EQ(client->slices[0].inputs, 8);
    EXPECT_EQ(client->slices[6].inputs, 8);

    // More channels than any started device had: the client gets those that fit, and
    // nothing is allocated on the way.
    client->clearSlices();
    EXPECT_NO_ALLOCATION(host->audio(nullptr, 12, in.get(), 2, out.get(), 2500));
    ASSERT_EQ(client->sliceCount, 3);
    EXPECT_EQ(client->slices[0].inputs, 8);
    // The last channel that fits still points to the right place: the third slice starts at frame
    // 2048.
    EXPECT_EQ(client->slices[2].in[7], in.pointers[7] + 2048);
    EXPECT_EQ(client->slices[2].outputs, 2);
}

// Runs the whole way from the fake hardware's cycle to the client, not just audio(). It checks two
// things: the first sliced cycle of a wide device needs no memory, and the thread carries the
// real-time mark exactly while the cycle runs.
TEST_F(DeviceHostTest, AWideDevicesFirstSlicedCycleAllocatesNothingOnTheMarkedAudioThread)
{
    // Four deck outputs, master and cue: more channels than the arrays hold at first.
    const AudioObjectID wide = world.addAudio("Wide", 12, 8);
    world.hal.setDefaultDevices(0, wide);
    start();
    // Twice the slice limit, so that the measured cycle takes the slicing path.
    select("AudioDeviceBufferSizes", "2048");
    // Its input chosen too: an output alone is played without it.
    zemDevice* inputFace = nullptr;
    // The unit appears as separate input and output devices of one name; this looks up the input
    // one.
    for (const zem::refptr<zemDevice>& device : host->deviceManager()->devices(zemDevice::kAudioIn))
        inputFace = device->name() == "Wide" ? device.get() : inputFace;
    ASSERT_NE(inputFace, nullptr);
    // The input is added while nothing runs, and start() then opens both directions together.
    host->stopCurrentAudioDevice();
    ASSERT_TRUE(host->deviceManager()->addDevice(inputFace, false));
    ASSERT_TRUE(host->currentAudioDevice()->start());
    ASSERT_TRUE(world.hal.isRunning(wide));
    bool marked = true;
    // Gathers the mark over all client calls: a single call on an unmarked thread turns it false
    // for good.
    client->onAudio = [&](int, zemAudioDevice*, int) { marked = marked && zem::thread::RealTimeThread::isCurrent(); };
    // Room for 2048 frames of 8 input channels; the output below holds 12.
    std::vector<float> input(2048 * 8, 0.25f);
    std::vector<float> output(2048 * 12);
    // The procedure sets its own buffers up in its first cycle; the host only passes that one on.
    ASSERT_TRUE(world.hal.runCycleInto(wide, 512, input.data(), output.data()));
    // Forgets the slice of the 512-frame cycle, so the count below belongs to the measured one.
    client->clearSlices();
    // Declared outside because the measured expression assigns it; a cycle that didn't run would
    // otherwise pass as free of allocations.
    bool ran = false;
    EXPECT_NO_ALLOCATION(ran = world.hal.runCycleInto(wide, 2048, input.data(), output.data()));
    ASSERT_TRUE(ran);
    ASSERT_EQ(client->sliceCount, 2);
    for (int s = 0; s < 2; ++s) {
        const HostTestClient::Slice& slice = client->slices[std::size_t(s)];
        EXPECT_EQ(slice.frames, 1024);
        EXPECT_EQ(slice.inputs, 8);
        EXPECT_EQ(slice.outputs, 12);
        // The second slice must start 1024 frames after the first in the same channel buffer. The
        // highest channel is checked, as it is the first to suffer if the arrays are too small.
        EXPECT_EQ(slice.out[11], client->slices[0].out[11] + 1024 * s);
        EXPECT_EQ(slice.in[7], client->slices[0].in[7] + 1024 * s);
    }
    EXPECT_TRUE(marked) << "the I/O cycle marks its thread before it reaches the host";
    EXPECT_FALSE(zem::thread::RealTimeThread::isCurrent()) << "and clears the mark when it returns";
}

// Without a client nobody fills the outputs, so the host has to silence them itself, or the device
// would play whatever the buffers held before.
TEST_F(DeviceHostTest, WithoutAClientOutputsAreZeroedAndMidiDropped)
{
    LogCapture quiet;
    zemHost lonely(settings(), nullptr, &world.timers);
    // Longer than two slices, so the zeroing must cover the block beyond frame 1024.
    Buffers out(2, 2500);
    EXPECT_NO_ALLOCATION(lonely.audio(nullptr, 0, nullptr, 2, out.get(), 2500));
    for (const std::vector<float>& channel : out.data)
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
    zemMidiMessage message = zemMidiMessage::createNoteOn(1, 60, 100);
    // Nothing to check but that the call returns and allocates nothing.
    EXPECT_NO_ALLOCATION(lonely.midi(nullptr, 1, &message));
}

// MIDI is passed on even before init(). The channel is the low half of the status byte, so channel
// 1 gives 0x91 and channel 2 gives 0xB2.
TEST_F(DeviceHostTest, MidiMessagesReachTheClient)
{
    start(false);
    zemMidiMessage messages[2] = {zemMidiMessage::createNoteOn(1, 60, 100),
                                  zemMidiMessage::createControlChange(2, 7, 64)};
    host->midi(nullptr, 2, messages);
    const auto received = client->receivedMidi();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::vector<unsigned char> {0x91, 60, 100}));
    EXPECT_EQ(received[1], (std::vector<unsigned char> {0xB2, 7, 64}));
}

// Slices of 0 frames would never get to the end of a block, so that value is refused with a log
// entry. A valid length still works afterwards.
TEST_F(DeviceHostTest, ARefusedSliceLengthKeepsTheLastOne)
{
    start(false);
    LogCapture log;
    host->setMaxFrames(0);
    EXPECT_EQ(log.count("zemHost ( Line: 118 ): Refused a largest slice of 0 frames"), 1);
    // 600 frames now split into 256, 256 and 88.
    host->setMaxFrames(256);
    Buffers out(2, 600);
    host->audio(nullptr, 0, nullptr, 2, out.get(), 600);
    ASSERT_EQ(client->sliceCount, 3);
    EXPECT_EQ(client->slices[2].frames, 88);
}

} // namespace DeviceHostTest_cpp
