// Switching MIDI inputs on and off, and routing the beat clock in and out through them.
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/ControllersLog.h"

#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/MIDIListener.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/model/zemMidiDevice.h"
#include "engine/clock/MidiBeatClockHandler.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QtGlobal>

namespace {

/** Switches a device property on through its translator (the handler then activates). */
void switchDevicePropertyOn(const QList<zem::refptr<Property>>& properties, int position)
{
    // An invalid position or an empty slot is skipped silently, so callers find out whether a
    // device came up by looking it up again with midiDeviceOfInput.
    if (position < 0 || position >= properties.size() || !properties[position])
        return;
    if (auto* twoState = dynamic_cast<TwoStateTranslator*>(properties[position]->translator()))
        twoState->toggle(true);
}

} // namespace

// False means that no new device was made: either the index is out of range or the input is
// already active. A missing output or listener does not stop the activation.
bool ControllerDeviceHandler::activateMIDIDevice(int input)
{
    QString name;
    {
        // The lock covers only the range check and the name copy. getOutputDeviceIndexFromInput
        // locks the same non-recursive mutex, so it may be called only after this block has ended.
        std::lock_guard<std::mutex> tables(_analysisMutex);
        if (input < 0 || input >= _midiDeviceNames.size()) {
            qCDebug(lcControllers, "PellorEngine: Cannot Open Midi In Device");
            return false;
        }
        name = _midiDeviceNames[input];
    }
    qCDebug(lcControllers, "PellorEngine: Opening Midi In Device %s", name.toUtf8().constData());
    const int output = getOutputDeviceIndexFromInput(input);
    _appendToDevicesLog(QStringLiteral("Activating Device In: ") + QString::number(input) + QStringLiteral("Out: ")
                        + QString::number(output));
    if (_midiDeviceOfInput.count(input) != 0)
        return false;

    zem::refptr<MIDIDevice> device(new MIDIDevice(_nextDeviceIndex++, name, stateMap(), _assignmentLearner.get(),
                                                  _timer.get(), _assignmentOperator.get(), this));
    if (_assignmentOperator)
        _assignmentOperator->registerControllerDevice(device.get(), AssignmentOperator::MidiDeviceKind, name);
    // Incoming messages stay off until the port, the listener and the stored assignments are in
    // place; they are switched on further down.
    device->setIncomingMIDIActive(false);

    // The port stays null when the input has no paired output (index -1), the output has no known
    // name or there is no device manager. The device is then connected without an output.
    zemMidiOutDevice* port = nullptr;
    const auto portName = _outputPortNames.find(output);
    if (output >= 0 && portName != _outputPortNames.end() && _deviceManager != nullptr)
        port = _deviceManager->midiOutDevice(portName->second);
    MIDIListener* listener = _getListenerFromInIndex(input);
    _connectDevice(device.get(), port, input);

    if (listener != nullptr) {
        listener->setMIDIDevice(device.get());
        listener->setMode(MIDIListener::Normal);
    }
    if (port != nullptr)
        _appendToDevicesLog(QStringLiteral("P-Listener: ") + QString::number(quintptr(listener))
                            + QStringLiteral("P-Out: ") + QString::fromStdString(port->name()));

    // The map holds a plain pointer, while the reference in _activeMidiDevices keeps the device
    // alive. Both entries must therefore come and go together.
    _midiDeviceOfInput[input] = device.get();
    _activeMidiDevices.append(device);

    _restoreMIDIAssignmentsOfInput(device.get(), input);

    device->setIncomingMIDIActive(true);
    device->synchronize(!_firstInit.load());
    // Covers an input that was chosen as clock source before its device existed.
    // setMidiBeatClockInput stores the index first and then switches the device on, which leads
    // here.
    if (input == _midiClockInput)
        device->setMidiBeatClockHandler(_midiBeatClockHandler.get());
    applyInputDeviceJogSettings(input);
    updateActiveDeviceList();
    return true;
}

// Every list is looked up by the input index, including those for the output side, so a device
// without an output port still gets them.
void ControllerDeviceHandler::_connectDevice(MIDIDevice* device, zemMidiOutDevice* output, int input)
{
    // The device copies the lists: each getter may load another input's information.
    const QList<SysexMsg>* init = getOutputDeviceInitMessages(input);
    const QList<SysexMsg>* release = getOutputDeviceReleaseMessages(input);
    const QList<SysexMsg>* sync = getOutputDeviceSynchronizeMessages(input);
    const QList<MessageInfo>* inputControls = getInputDeviceMessageInfos(input, true);
    const QList<MessageInfo>* outputControls = getInputDeviceMessageInfos(input, false);
    const QList<MessageInfo>* learnIgnore = getInputDeviceLearnIgnoreMessages(input);
    const QString library = getDeviceTranslatorName(input);
    device->setMIDIInputOutputDevice(output, init, release, sync, inputControls, outputControls, learnIgnore, library);
}

void ControllerDeviceHandler::deactivateMIDIDevice(int input)
{
    const auto found = _midiDeviceOfInput.find(input);
    if (found == _midiDeviceOfInput.end())
        return;
    // Must run while the device is still in the map, because setMidiBeatClockInput finds it there
    // to take its clock handler away. With -1 it returns before switching anything on, so the
    // iterator stays valid.
    if (input == _midiClockInput)
        setMidiBeatClockInput(-1);
    if (MIDIListener* listener = _getListenerFromInIndex(input)) {
        listener->setMode(MIDIListener::Ignore);
        listener->setMIDIDevice(nullptr);
    }
    // Assignments are stored while the device is still registered and connected, before _endDevice
    // takes it apart.
    _storeMIDIAssignmentsOfInput(found->second, input);
    // This extra reference keeps the device alive while its map entry and its list entry are
    // removed; _endDevice then drops it.
    zem::refptr<MIDIDevice> device(found->second);
    _midiDeviceOfInput.erase(found);
    _endDevice(device);
    updateActiveDeviceList();
}

// Shared last step for input devices and the separate clock sender. It clears the caller's own
// reference, so that must not be used afterwards; a null reference is accepted.
void ControllerDeviceHandler::_endDevice(zem::refptr<MIDIDevice>& device)
{
    if (!device)
        return;
    // The clock thread must be done with it before it goes.
    _releaseClockSender(device.get());
    if (_assignmentOperator)
        _assignmentOperator->unregisterControllerDevice(device.get());
    device->setIncomingMIDIActive(false);
    _activeMidiDevices.removeAll(device);
    device.reset();
}

void ControllerDeviceHandler::_releaseClockSender(MIDIDevice* device)
{
    // Only the device currently sending the clock is detached. Ending another one leaves the
    // running clock output alone.
    if (device == nullptr || device != _clockSenderInUse)
        return;
    if (_midiBeatClockHandler)
        _midiBeatClockHandler->setMidiBeatClockSender(nullptr);
    _clockSenderInUse = nullptr;
}

void ControllerDeviceHandler::_setClockSender(MIDIDevice* device)
{
    // Without a handler _clockSenderInUse is left unchanged, so it names only a device that was
    // really handed to the handler.
    if (!_midiBeatClockHandler)
        return;
    _midiBeatClockHandler->setMidiBeatClockSender(device);
    _clockSenderInUse = device;
}

// Returns a borrowed pointer, or null for an inactive input. The value -1 for "no clock input"
// also gives null, since activateMIDIDevice refuses negative indexes.
MIDIDevice* ControllerDeviceHandler::midiDeviceOfInput(int input) const
{
    const auto found = _midiDeviceOfInput.find(input);
    return found != _midiDeviceOfInput.end() ? found->second : nullptr;
}

// Takes _analysisMutex itself, so the caller must not hold it. Returns -1 when the input has no
// paired output.
int ControllerDeviceHandler::getOutputDeviceIndexFromInput(int input) const
{
    std::lock_guard<std::mutex> tables(_analysisMutex);
    const auto found = _pairs.find(input);
    return found != _pairs.end() ? found->second : -1;
}

bool ControllerDeviceHandler::setMidiBeatClockInput(int input)
{
    if (input == _midiClockInput)
        return true;
    if (MIDIDevice* previous = midiDeviceOfInput(_midiClockInput))
        previous->setMidiBeatClockHandler(nullptr);
    // Stored before the device is switched on, so that activation can recognise it. Going from
    // input 1 to 3, device 1 loses the handler, 3 is stored, and device 3 is started if it is not
    // yet active.
    _midiClockInput = input;
    if (input == -1)
        return true;
    if (midiDeviceOfInput(input) == nullptr)
        switchDevicePropertyOn(_deviceProperties, input);
    // Looked up again because the switch reports no result; a device that did not start gives
    // false.
    if (MIDIDevice* device = midiDeviceOfInput(input)) {
        device->setMidiBeatClockHandler(_midiBeatClockHandler.get());
        return true;
    }
    return false;
}

void ControllerDeviceHandler::deactivateMidiBeatClockInput()
{
    if (MIDIDevice* device = midiDeviceOfInput(_midiClockInput)) {
        device->setMidiBeatClockHandler(nullptr);
        _midiClockInput = -1;
    }
}

bool ControllerDeviceHandler::setMidiBeatClockOutput(int output)
{
    if (output == _midiClockOutput)
        return true;
    int paired = -1;
    {
        // The lock is released before a device may be switched on below, since activation locks
        // the same mutex.
        std::lock_guard<std::mutex> tables(_analysisMutex);
        paired = _getInputDeviceIndexFromOutput(output);
    }
    if (paired >= 0) {
        // An output paired with an input shares that input's device, which is started if needed,
        // instead of getting a separate sender.
        if (midiDeviceOfInput(paired) == nullptr)
            switchDevicePropertyOn(_deviceProperties, paired);
        if (MIDIDevice* device = midiDeviceOfInput(paired))
            _setClockSender(device);
    } else {
        // Ending the old sender also detaches it from the clock handler if it was in use. On first
        // use the reference is null and nothing happens.
        _endDevice(_beatClockSender);
        // This device only sends: it gets no assignment operator and is not added to
        // _activeMidiDevices, so _beatClockSender is what keeps it alive.
        _beatClockSender = new MIDIDevice(_nextDeviceIndex++, QStringLiteral("Beat Clock Sender"), stateMap(),
                                          _assignmentLearner.get(), _timer.get(), nullptr, this);
        zemMidiOutDevice* port = nullptr;
        const auto portName = _outputPortNames.find(output);
        if (portName != _outputPortNames.end() && _deviceManager != nullptr)
            port = _deviceManager->midiOutDevice(portName->second);
        _beatClockSender->setMIDIInputOutputDevice(port, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   QString());
        _setClockSender(_beatClockSender.get());
    }
    _midiClockOutput = output;
    return true;
}

void ControllerDeviceHandler::deactivateMidiBeatClockOutput()
{
    // The handler lets go of its sender before that device can be destroyed. A paired input device
    // stays active and merely stops sending the clock; only the separate sender is ended.
    if (_midiBeatClockHandler)
        _midiBeatClockHandler->setMidiBeatClockSender(nullptr);
    _clockSenderInUse = nullptr;
    _midiClockOutput = -1;
    _endDevice(_beatClockSender);
}

void ControllerDeviceHandler::_deleteAllMidiDevices()
{
    std::lock_guard<std::recursive_mutex> running(_initMutex);
    _closeEntryGate();
    if (_midiBeatClockHandler)
        _midiBeatClockHandler->setMidiBeatClockSender(nullptr);
    _clockSenderInUse = nullptr;
    _midiClockInput = -1;
    _midiClockOutput = -1;

    // All listeners are silenced and lose their device pointers before the first device is ended,
    // so none is left pointing at a destroyed one.
    for (const auto& listener : _listeners) {
        listener->setMode(MIDIListener::Ignore);
        listener->setMIDIDevice(nullptr);
    }
    QList<zem::refptr<MIDIDevice>> devices;
    // _endDevice removes entries from _activeMidiDevices, which would change the list during the
    // loop. Swapping it into a local list leaves the member empty and the loop undisturbed.
    devices.swap(_activeMidiDevices);
    _midiDeviceOfInput.clear();
    for (zem::refptr<MIDIDevice>& device : devices)
        _endDevice(device);
    devices.clear();

    _retireListeners();
    _endDevice(_beatClockSender);

    // Locked only for clearing the tables, after the devices and listeners have been dealt with.
    std::lock_guard<std::mutex> tables(_analysisMutex);
    _listenerOfInput.clear();
    _outputPortNames.clear();
    _inputPortNames.clear();
    _clockOutputIndex.clear();
}

bool ControllerDeviceHandler::prepareExit(QStringList* failedFiles)
{
    // Storing comes first because _deleteAllMidiDevices drops the devices without saving their
    // assignments. The teardown runs even if storing failed, and the result tells the caller.
    const bool stored = _storeAllAssignmentsAtExit(failedFiles);
    _deleteAllMidiDevices();
    return stored;
}
