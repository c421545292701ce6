/*
 * Passes audio blocks and MIDI messages from the devices to one registered client, and keeps the
 * device choices as properties in a state map. Choices arrive through stateChanged(). Audio
 * hardware events only set flags in notifyObserver(), and idle() acts on them, then applies a
 * waiting buffer size and counts dropouts. The audio callback shares the atomic client pointer,
 * the slice limit and two pointer arrays with this side, so the arrays are replaced only while the
 * device is stopped. Lists are built only once init() has made the identifier.
 */
#include "devices/host/zemHost.h"

#include "devices/coreaudio/CoreAudioAggregateDevice.h"
#include "devices/coreaudio/CoreAudioCombinedDevice.h"
#include "devices/coreaudio/CoreAudioDeviceBase.h"
#include "devices/coreaudio/CoreAudioHelper.h"
#include "devices/host/zemClient.h"
#include "devices/identification/zemDeviceIdentifier.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/manager/zemDeviceManagerLegacyHelper.h"
#include "devices/model/DevicesLog.h"
#include "devices/model/zemAudioDevice.h"
#include "devices/model/zemMidiDevice.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/state/IdleStateMap.h"
#include "foundation/state/MeteredIdleStateMap.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "platform/coreaudio/AudioHardware.h"

#include <QDir>
#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <list>
#include <set>
#include <utility>

// Device-layer log line: "zemHost ( Line: <n> ):" and the pieces that follow.
#define ZEM_HOST_LOG(stream, n) stream() << "zemHost ( Line:" << (n) << "):"

const char* const zemHost::kConfigurationFile = "DeviceConfiguration.xml";
// Handed to both the reader in the constructor and the writer in saveConfiguration(), so the two
// agree on one version.
const char* const zemHost::kConfigurationVersion = "1.0.0.0ca6d5c";
// Serves both as an entry of the AudioDevices list and as the name that updateAudioDeviceChanged()
// compares with, so the shown text and the test must stay the same.
const char* const zemHost::kDefaultDevice = "Default Device";

namespace {

// Starting length of both pointer arrays; reserveSplitBuffers() enlarges them for devices with
// more channels.
constexpr int kInitialSplitChannels = 6;

// Null when the property is null or its translator is of another kind, so callers test the result
// before using it.
StringListTranslator* listOf(const zem::refptr<Property>& property)
{
    return property ? dynamic_cast<StringListTranslator*>(property->translator()) : nullptr;
}

QString currentText(const zem::refptr<Property>& property)
{
    StringListTranslator* list = listOf(property);
    return list ? list->string() : QString();
}

State emptyList()
{
    return StringListTranslator::createInitialState(0, 0, QStringList());
}

/** The most input and output channels any member's I/O cycle hands over. A face hands
    over both directions of its shared device, an aggregate those of the pair it joins. */
void cycleChannels(zemCombinedDevice* device, int& inputs, int& outputs)
{
    // Zero stays the answer when no member is of a known kind, and the arrays then keep their
    // size.
    inputs = 0;
    outputs = 0;
    // Outputs and inputs are joined into one list; a device found in both is looked at twice,
    // which does not alter a maximum.
    std::list<zem::refptr<zemDevice>> members = device->outputDevices();
    members.splice(members.end(), device->inputDevices());
    for (const zem::refptr<zemDevice>& member : members) {
        int in = 0;
        int out = 0;
        if (auto* face = dynamic_cast<CoreAudioDeviceBase*>(member.get())) {
            in = face->device()->numberOfInputChannels();
            out = face->device()->numberOfOutputChannels();
        } else if (auto* aggregate = dynamic_cast<CoreAudioAggregateDevice*>(member.get())) {
            in = aggregate->numberOfInputChannels();
            out = aggregate->numberOfOutputChannels();
        }
        // The largest count, not the sum, because each cycle brings its own channels: members with
        // 2 and 8 outputs need room for 8.
        inputs = std::max(inputs, in);
        outputs = std::max(outputs, out);
    }
}

} // namespace

/** The order of the AudioDevices list: the two default names first, then text order. */
bool sortAudioDeviceList(const QString& a, const QString& b)
{
    // Testing b first makes two default names compare as equal, and a name never sorts before
    // itself, as std::sort requires.
    if (b == QLatin1String("Audio::Default") || b == QLatin1String("Default"))
        return false;
    if (a == QLatin1String("Audio::Default") || a == QLatin1String("Default"))
        return true;
    // QString compares by character code, so capitals come first: "Zoom" sorts before "alpha".
    return a < b;
}

// Works in a fixed order: map, saved values, properties that take them up, split arrays, and the
// device manager last. A map passed in is used as it is; otherwise one is made here together with
// its own translator factory.
zemHost::zemHost(std::map<std::string, std::string> settings, StateMap* stateMap, zemTimerSource* timers)
    : StateNode(nullptr, std::string(), nullptr, false)
    , _settings(std::move(settings))
{
    if (stateMap) {
        _stateMap = stateMap;
    } else {
        _translatorFactory = new TranslatorFactory();
        if (meterStateMap())
            _stateMap = new MeteredIdleStateMap(_translatorFactory.get(), nullptr);
        else
            _stateMap = new IdleStateMap(_translatorFactory.get(), nullptr);
    }
    // The id matches the "/Host/" prefix that saveConfiguration() writes out.
    setId("Host");
    setStateMap(_stateMap.get());

    // Empty when no UserDataDir is set; nothing is read then and the initial states below stand.
    const QString file = configurationFile();
    if (!file.isEmpty()) {
        // Attaches itself to the map when the file reads; the registrations below take its values.
        zem::refptr<StateDeSerializer> reader(
            new StateDeSerializer(file, _stateMap.get(), kConfigurationVersion, QString(), QString(), false));
    }

    // The MIDI inputs and the warning start afresh every run: forced.
    _audioDevices = registerProperty("AudioDevices", emptyList(), true, false, true);
    _audioInputChannel = registerProperty("AudioInputChannel", emptyList(), true, false, true);
    _midiInDevices = registerProperty("MidiInDevices", emptyList(), true, true, true);
    _audioDeviceBufferSizes = registerProperty("AudioDeviceBufferSizes", emptyList(), true, false, true);
    _audioDeviceSampleRates = registerProperty("AudioDeviceSampleRates", emptyList(), true, false, true);
    _audioInputWarning =
        registerProperty("AudioInputWarning", StringTranslator::createInitialState("", false), false, true, true);
    // Counted afresh every run and never saved: a DJ sees at a glance whether the buffer is too small.
    _audioDropouts =
        registerProperty("AudioDropouts", IntegerTranslator::createInitialState(0, 0, INT_MAX), false, true, false);
    _audioDropoutAdvice = registerProperty(
        "AudioDropoutAdvice", StringTranslator::createInitialState(kRaiseTheBufferSize, false), false, true, false);
    // The registrations above have taken the saved values, so the map lets go of the reader.
    _stateMap->setStateDeSerializer(nullptr);

    // The trailing parentheses set every pointer to null.
    _splitBufferIn = new float*[kInitialSplitChannels]();
    _splitBufferInSize = kInitialSplitChannels;
    _splitBufferOut = new float*[kInitialSplitChannels]();
    _splitBufferOutSize = kInitialSplitChannels;

    // Made after the properties because notifyObserver() reads the AudioDevices selection.
    _deviceManager = new zemDeviceManager(this, timers);
    _deviceManager->addObserver(this);
}

// The order matters: the configuration is saved while the properties still exist, the devices stop
// before the arrays their callback writes to are freed, and the identifier goes before the manager
// it was built on.
zemHost::~zemHost()
{
    qCDebug(lcDevices) << "virtual zemHost::~zemHost()";
    saveConfiguration();

    qCDebug(lcDevices) << "virtual zemHost::~zemHost()"
                       << "Stopping audio devices...";
    stopCurrentAudioDevice();
    qCDebug(lcDevices) << "virtual zemHost::~zemHost()"
                       << "Stopping MIDI input devices...";
    stopMidiInDevices();
    _translatorFactory.reset();
    qCDebug(lcDevices) << "virtual zemHost::~zemHost()"
                       << "deleting _deviceIdentifier...";
    delete _deviceIdentifier;
    _deviceIdentifier = nullptr;
    // From here on currentAudioDevice() answers null.
    _deviceManager.reset();
    qCDebug(lcDevices) << "virtual zemHost::~zemHost()"
                       << "deleting _splitBufferIn...";
    // Frees only the array of pointers; the samples they pointed to belong to the caller of
    // audio().
    delete[] _splitBufferIn;
    _splitBufferIn = nullptr;
    qCDebug(lcDevices) << "virtual zemHost::~zemHost()"
                       << "deleting _splitBufferOut...";
    delete[] _splitBufferOut;
    _splitBufferOut = nullptr;
    qCDebug(lcDevices) << "virtual zemHost::~zemHost()"
                       << "Done.";

    // The properties are let go before the map they were registered in.
    _audioInputWarning.reset();
    _audioDropouts.reset();
    _audioDropoutAdvice.reset();
    _audioDeviceSampleRates.reset();
    _audioDeviceBufferSizes.reset();
    _midiInDevices.reset();
    _audioInputChannel.reset();
    _audioDevices.reset();
    _stateMap.reset();
}

// Returns false when the folder is missing, otherwise whatever the writer reports. The folder is
// never created here.
bool zemHost::saveConfiguration()
{
    const QString folder = QString::fromUtf8(path("UserDataDir").c_str());
    // The empty name needs its own test, because QDir takes it for the current directory, which
    // does exist.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        ZEM_HOST_LOG(qWarning, 112) << "Couldn't save configuration, folder" << folder << "does not exist!";
        return false;
    }
    zem::refptr<StateSerializer> writer(new StateSerializer(_stateMap.get()));
    return writer->saveToFile(configurationFile(), QStringList() << QStringLiteral("/Host/"), kConfigurationVersion,
                              nullptr);
}

// Joins the UserDataDir setting and the fixed file name: "/data/app" gives
// "/data/app/DeviceConfiguration.xml". An unset folder gives an empty string, which the
// constructor takes as nothing to load.
QString zemHost::configurationFile() const
{
    const std::string folder = path("UserDataDir");
    if (folder.empty())
        return QString();
    return QDir(QString::fromUtf8(folder.c_str())).absoluteFilePath(QString::fromLatin1(kConfigurationFile));
}

zem::refptr<StateMap> zemHost::stateMap() const
{
    return _stateMap;
}

// A missing key reads as an empty string, the same as an empty setting. Looking it up with find()
// adds no entry to the map.
std::string zemHost::path(const std::string& key) const
{
    const auto it = _settings.find(key);
    return it == _settings.end() ? std::string() : it->second;
}

void zemHost::setClient(zemClient* client)
{
    // Pairs with the acquire loads in audio() and midi(), so those threads see the client as it
    // was before it was stored. A callback that has already loaded the earlier pointer finishes
    // with that one.
    _client.store(client, std::memory_order_release);
}

void zemHost::setMaxFrames(long frames)
{
    // With a limit of 0 the slicing loop in audio() would never come to an end, since nothing
    // would be taken off the remaining frames.
    if (frames < 1) {
        ZEM_HOST_LOG(qWarning, 118) << "Refused a largest slice of" << frames << "frames";
        return;
    }
    // Relaxed order is enough because the number stands alone and announces no other data.
    _maxFrames.store(frames, std::memory_order_relaxed);
}

// Can be called again: the identifier is made once, and later calls only rebuild the lists. It has
// to exist before deviceListChanged(), which returns at once without it.
void zemHost::init()
{
    if (!_deviceIdentifier)
        _deviceIdentifier = new zemDeviceIdentifier(_deviceManager.get(), path("KnownDeviceList"));
    midiDeviceListChanged();
    deviceListChanged();
}

zemCombinedDevice* zemHost::currentAudioDevice()
{
    return _deviceManager ? _deviceManager->currentAudioDevice() : nullptr;
}

// The device stays the current one; only its running ends.
void zemHost::stopCurrentAudioDevice()
{
    if (zemCombinedDevice* device = currentAudioDevice())
        device->stop();
}

// Goes through every MIDI input the manager lists, not only those noted as open by
// midiDeviceListChanged().
void zemHost::stopMidiInDevices()
{
    if (!_deviceManager)
        return;
    for (const zem::refptr<zemDevice>& device : _deviceManager->devices(zemDevice::kMidiIn)) {
        if (auto* input = dynamic_cast<zemMidiInDevice*>(device.get()))
            input->stop();
    }
    // Without this, a later scan would take a stopped input that refuses to start for one still
    // open.
    _openMidiInputs.clear();
}

// Compares by identity. An entry whose input has died yields null and so matches no living device.
bool zemHost::isOpenMidiInput(zemMidiInDevice* device) const
{
    for (const zem::weakptr<zemMidiInDevice>& open : _openMidiInputs) {
        if (open.get() == device)
            return true;
    }
    return false;
}

// Starts each listed input that is not yet running and publishes the names of those that are open.
// An input that refuses to start and was not opened by an earlier scan is left out of the list.
void zemHost::midiDeviceListChanged()
{
    if (!_deviceManager)
        return;
    // Inputs that went away leave dead entries behind.
    _openMidiInputs.erase(std::remove_if(_openMidiInputs.begin(), _openMidiInputs.end(),
                                         [](const zem::weakptr<zemMidiInDevice>& p) { return !p; }),
                          _openMidiInputs.end());
    QStringList open;
    for (const std::string& name :
         zemDeviceManagerLegacyHelper::getMIDIDeviceNameListFromDeviceManager(_deviceManager.get())) {
        zemMidiInDevice* input = _deviceManager->midiInDevice(name);
        if (!input)
            continue;
        // An input open since an earlier scan refuses a second start, yet it is open all the same.
        if (input->start(this))
            _openMidiInputs.emplace_back(input);
        else if (!isOpenMidiInput(input))
            continue;
        const std::string shown = input->name();
        open << QString::fromUtf8(shown.c_str(), int(shown.size()));
    }
    if (_midiInDevices)
        _midiInDevices->replace(StringListTranslator::createInitialState(0, 0, open), true);
}

// Rebuilds the AudioDevices list and carries the selections over by their text, because positions
// shift when entries come and go.
void zemHost::deviceListChanged()
{
    if (!_deviceManager || !_deviceIdentifier)
        return;
    // Taken before anything is replaced, so that the earlier choices can be looked for in the
    // lists as they stand afterwards.
    const QString bufferSize = currentText(_audioDeviceBufferSizes);
    const QString sampleRate = currentText(_audioDeviceSampleRates);

    const std::vector<zem::refptr<zemIdentifiedDevice>> devices = _deviceIdentifier->devices();
    QStringList names;
    if (!devices.empty())
        names << QString::fromLatin1(kDefaultDevice);
    for (const zem::refptr<zemIdentifiedDevice>& device : devices) {
        if (device->audio) {
            const std::string name = device->name();
            names << QString::fromUtf8(name.c_str(), int(name.size()));
        }
    }
    std::sort(names.begin(), names.end(), &sortAudioDeviceList);

    // Matches no list position, so the next updateAudioDeviceChanged(false) looks the selection up
    // even if its number happens to be unchanged.
    _currentDeviceIndex = -1;
    // The earlier selection wins, then the default entry, then position 0. If "USB" was selected
    // and the new list is "Built-in", "Default Device", the search fails and position 1 is taken.
    int index = names.indexOf(currentText(_audioDevices));
    if (index < 0)
        index = names.indexOf(QString::fromLatin1(kDefaultDevice));
    if (index < 0)
        index = 0;
    _audioDevices->replace(StringListTranslator::createInitialState(index, 0, names), true);

    if (StringListTranslator* rates = listOf(_audioDeviceSampleRates)) {
        const int at = rates->getQStringList().indexOf(sampleRate);
        // A rate that is no longer offered leaves the list's own selection alone.
        if (at >= 0)
            rates->setCurrentIdx(at);
    }
    if (StringListTranslator* sizes = listOf(_audioDeviceBufferSizes)) {
        const int at = sizes->getQStringList().indexOf(bufferSize);
        if (at >= 0)
            sizes->setCurrentIdx(at);
    }

    // Told last, once the properties are up to date. It gets all the units, including those
    // without audio that the names above leave out.
    if (zemClient* client = _client.load(std::memory_order_acquire))
        client->deviceListChanged(devices);
}

// Turns the selected entry into a running device. force is for a moved system default: the entry
// keeps its position while the device behind it changes, so comparing positions would miss it.
void zemHost::updateAudioDeviceChanged(bool force)
{
    StringListTranslator* list = listOf(_audioDevices);
    if (!list || !_deviceManager || !_deviceIdentifier)
        return;
    const int index = list->currentIdx();
    if (!force && index == _currentDeviceIndex)
        return;

    // The list shows the identifier's names, whereas the manager is searched by the original ones.
    const std::string name = _deviceIdentifier->originalName(list->string().toUtf8().toStdString());
    zemDevice* device = nullptr;
    if (name == kDefaultDevice) {
        device = _deviceManager->defaultDevice(zemDevice::kAudioOut);
    } else {
        std::string lookup = name;
        device = zemDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(_deviceManager.get(), lookup);
    }
    // The device that plays already plays on: a restart would close its stream and open it anew
    // (a hole, and a server's start of a stream to wait for) for nothing.
    if (device && !playsOn(device)) {
        // A size still waiting for its stream was the device's that goes (often enough because it
        // went away): the next one plays at its own size, and the stream prepared closes unclaimed.
        _pendingBufferSize = 0;
        // What the device counted since the last tick is shown before it goes (it went away, often
        // enough, right after its server stalled).
        updateDropouts();
        // Stop, add, reserve, start: the arrays may be replaced only while no callback runs, and
        // they must be large enough before the first one arrives.
        stopCurrentAudioDevice();
        _deviceManager->addDevice(device, true);
        if (zemCombinedDevice* running = currentAudioDevice()) {
            reserveSplitBuffers(running);
            running->start();
        }
    }
    // Noted even when no device was found or it was playing already, so the same entry is not
    // tried again until the list is rebuilt or force is set.
    _currentDeviceIndex = index;
    // The buffer sizes and sample rates are refilled in the branch of stateChanged() that handles
    // this property.
    _audioInputChannel->replace(emptyList(), true);
}

// Collects the hardware ids behind the combined device. The set folds the input and output faces
// of one device into a single id, and members of another kind add none.
std::set<zem::coreaudio::AudioObjectID> zemHost::hardwareDevices(zemCombinedDevice* device)
{
    std::list<zem::refptr<zemDevice>> members = device->outputDevices();
    members.splice(members.end(), device->inputDevices());
    std::set<zem::coreaudio::AudioObjectID> ids;
    for (const zem::refptr<zemDevice>& member : members)
        if (auto* face = dynamic_cast<CoreAudioDeviceBase*>(member.get()))
            ids.insert(face->deviceId());
    return ids;
}

// Asks each hardware device to open a stream of the new size beside the playing one. False means
// the caller has to set the size directly; it comes at the first refusal, when earlier devices may
// already have been asked.
bool zemHost::prepareBufferSize(zemCombinedDevice* device, unsigned int frames)
{
    const std::set<zem::coreaudio::AudioObjectID> ids = hardwareDevices(device);
    if (ids.empty())
        return false;
    const zem::coreaudio::AudioObjectPropertyAddress address {
        zem::coreaudio::kZemAudioDevicePropertyUpcomingBufferFrameSize, zem::coreaudio::kAudioObjectPropertyScopeGlobal,
        zem::coreaudio::kAudioObjectPropertyElementMaster};
    // The property is passed as raw bytes, so the value gets exactly the type whose size is given.
    const zem::coreaudio::UInt32 value = frames;
    for (zem::coreaudio::AudioObjectID id : ids)
        if (zem::coreaudio::AudioObjectSetPropertyData(id, &address, 0, nullptr, sizeof value, &value) != 0)
            return false; // a device that cannot open a second stream restarts as before
    return true;
}

// Makes the switch once every hardware device reports the wanted size as prepared, or once the
// patience has run out. Zero stands for nothing waiting.
void zemHost::applyPendingBufferSize()
{
    if (_pendingBufferSize == 0)
        return;
    zemCombinedDevice* device = currentAudioDevice();
    if (!device) {
        _pendingBufferSize = 0;
        return;
    }
    // Stays true when there is no hardware id to ask, and the switch is then made at once.
    bool plays = true;
    for (zem::coreaudio::AudioObjectID id : hardwareDevices(device)) {
        const std::vector<char> bytes =
            CoreAudioHelper::audioObjectGetPropertyData(id, zem::coreaudio::kAudioObjectPropertyScopeGlobal,
                                                        zem::coreaudio::kZemAudioDevicePropertyUpcomingBufferFrameSize);
        // An answer that is too short leaves 0, which never equals a waiting size and so counts as
        // not ready.
        zem::coreaudio::UInt32 prepared = 0;
        if (bytes.size() >= sizeof prepared)
            std::memcpy(&prepared, bytes.data(), sizeof prepared);
        plays = plays && prepared == _pendingBufferSize;
    }
    // After kBufferSizePatience the size is set even without a prepared stream. The steady clock
    // keeps this wait independent of changes to the system time.
    if (!plays && std::chrono::steady_clock::now() - _pendingBufferSizeSince < kBufferSizePatience)
        return;
    // Copied and cleared before the call, so anything that comes back here during it finds nothing
    // waiting.
    const unsigned int frames = _pendingBufferSize;
    _pendingBufferSize = 0;
    device->setBufferSize(frames);
}

// True only if the device is among the running outputs and its hardware says it runs;
// updateAudioDeviceChanged() then leaves it alone. A null device or one of another kind gives
// false.
bool zemHost::playsOn(zemDevice* device)
{
    auto* face = dynamic_cast<CoreAudioDeviceBase*>(device);
    zemCombinedDevice* running = currentAudioDevice();
    if (!face || !running)
        return false;
    bool member = false;
    for (const zem::refptr<zemDevice>& m : running->outputDevices()) {
        auto* playing = dynamic_cast<CoreAudioDeviceBase*>(m.get());
        // Compares hardware ids instead of pointers, since different face objects can stand for
        // the same device.
        member = member || (playing && playing->deviceId() == face->deviceId());
    }
    // The hardware's word, not the combined device's: a device that went away stopped running.
    const std::vector<char> bytes =
        CoreAudioHelper::audioObjectGetPropertyData(face->deviceId(), zem::coreaudio::kAudioObjectPropertyScopeGlobal,
                                                    zem::coreaudio::kAudioDevicePropertyDeviceIsRunning);
    // Without a full answer this stays 0, so the device counts as stopped and is started anew.
    zem::coreaudio::UInt32 runs = 0;
    if (bytes.size() >= sizeof runs)
        std::memcpy(&runs, bytes.data(), sizeof runs);
    return member && runs != 0;
}

void zemHost::updatePropertiesForCurrentAudioDevice()
{
    zemCombinedDevice* device = currentAudioDevice();
    if (!device) {
        // With no device there is nothing to choose from, so both lists are emptied.
        _audioDeviceBufferSizes->replace(emptyList(), true);
        _audioDeviceSampleRates->replace(emptyList(), true);
        return;
    }
    // Lists the values as text and finds the position of the current one: 128, 256, 512 with 256
    // in use selects 1. A current value that is not listed selects 0.
    auto texts = [](const std::list<unsigned int>& values, unsigned int current, int* selected) {
        QStringList list;
        *selected = 0;
        for (unsigned int value : values) {
            // The size before appending is the position this value is about to take.
            if (value == current)
                *selected = list.size();
            list << QStringLiteral("%1").arg(value);
        }
        return list;
    };
    int sizeIndex = 0;
    int rateIndex = 0;
    // Both lists are read from the device before either property is replaced, so a reaction to the
    // first replacement cannot alter the second list.
    const QStringList sizes = texts(device->supportedBufferSizes(), device->bufferSize(), &sizeIndex);
    const QStringList rates = texts(device->supportedSampleRates(), device->sampleRate(), &rateIndex);
    _audioDeviceSampleRates->replace(StringListTranslator::createInitialState(rateIndex, 0, rates), true);
    _audioDeviceBufferSizes->replace(StringListTranslator::createInitialState(sizeIndex, 0, sizes), true);
}

// Finds out by pointer which property changed and passes the choice on to the device; other
// properties are ignored.
void zemHost::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    if (property == _audioDeviceBufferSizes.get()) {
        if (zemCombinedDevice* device = currentAudioDevice()) {
            const unsigned int frames = currentText(_audioDeviceBufferSizes).toUInt(nullptr, 10);
            // A new choice cancels one still waiting, so the last size chosen wins even if it is
            // set directly.
            _pendingBufferSize = 0;
            // While it plays, the new size's stream opens beside the playing one and the switch waits
            // for it at the idle tick: the music goes on instead of falling silent while a sound
            // server starts the new stream.
            if (!device->isRunning() || frames == device->bufferSize() || !device->isSupportedBufferSize(frames)
                || !prepareBufferSize(device, frames)) {
                // The direct way, for a stopped device, an unchanged or unsupported size, or
                // hardware that would not prepare. prepareBufferSize() is tested last because it
                // already makes the hardware act.
                device->setBufferSize(frames);
            } else {
                _pendingBufferSize = frames;
                // The patience in applyPendingBufferSize() counts from here.
                _pendingBufferSizeSince = std::chrono::steady_clock::now();
            }
        }
    } else if (property == _audioDeviceSampleRates.get()) {
        if (zemCombinedDevice* device = currentAudioDevice())
            device->setSampleRate(currentText(_audioDeviceSampleRates).toUInt(nullptr, 10));
    } else if (property == _audioDevices.get()) {
        updateAudioDeviceChanged(false);
    } else if (property == _audioInputChannel.get()) {
        if (!currentAudioDevice())
            return;
        updatePropertiesForCurrentAudioDevice();
        if (StringListTranslator* list = listOf(_audioDevices))
            list->setCurrentIdx(list->currentIdx());
        if (auto* warning =
                _audioInputWarning ? dynamic_cast<StringTranslator*>(_audioInputWarning->translator()) : nullptr)
            warning->setString(QString());
    }
}

// Audio events only raise flags, leaving the restart to idle(); a MIDI list change is handled
// right away. A moved default matters only while the default entry is selected, because a device
// chosen by name does not follow it.
void zemHost::notifyObserver(zemDeviceListObserverEventType event, zemObservable<zemDeviceListObserverEventType>*)
{
    switch (event) {
    case kDefaultAudioInputChanged:
        if (currentText(_audioDevices) == QLatin1String(kDefaultDevice))
            _defaultInputChangedFlag = true;
        break;
    case kDefaultAudioOutputChanged:
        if (currentText(_audioDevices) == QLatin1String(kDefaultDevice))
            _defaultOutputChangedFlag = true;
        break;
    case kMidiDeviceListChanged:
        // Before init() there is nothing to identify against, and init() opens the inputs.
        if (!_deviceIdentifier)
            break;
        _deviceIdentifier->devices();
        midiDeviceListChanged();
        break;
    case kAudioDevicesChanged:
    // Both events share one flag, so several of them before the next check cost a single rebuild.
    case kAudioDeviceListChanged: _audioListChangedFlag = true; break;
    default: break;
    }
}

// Delivers the hardware events first, so the flags they raise are acted on in the same call.
void zemHost::idle()
{
    if (!_deviceManager)
        return;
    // Devices gone and defaults moved reach notifyObserver() here, on this thread; the flags below act on them.
    _deviceManager->deliverHardwareEvents();
    if (_defaultOutputChangedFlag) {
        updateAudioDeviceChanged(true);
        _defaultOutputChangedFlag = false;
    }
    if (_defaultInputChangedFlag)
        _defaultInputChangedFlag = false;
    if (_audioListChangedFlag) {
        // The rebuild resets the noted position, so the update looks at the selection again
        // without force; playsOn() then spares a device that is still playing.
        deviceListChanged();
        updateAudioDeviceChanged(false);
        _audioListChangedFlag = false;
    }
    // Comes after the device changes, because a change of device drops the waiting size.
    applyPendingBufferSize();
    updateDropouts();
}

// Reads each device's three counters, one per cause, and shows their sum over all devices played
// on in this run. Counters of 2, 1, 0 on one device and 1, 0, 0 on an earlier one show 4. Also
// called before a device is stopped, to catch its last counts.
void zemHost::updateDropouts()
{
    auto* shown = _audioDropouts ? dynamic_cast<IntegerTranslator*>(_audioDropouts->translator()) : nullptr;
    zemCombinedDevice* device = currentAudioDevice();
    if (!shown || !device)
        return;
    std::list<zem::refptr<zemDevice>> members = device->outputDevices();
    members.splice(members.end(), device->inputDevices());
    // What the devices showed before this look, by cause: a cause that grew now is the latest.
    std::array<long long, 3> before {};
    for (const auto& seen : _dropoutsSeen)
        for (size_t c = 0; c < before.size(); ++c)
            before[c] += seen.second[c];
    // Both faces of a duplex device share its stream: each device counts once.
    std::set<zem::coreaudio::AudioObjectID> counted;
    for (const zem::refptr<zemDevice>& member : members) {
        auto* face = dynamic_cast<CoreAudioDeviceBase*>(member.get());
        // insert() reports false for an id already seen, which skips the second face.
        if (!face || !counted.insert(face->deviceId()).second)
            continue;
        const std::vector<char> bytes = CoreAudioHelper::audioObjectGetPropertyData(
            face->deviceId(), zem::coreaudio::kAudioObjectPropertyScopeGlobal,
            zem::coreaudio::kZemAudioDevicePropertyDropoutCauses);
        std::array<zem::coreaudio::UInt32, 3> causes {};
        if (bytes.size() >= sizeof causes)
            std::memcpy(causes.data(), bytes.data(), sizeof causes);
        _dropoutsSeen[face->deviceId()] = causes;
    }
    // Devices played on earlier in the run keep their share.
    std::array<long long, 3> totals {};
    for (const auto& seen : _dropoutsSeen)
        for (size_t c = 0; c < totals.size(); ++c)
            totals[c] += seen.second[c];
    // The causes of the dropouts counted since the last look are the ones to act on now: a DJ who
    // raised the buffer size after the program was late needs to hear of the server's stall that
    // came next.
    std::array<bool, 3> grew {};
    // With 3, 0, 0 before and 3, 1, 0 now, only the second cause grew, and the advice moves to the
    // server's stall although the first has the higher count.
    for (size_t c = 0; c < grew.size(); ++c)
        grew[c] = totals[c] > before[c];
    // When nothing grew, the causes from the last increase stay, so the advice does not vanish at
    // the next look.
    if (std::find(grew.begin(), grew.end(), true) != grew.end())
        _lastCauses = grew;
    // Added up in 64 bits and capped at the property's upper limit before narrowing, since a
    // larger sum would not fit an int.
    const int value = int(std::min<long long>(totals[0] + totals[1] + totals[2], INT_MAX));
    // Sets the property only when the number differs, sparing an update at each look.
    if (value != _dropoutsShown) {
        _dropoutsShown = value;
        shown->setValue(value);
    }
    // A larger buffer helps where the program itself was late; against a sound server's failure it
    // would not have.
    QString advice;
    // The order matches the three counters: entry c is the advice for cause c.
    const char* const words[] = {kRaiseTheBufferSize, kTheSoundServerStalled, kTheSoundServerWentAway};
    // Goes from the last cause to the first, joined by "; ": if causes 2 and 0 grew, the text
    // about the server going away precedes the one about the buffer size.
    for (size_t c : {size_t(2), size_t(1), size_t(0)})
        if (_lastCauses[c])
            advice += QLatin1String(advice.isEmpty() ? "" : "; ") + QLatin1String(words[c]);
    // Before the first dropout no cause is set, and this gives the same text the property was
    // registered with.
    if (advice.isEmpty())
        advice = QLatin1String(kRaiseTheBufferSize);
    if (auto* text = _audioDropoutAdvice ? dynamic_cast<StringTranslator*>(_audioDropoutAdvice->translator()) : nullptr)
        if (text->string() != advice)
            text->setString(advice);
}

// ---------------------------------------------------------------------------------------------
// The real-time side.

void zemHost::reserveSplitBuffers(zemCombinedDevice* device)
{
    int inputs = 0;
    int outputs = 0;
    cycleChannels(device, inputs, outputs);
    // No cycle runs now (the device is stopped): the old array can go at once.
    auto grow = [](float**& buffer, int& size, int count) {
        // The arrays only grow: from 6, a device with 8 channels makes it 8, and a later one with
        // 2 leaves it at 8.
        if (count <= size)
            return;
        // Allocated before the old array is deleted, so a failing allocation leaves pointer and
        // size as they were.
        float** grown = new float*[std::size_t(count)]();
        delete[] buffer;
        buffer = grown;
        size = count;
    };
    grow(_splitBufferIn, _splitBufferInSize, inputs);
    grow(_splitBufferOut, _splitBufferOutSize, outputs);
}

// Runs on the audio thread. A block within the limit goes to the client as it is; a longer one is
// cut into consecutive slices whose channel pointers step through the same buffers, without
// copying samples.
void zemHost::audio(zemAudioDevice* device, int inputChannels, float** inputs, int outputChannels, float** outputs,
                    int frames)
{
    // Zeroed whatever follows: without a client the device must not play what its buffers last held.
    if (outputs && frames > 0) {
        // A channel without a buffer has a null pointer and is passed over.
        for (int c = 0; c < outputChannels; ++c) {
            if (outputs[c])
                std::memset(outputs[c], 0, sizeof(float) * std::size_t(frames));
        }
    }
    // Loaded once, so all slices of a block go to the same client.
    zemClient* client = _client.load(std::memory_order_acquire);
    if (!client)
        return;
    // One value for the whole block, so slices and pointer steps agree.
    const long maxFrames = _maxFrames.load(std::memory_order_relaxed);
    if (maxFrames >= frames) {
        client->audio(device, inputChannels, inputs, outputChannels, outputs, frames);
        return;
    }

    // The arrays were sized when the device started. Should a running device have grown
    // channels since, the client gets those that fit: nothing is allocated here.
    const int in = std::min(inputChannels, _splitBufferInSize);
    const int out = std::min(outputChannels, _splitBufferOutSize);
    // Clears the whole array, not just the channels in use, so no pointer from an earlier block
    // remains behind them.
    std::memset(_splitBufferIn, 0, sizeof(float*) * std::size_t(_splitBufferInSize));
    // The pointers are copied because the loop below moves them forward; the caller's own array
    // must not change. A missing input array gives null for each channel.
    for (int c = 0; c < in; ++c)
        _splitBufferIn[c] = inputs ? inputs[c] : nullptr;
    std::memset(_splitBufferOut, 0, sizeof(float*) * std::size_t(_splitBufferOutSize));
    for (int c = 0; c < out; ++c)
        _splitBufferOut[c] = outputs ? outputs[c] : nullptr;

    long remaining = frames;
    // Strictly greater, so the call after the loop always has frames left: 1200 frames at a limit
    // of 512 go out as 512, 512 and 176, and 1024 as 512 and 512.
    while (remaining > maxFrames) {
        client->audio(device, in, _splitBufferIn, out, _splitBufferOut, int(maxFrames));
        for (int c = 0; c < in; ++c) {
            // A null channel stays null in each slice instead of becoming an invalid address.
            if (_splitBufferIn[c])
                _splitBufferIn[c] += maxFrames;
        }
        for (int c = 0; c < out; ++c) {
            if (_splitBufferOut[c])
                _splitBufferOut[c] += maxFrames;
        }
        remaining -= maxFrames;
    }
    client->audio(device, in, _splitBufferIn, out, _splitBufferOut, int(remaining));
}

// Passes the messages on within the calling thread, and drops them when no client is registered.
void zemHost::midi(zemMidiInDevice* device, int count, zemMidiMessage* messages)
{
    if (zemClient* client = _client.load(std::memory_order_acquire))
        client->midi(device, count, messages);
}
