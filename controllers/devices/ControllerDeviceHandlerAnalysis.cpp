// The port analysis of the controller device handler: which MIDI inputs and outputs
// exist, which output belongs to which input, which known model is behind a port, the
// switches and clock lists that show it, and the entry all incoming MIDI passes.
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/ControllersLog.h"

#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/MIDIListener.h"
#include "controls/app/AppConstants.h"
#include "controls/app/LocationControl.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/manager/zemDeviceManagerLegacyHelper.h"
#include "devices/midi/zemMidiMessage.h"
#include "devices/model/zemMidiDevice.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/WakeUpSignal.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QFile>

#include <thread>
#include <vector>

namespace {

// How many MIDI entries this thread is inside now: what the entry calls may end devices
// or start a rescan, which must then not wait for the entry to finish.
thread_local int t_midiEntryDepth = 0;

// The waits of _probeOutput are given in milliseconds and the answer event takes nanoseconds. The
// factor is a long long so that the product is 64-bit: a wait of 3000 ms gives 3,000,000,000,
// which a 32-bit int cannot hold.
constexpr long long kNanosecondsPerMillisecond = 1000LL * 1000;

/** The system synthesiser's output: never probed, paired or offered for clock. */
bool isSystemSynthesiser(const QString& name)
{
    // Both words must be present, so another port that carries only one of them is still treated
    // as a normal output.
    return name.contains(QLatin1String("Microsoft")) && name.contains(QLatin1String("Synth"));
}

/** The ALSA sequencer's through ports echo every identity request and never identify;
    probing them only costs time, but other programs receive our clock through them. */
bool isThroughPort(const QString& name)
{
    return name.contains(QLatin1String("Midi Through"));
}

/** The end of the first token of a byte-token text: its first blank, or 2 for a text of
    at most 2 characters (its only token); -1 when there is no token. */
int firstTokenEnd(const QString& text, bool first)
{
    if (first)
        return text.length() > 2 ? int(text.indexOf(QLatin1Char(' '))) : 2;
    // Traced with "F0 7E": the first call finds the blank at 2. The rest, "7E", has exactly 2
    // characters, so its end is 2 as well. After that an empty text is left, which gives -1 and
    // ends the caller's loop.
    if (text.length() < 3)
        return text.length() == 2 ? 2 : -1;
    return int(text.indexOf(QLatin1Char(' ')));
}

// Tests for ASCII digits only; digits of other scripts do not count.
bool hasDecimalDigit(const QString& text)
{
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

} // namespace

// ---- The analysis ----

void ControllerDeviceHandler::init(bool firstStart)
{
    // Tries the lock instead of waiting: when another thread is analysing, this call gives up with
    // a warning. The mutex is recursive, so re_init() and refreshDevices(), which already hold it
    // on this thread, get through.
    std::unique_lock<std::recursive_mutex> running(_initMutex, std::try_to_lock);
    if (!running.owns_lock()) {
        qCWarning(lcControllers)
            << "ControllerDeviceHandler should initialize, although it was not possible at that time!";
        return;
    }
    _analyse(firstStart);
}

void ControllerDeviceHandler::re_init()
{
    // Held over both steps, so that no other thread can start an analysis between deleting the
    // devices and building them anew.
    std::lock_guard<std::recursive_mutex> running(_initMutex);
    _deleteAllMidiDevices();
    init(false);
}

// Rebuilds all port tables from the device manager's current port lists. The order matters: shut
// the entry, clear the tables, create a listener per input, open the entry, probe the outputs one
// by one, name what is left over, then publish. The caller holds _initMutex.
void ControllerDeviceHandler::_analyse(bool firstStart)
{
    if (firstStart)
        _firstInit.store(true);

    // An analysis over devices still running would leave them behind: end them first.
    if (!_activeMidiDevices.isEmpty() || !_listeners.empty() || _beatClockSender)
        _deleteAllMidiDevices();
    _closeEntryGate();
    {
        // The gate is shut before the tables are emptied because the entry looks up
        // _listenerOfInput without this mutex.
        std::lock_guard<std::mutex> tables(_analysisMutex);
        _midiDeviceOfInput.clear();
        _pairs.clear();
        _listenerOfInput.clear();
        _outputPortNames.clear();
        _inputPortNames.clear();
        _clockOutputIndex.clear();
        _identifiedDevices.clear();
        // The device information is cached by input index, and after a new analysis the same index
        // can mean another port, so the cache is dropped.
        _loadedDeviceInfoInput = -1;
    }

    _openDevicesLog();
    _writeTextToFile(QStringLiteral("Starting Analysis of Connected MIDI Devices\n"), _devicesLog.get());
    _readKnownDevicesFile(_knownDevicesFile);

    std::list<std::string> inNames;
    std::list<std::string> outNames;
    // Without a device manager both name lists stay empty. The loops below, which use
    // _deviceManager unchecked, then have nothing to run over.
    if (_deviceManager != nullptr) {
        inNames = zemDeviceManagerLegacyHelper::getMIDIInDeviceNameListFromDeviceManager(_deviceManager);
        outNames = zemDeviceManagerLegacyHelper::getMIDIOutDeviceNameListFromDeviceManager(_deviceManager);
    }
    QStringList midiOutDevices;
    {
        std::lock_guard<std::mutex> tables(_analysisMutex);
        // The two lists are filled in step, so one index addresses the same input in both: once as
        // QString for display and matching, once as the exact name for the manager.
        _midiOriginalNames.clear();
        _originalPortNames.clear();
        for (const std::string& name : inNames) {
            qCDebug(lcControllers) << "adding device to _midiOriginalNames:" << QString::fromStdString(name);
            _midiOriginalNames.append(QString::fromStdString(name));
            _originalPortNames.push_back(name);
        }
        // The shown names start as the port names. Identification overwrites single entries later,
        // while _midiOriginalNames stays as it is, because ports are still recognised and paired
        // by the original name.
        _midiDeviceNames = _midiOriginalNames;
    }
    for (const std::string& name : outNames) {
        qCDebug(lcControllers) << "adding device to midiOutDevices:" << QString::fromStdString(name);
        midiOutDevices.append(QString::fromStdString(name));
    }
    _writeTextToFile(QStringLiteral("MIDI In Original Names: "), _devicesLog.get());
    for (int i = 0; i < _midiOriginalNames.size(); ++i)
        _writeTextToFile(QStringLiteral("Input: ") + QString::number(i) + _midiOriginalNames[i], _devicesLog.get());
    _writeTextToFile(QStringLiteral("MIDI Out Original Names: "), _devicesLog.get());
    for (int j = 0; j < midiOutDevices.size(); ++j)
        _writeTextToFile(QStringLiteral("Output: ") + QString::number(j) + midiOutDevices[j], _devicesLog.get());

    _writeTextToFile(QStringLiteral("Open All Input Devices"), _devicesLog.get());
    // Marks the inputs that the output probing has paired. Those left false get their own attempt
    // by driver name further down.
    std::vector<bool> handled(std::size_t(_midiOriginalNames.size()), false);
    for (int i = 0; i < _midiOriginalNames.size(); ++i) {
        auto listener = std::make_unique<MIDIListener>(this);
        listener->setMode(MIDIListener::Identification);
        // The table keeps a plain pointer; _listeners owns the object. The two must therefore be
        // emptied together, or the entry would find a listener that no longer exists.
        _listenerOfInput[i] = listener.get();
        _listeners.push_back(std::move(listener));
        if (zemMidiInDevice* port = _deviceManager->midiInDevice(_originalPortNames[std::size_t(i)]))
            _inputPortNames[i] = port->name();
    }

    std::vector<bool> probed(std::size_t(midiOutDevices.size()), false);
    for (int j = 0; j < midiOutDevices.size(); ++j) {
        const QString& name = midiOutDevices[j];
        if (isSystemSynthesiser(name))
            continue;
        zemMidiOutDevice* port = _getOpenedMidiOutputFromInIndex(j).get();
        if (port == nullptr)
            port = _deviceManager->midiOutDevice(name.toStdString());
        if (port == nullptr)
            continue;
        // An output the manager cannot provide gets no entry here and is not probed. Through ports
        // do get an entry, so they can be used, but they stay out of the probing.
        _outputPortNames[j] = port->name();
        probed[std::size_t(j)] = !isThroughPort(name);
    }

    // Opened only now, when each input has its listener. The answers to the requests sent below
    // come in through this gate, so with it shut no output would be paired by its answer.
    _listenersActive.store(1);

    for (int j = 0; j < midiOutDevices.size(); ++j) {
        if (!probed[std::size_t(j)])
            continue;
        // Outputs are probed strictly one after another. An answer arrives on some input without
        // saying which output caused it; the listener's current sender supplies that, and it can
        // name only one output at a time.
        _probeOutput(j);
        std::lock_guard<std::mutex> tables(_analysisMutex);
        const int k = _getInputDeviceIndexFromOutput(j);
        if (k >= 0 && std::size_t(k) < handled.size())
            handled[std::size_t(k)] = true;
    }

    _writeTextToFile(QStringLiteral(">>>>> Try identifying unpaired Inputs by name"), _devicesLog.get());
    for (int i = 0; i < _midiOriginalNames.size(); ++i) {
        if (handled[std::size_t(i)])
            continue;
        QString line;
        {
            // The line is built under the lock because it reads and may change _midiDeviceNames;
            // it is written to the log once the lock is released.
            std::lock_guard<std::mutex> tables(_analysisMutex);
            const QString& original = _midiOriginalNames[i];
            line = _identifyDeviceFromDriverName(i, original)
                ? QStringLiteral("Unpaired input ") + original + QStringLiteral("was identified by name: ")
                    + _midiDeviceNames[i]
                : QStringLiteral("Unpaired input ") + original + QStringLiteral("was not identified by name");
        }
        _writeTextToFile(line, _devicesLog.get());
    }

    for (const auto& listener : _listeners)
        listener->setMode(MIDIListener::Normal);

    // Done on the first start only, and before publishing, so before any device switch is
    // observed.
    if (firstStart)
        _restoreKeyboardAssignmentsAtStart();

    if (stateMap() != nullptr)
        _publish(midiOutDevices);

    _firstInit.store(false);
    updateActiveDeviceList();
    _closeDevicesLog();
}

// Finds the input that belongs to an output and the model behind it. It sends the known identity
// requests in turn until _identityAnswer reports a pairing. Without an answer it pairs by similar
// names, and when the answer gave no model it tries the driver name. It blocks the calling thread
// while it waits.
void ControllerDeviceHandler::_probeOutput(int output)
{
    const QString name = QString::fromStdString(_outputPortNames[output]);
    _writeTextToFile(QStringLiteral(">>>>>>> Try paring and identifying output ") + name, _devicesLog.get());
    // With -1 as sender, _identityAnswer ignores whatever comes in, so a leftover answer to the
    // previous output cannot be booked on this one.
    for (const auto& listener : _listeners)
        listener->setCurrentSender(-1);
    zemMidiOutDevice* port = _deviceManager->midiOutDevice(_outputPortNames[output]);
    _deviceIdentified.store(false);
    bool answered = false;
    bool paired = false;
    if (port != nullptr) {
        for (const QString& request : std::as_const(_idRequests)) {
            const zemMidiMessage message = _getSysexMessageFromSysexString(request);
            // Cleared before sending: an answer quicker than the reset must still count.
            _answerEvent->clear();
            // Set again for each request and on all listeners, since it is not known beforehand
            // which input will answer.
            for (const auto& listener : _listeners)
                listener->setCurrentSender(output);
            port->sendMessage(message);
            // The wait succeeds when _identityAnswer has paired an input. That does not mean the
            // model is known: _deviceIdentified tells this separately, and an unknown device still
            // goes on to the driver name attempt below.
            if (_answerEvent->wait(_answerWaitMs * kNanosecondsPerMillisecond)) {
                answered = true;
                paired = true;
                break;
            }
            _answerEvent->clear();
            _answerEvent->wait(_answerPauseMs * kNanosecondsPerMillisecond);
        }
    }
    // A late answer is no answer: nothing that arrives from here on pairs this output.
    for (const auto& listener : _listeners)
        listener->setCurrentSender(-1);

    // From here to the end the pairs and names are read and changed together, so the lock is kept.
    // The helpers called below do not lock themselves and rely on it. Where both mutexes are
    // needed, this one is taken before _logMutex; keep that order.
    std::unique_lock<std::mutex> tables(_analysisMutex);
    if (!answered) {
        _writeTextToFile(QStringLiteral("No valid answer from ") + name + QStringLiteral("Try paring from Driver name"),
                         _devicesLog.get());
        const int k = _findRelatedInputDeviceIndexByName(name);
        if (k < 0) {
            _writeTextToFile(QStringLiteral("Pairing by name not successful!"), _devicesLog.get());
        } else {
            _writeTextToFile(QStringLiteral("Pairing by name successful: ") + name
                                 + QStringLiteral(" paired with input: ") + _midiOriginalNames[k],
                             _devicesLog.get());
            _pairs[k] = output;
            paired = true;
        }
    }
    // Looked up after the attempt by name, so it finds the input whichever way the pair came
    // about, or gives -1 when there is none.
    const int k = _getInputDeviceIndexFromOutput(output);
    if (_deviceIdentified.load()) {
        if (k >= 0)
            _writeTextToFile(QStringLiteral("Output: ") + name + QStringLiteral("successfully identified and paired: ")
                                 + _midiDeviceNames[k],
                             _devicesLog.get());
        else
            _writeTextToFile(QStringLiteral("Error !! Output: ") + name
                                 + QStringLiteral("successfully identified but not paired!!"),
                             _devicesLog.get());
        return;
    }
    _writeTextToFile(QStringLiteral("Output: ") + name + QStringLiteral("didn't respond to identification attempt."),
                     _devicesLog.get());
    if (paired && k >= 0) {
        // The name tested here is that of the output, while the model found is stored for the
        // paired input, because devices are listed by input.
        if (_identifyDeviceFromDriverName(k, name))
            _writeTextToFile(QStringLiteral("Output: ") + name
                                 + QStringLiteral("successfully Identified by driver name: ") + _midiDeviceNames[k],
                             _devicesLog.get());
        else
            _writeTextToFile(QStringLiteral("Output: ") + name
                                 + QStringLiteral("could not be identified by driver name: "),
                             _devicesLog.get());
    }
}

// Shows the result in the state map: one switch per input, and the two choice lists for clock.
// Needs a state map; the caller checks this.
void ControllerDeviceHandler::_publish(const QStringList& midiOutDevices)
{
    // The old children are removed before the new ones are registered, otherwise devices of an
    // earlier analysis would remain in the list.
    if (_midiDevicesChildren)
        _midiDevicesChildren->replace(ChildListTranslator::createInitialState(), true);
    _deviceProperties.clear();

    const QStringList names = getConnectedMidiDeviceNameList();
    for (const QString& name : names) {
        zem::refptr<Property> device = _midiDevicesNode->registerProperty(
            name.toStdString(), TwoStateTranslator::createInitialState(true, true, "Inactive", "Active"), false, true,
            true);
        _deviceProperties.append(device);
        // Observed exactly once; being observed announces the switch, which switches the
        // input on.
        device->removeObserver(this);
        device->addObserver(this);
    }

    QString outputs = QStringLiteral("None");
    int position = 0;
    for (int j = 0; j < midiOutDevices.size(); ++j) {
        if (isSystemSynthesiser(midiOutDevices[j]))
            continue;
        // Maps the place in the offered list to the real output index, since skipped outputs leave
        // gaps. If output 0 is the system synthesiser and 1 and 2 are ordinary ports, place 0 maps
        // to 1 and place 1 to 2. The leading "None" of the list is not counted in these places.
        _clockOutputIndex[position++] = j;
        outputs += QLatin1Char(',') + midiOutDevices[j];
    }
    if (_mcOutDevices) {
        auto* list = translatorOf<StringListTranslator>(_mcOutDevices);
        // The chosen position is carried over into the new list. It is a position and not a name;
        // refreshDevices() sets it to 0, "None", before it rescans.
        const int current = list != nullptr ? list->currentIdx() : 0;
        _mcOutDevices->replace(StringListTranslator::createInitialState(current, 0, outputs.toStdString()), true);
    }

    QString inputs = QStringLiteral("None");
    for (const QString& name : std::as_const(_midiOriginalNames))
        inputs += QLatin1Char(',') + name;
    if (_mcInDevices) {
        auto* list = translatorOf<StringListTranslator>(_mcInDevices);
        const int current = list != nullptr ? list->currentIdx() : 0;
        _mcInDevices->replace(StringListTranslator::createInitialState(current, 0, inputs.toStdString()), true);
    }
}

// Rescans the ports at run time. Everything that uses a device is switched off first, then the
// devices are deleted and the analysis runs again.
void ControllerDeviceHandler::refreshDevices()
{
    // Held across the whole rescan: a rescan asked for while an analysis runs waits for it
    // instead of pulling the listeners from under it.
    std::lock_guard<std::recursive_mutex> running(_initMutex);
    // The refresh control is locked for the duration of the rescan and released at the end.
    _setEditable(_refreshControllerDevices ? _refreshControllerDevices->translator() : nullptr, false);
    // Position 0 is "None" in both lists. Resetting them here also keeps _publish from carrying an
    // old position over to a list whose ports may have changed.
    for (const zem::refptr<Property>& list : {_mcInDevices, _mcOutDevices}) {
        if (auto* choice = translatorOf<StringListTranslator>(list))
            choice->setCurrentIdx(0);
    }
    if (auto* children = translatorOf<ChildListTranslator>(_midiDevicesChildren)) {
        StateMap* map = stateMap();
        const std::string base = _midiDevicesNode->path() + "/";
        for (const QString& child : children->children()) {
            const std::string path = base + child.toStdString();
            if (map == nullptr || !map->propertyExists(path.c_str()))
                continue;
            // The switches are turned off while their properties and devices still exist;
            // afterwards the child list is emptied and the devices are deleted.
            if (auto* twoState = dynamic_cast<TwoStateTranslator*>(map->getProperty(path.c_str())->translator()))
                twoState->toggle(false);
        }
    }
    if (_midiDevicesChildren)
        _midiDevicesChildren->replace(ChildListTranslator::createInitialState(), true);
    _deviceProperties.clear();
    _deleteAllMidiDevices();
    init(false);
    _setEditable(_refreshControllerDevices ? _refreshControllerDevices->translator() : nullptr, true);
}

// Writes the names of all switched-on inputs, one per line, into one text property. With no switch
// on, the text becomes empty.
void ControllerDeviceHandler::updateActiveDeviceList()
{
    if (!_formatedActiveDeviceList || !_midiDevicesNode)
        return;
    const QStringList names = getConnectedMidiDeviceNameList();
    QString text;
    if (auto* children = translatorOf<ChildListTranslator>(_midiDevicesChildren)) {
        StateMap* map = stateMap();
        const std::string base = _midiDevicesNode->path() + "/";
        const QStringList list = children->children();
        for (int i = 0; i < list.size(); ++i) {
            const std::string path = base + list[i].toStdString();
            if (!map->propertyExists(path.c_str()))
                continue;
            auto* twoState = dynamic_cast<TwoStateTranslator*>(map->getProperty(path.c_str())->translator());
            // The place in the child list is taken as the input index, which matches the order in
            // which _publish registers the switches. The bound protects against a name list that
            // is shorter than the child list.
            if (twoState != nullptr && twoState->state() && i < names.size())
                text += names[i] + QLatin1Char('\n');
        }
    }
    _formatedActiveDeviceList->replace(StringTranslator::createInitialState(text.toStdString(), false), true);
}

QStringList ControllerDeviceHandler::getConnectedMidiDeviceNameList() const
{
    std::lock_guard<std::mutex> tables(_analysisMutex);
    // Returns a copy taken under the lock, so the caller can walk through it while an analysis
    // changes the names.
    return _midiDeviceNames;
}

// ---- The MIDI entry ----

void ControllerDeviceHandler::handleIncomingMidiMessage(zemMidiInDevice* device, zemMidiMessage* messages, int count)
{
    if (device == nullptr || messages == nullptr)
        return;
    // Counted before the gate is tested, not after. _closeEntryGate shuts the gate first and reads
    // the count second, so either this thread sees the shut gate or the closing thread sees this
    // entry and waits for it.
    _entriesInFlight.fetch_add(1);
    if (_listenersActive.load() > 0) {
        const int input = _getIndexForInputDevice(device);
        if (MIDIListener* listener = _getListenerFromInIndex(input)) {
            ++t_midiEntryDepth;
            // What a message sets off may shut the gate (a device switched off, a rescan):
            // the rest of the packet is dropped then.
            for (int i = 0; i < count && _listenersActive.load() > 0; ++i)
                listener->handleIncomingMidiMessage(device, messages[i]);
            --t_midiEntryDepth;
        }
    }
    _entriesInFlight.fetch_sub(1);
}

// Stops incoming MIDI and returns when no thread is inside the entry any more, except when called
// from within an entry.
void ControllerDeviceHandler::_closeEntryGate()
{
    _listenersActive.store(0);
    // A thread that is itself inside the entry is part of the count, so waiting for zero would
    // never end. In that case the packet loop sees the shut gate and drops the rest.
    if (t_midiEntryDepth > 0)
        return;
    while (_entriesInFlight.load() > 0)
        std::this_thread::yield();
}

// Ends the current listeners. The gate must be shut before, as a listener may otherwise be
// destroyed while another thread is still in it.
void ControllerDeviceHandler::_retireListeners()
{
    // Inside an entry one of these listeners is still running further up the call stack. They are
    // moved aside and stay alive until a later call from outside an entry clears them.
    if (t_midiEntryDepth > 0) {
        for (auto& listener : _listeners)
            _retiredListeners.push_back(std::move(listener));
    } else {
        _retiredListeners.clear();
    }
    _listeners.clear();
}

// Receives an identity answer, pairs the input it came from with the output being probed and wakes
// _probeOutput. Each answer uses up the listener's sender, so one request leads to at most one
// pairing per listener.
void ControllerDeviceHandler::_identityAnswer(MIDIListener* listener, zemMidiInDevice* port,
                                              const zemMidiMessage& message)
{
    const std::string portName = port->name();
    qCDebug(lcControllers, "DeviceHandler: Handle incoming sysex from: %s", portName.c_str());
    const int input = _getIndexForInputDevice(port);
    if (input < 0 || isThroughPort(_midiOriginalNames[input]))
        return;

    std::unique_lock<std::mutex> tables(_analysisMutex);
    const int sender = listener->currentSender();
    // No probe is waiting: either the output's time has run out or this listener has already given
    // its answer.
    if (sender < 0)
        return;
    // An input keeps its first output. A further answer on it changes nothing and does not signal
    // the event, so the probe goes on waiting for another input.
    if (_pairs.count(input) != 0) {
        qCDebug(lcControllers, "DeviceHandler: Device had already responded");
        _writeTextToFile(QStringLiteral("Output Answered but is paired already"), _devicesLog.get());
        listener->setCurrentSender(-1);
        return;
    }
    qCDebug(lcControllers, "DeviceHandler: Device: %d answered, Pairing it with output device: %d", input, sender);
    _writeTextToFile(QStringLiteral("DeviceHandler: Device answered, Pairing it with output device"),
                     _devicesLog.get());
    // The pair is stored before the model is looked up, so a device that answers but matches no
    // known pattern is still paired.
    _pairs[input] = sender;
    if (_identifyDeviceFromIdRequestAnswer(input, message.sysExData(), message.sysExLength())) {
        qCDebug(lcControllers, "DeviceHandler: Device: %d answered", input);
        _writeTextToFile(QStringLiteral("DeviceHandler: Device: ") + QString::number(input)
                             + QStringLiteral(" answered"),
                         _devicesLog.get());
        _deviceIdentified.store(true);
    }
    listener->setCurrentSender(-1);
    // Released before the event is posted, because the woken _probeOutput takes the same mutex
    // right away.
    tables.unlock();
    _answerEvent->post();
}

MIDIListener* ControllerDeviceHandler::_getListenerFromInIndex(int input) const
{
    // An unknown port has the index -1, which is not in the table, so the entry gets null and
    // ignores the message.
    const auto found = _listenerOfInput.find(input);
    return found != _listenerOfInput.end() ? found->second : nullptr;
}

int ControllerDeviceHandler::_getIndexForInputDevice(zemMidiInDevice* device) const
{
    if (device == nullptr)
        return -1;
    const std::string name = device->name();
    for (std::size_t i = 0; i < _originalPortNames.size(); ++i) {
        // Ports are told apart by name only. If two inputs have the same name, the first index is
        // returned for both.
        if (_originalPortNames[i] == name)
            return int(i);
    }
    return -1;
}

zem::refptr<zemMidiInDevice> ControllerDeviceHandler::_getOpenedMidiInputFromInIndex(int input) const
{
    const auto found = _inputPortNames.find(input);
    if (found == _inputPortNames.end() || _deviceManager == nullptr)
        return nullptr;
    // Only the name is kept, and the manager is asked again on each call; the result therefore
    // follows what the manager has at that moment.
    return _deviceManager->midiInDevice(found->second);
}

zem::refptr<zemMidiOutDevice> ControllerDeviceHandler::_getOpenedMidiOutputFromInIndex(int output) const
{
    const auto found = _outputPortNames.find(output);
    if (found == _outputPortNames.end() || _deviceManager == nullptr)
        return nullptr;
    return _deviceManager->midiOutDevice(found->second);
}

// Searches the pairs backwards, from output to input. The map is ordered by input, so the lowest
// index wins if an output were paired twice. The caller holds _analysisMutex during an analysis.
int ControllerDeviceHandler::_getInputDeviceIndexFromOutput(int output) const
{
    for (const auto& [input, paired] : _pairs) {
        if (paired == output)
            return input;
    }
    return -1;
}

// ---- Identification ----

zemMidiMessage ControllerDeviceHandler::_getSysexMessageFromSysexString(QString text)
{
    // Two hex digits and a blank take 3 characters and the last token has no blank: "F0 7E F7" has
    // 8 characters, 8 / 3 + 1 = 3 bytes.
    const int capacity = text.length() / 3 + 1;
    std::vector<unsigned char> bytes;
    int end = firstTokenEnd(text, true);
    while (end >= 0) {
        bool ok = false;
        const unsigned value = text.left(end).toUInt(&ok, 16);
        // One token that is not hexadecimal, or more bytes than the length allows, rejects the
        // whole text. The result is an empty message, not the part read so far.
        if (!ok || int(bytes.size()) >= capacity)
            return zemMidiMessage::createSysEx(nullptr, 0);
        bytes.push_back(static_cast<unsigned char>(value & 0xFF));
        text = text.mid(end + 1);
        end = firstTokenEnd(text, false);
    }
    return zemMidiMessage::createSysEx(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// Compares an answer with the pattern of each known device; the first match in list order is
// taken. The caller holds _analysisMutex.
bool ControllerDeviceHandler::_identifyDeviceFromIdRequestAnswer(int input, const unsigned char* data, int length)
{
    if (data == nullptr || input < 0 || input >= _midiDeviceNames.size())
        return false;
    for (const auto& known : _knownDevices) {
        QString pattern = known->idRequestAnswer;
        const int patternLength = pattern.length();
        if (patternLength < 2 || length < patternLength / 3 + 1)
            continue;
        bool candidate = true;
        int end = firstTokenEnd(pattern, true);
        for (int k = 0; candidate && end >= 0 && k < length; ++k) {
            const QString token = pattern.left(end);
            bool ok = false;
            const unsigned value = token.toUInt(&ok, 16);
            candidate = ok ? value == data[k] : token == QLatin1String("??");
            pattern = pattern.mid(end + 1);
            end = firstTokenEnd(pattern, false);
        }
        if (!candidate)
            continue;
        _identifiedDevices[input] = *known;
        _midiDeviceNames[input] = _getIndexedDeviceName(known->name);
        return true;
    }
    return false;
}

// Guesses the input for an output that did not answer. Inputs that already have a partner and
// through ports are left out, and the first similar name is taken.
int ControllerDeviceHandler::_findRelatedInputDeviceIndexByName(const QString& outputName) const
{
    const QString outShort = outputName.left(8);
    QString stripped = outputName;
    for (const char* noise : {"Midi::Out::", "Input", "Output", "MIDI", "port", "from", "to"})
        stripped.remove(QLatin1String(noise), Qt::CaseInsensitive);
    for (int i = 0; i < _midiOriginalNames.size(); ++i) {
        if (_pairs.count(i) != 0)
            continue;
        const QString& name = _midiOriginalNames[i];
        if (isThroughPort(name))
            continue;
        const QString inShort = name.left(8);
        // Four tests, any of which is enough. "Pad MIDI Output" and "Pad MIDI Input" do not
        // contain each other, but their first 8 characters, "Pad MIDI", agree. The tests on the
        // full names ignore case, the ones on the first 8 characters do not.
        if (name.contains(outputName, Qt::CaseInsensitive) || name.contains(stripped, Qt::CaseInsensitive)
            || outShort.contains(inShort) || inShort.contains(outShort)) {
            qCDebug(lcControllers) << "Paring" << name << "with" << outputName;
            return i;
        }
    }
    return -1;
}

// Looks for the first known device whose name rule fits. All required parts must occur in the
// driver name and none of the excluded ones, ignoring case. The caller holds _analysisMutex.
bool ControllerDeviceHandler::_identifyDeviceFromDriverName(int input, QString driverName)
{
    if (input < 0 || input >= _midiDeviceNames.size())
        return false;
    for (const auto& known : _knownDevices) {
        const QString& rule = known->driverNameContains;
        // A device without a rule is skipped, since a rule with no parts would fit every driver
        // name.
        if (rule.isEmpty())
            continue;
        bool matches = true;
        for (const QString& required : _getMustContainStrings(rule, false))
            matches = matches && driverName.contains(required, Qt::CaseInsensitive);
        for (const QString& excluded : _getMustContainStrings(rule, true))
            matches = matches && !driverName.contains(excluded, Qt::CaseInsensitive);
        if (!matches)
            continue;
        _identifiedDevices[input] = *known;
        _midiDeviceNames[input] = _getIndexedDeviceName(known->name);
        return true;
    }
    return false;
}

// Splits a rule at "+" and returns either the required parts or, without their "!", the excluded
// ones. "Deck+One+!Mini" gives "Deck" and "One" for false, and "Mini" for true.
QStringList ControllerDeviceHandler::_getMustContainStrings(QString rule, bool excluded)
{
    auto partEnd = [](const QString& rest) {
        if (rest.length() <= 2)
            return int(rest.length());
        const int plus = int(rest.indexOf(QLatin1Char('+')));
        return plus < 0 ? int(rest.length()) : plus;
    };
    QStringList parts;
    // An end of 0 stops the loop: this is the case when the rule is used up, since taking the
    // middle of a text past its end gives an empty one.
    for (int end = partEnd(rule); end > 0; end = partEnd(rule)) {
        const QString part = rule.left(end);
        const bool exclusion = part.startsWith(QLatin1Char('!'));
        if (excluded && exclusion)
            parts.append(part.mid(1));
        else if (!excluded && !exclusion)
            parts.append(part);
        rule = rule.mid(end + 1);
    }
    return parts;
}

// Makes the name of a second identical device distinct, as the names become the paths of the
// switches. The loop repeats until the name is free.
QString ControllerDeviceHandler::_getIndexedDeviceName(QString name) const
{
    while (_midiDeviceNames.contains(name)) {
        const int length = name.length();
        const QChar beforeLast = length >= 2 ? name[length - 2] : QChar();
        const int value =
            beforeLast >= QLatin1Char('0') && beforeLast <= QLatin1Char('9') ? beforeLast.unicode() - '0' : -1;
        // The counter is the character before the closing bracket. If "Deck" is taken, it becomes
        // "Deck (2)"; if that is taken too, the 2 is read, the last 3 characters are cut off and
        // "Deck (3)" results.
        if (hasDecimalDigit(name) && value >= 2)
            name = name.left(length - 3) + QLatin1Char('(') + QString::number(value + 1) + QLatin1Char(')');
        else
            name += QStringLiteral(" (2)");
    }
    return name;
}

// ---- MIDIDevices.log ----

bool ControllerDeviceHandler::_openDevicesLog()
{
    if (!_writeDevicesLog.load())
        return false;
    std::lock_guard<std::mutex> log(_logMutex);
    if (_devicesLog)
        return _devicesLog->isOpen() || _devicesLog->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    StateMap* map = stateMap();
    const std::string location = std::string("/Engine/Locations/") + controls::location::kLogPath;
    // Without a log location no file object is created. The analysis still runs, as
    // _writeTextToFile ignores a null file.
    if (map == nullptr || !map->propertyExists(location.c_str()))
        return false;
    // The run's first analysis starts the file afresh; later ones append.
    _devicesLog = std::make_unique<QFile>(
        LocationControl::getLocation(map, controls::location::kLogPath).filePath(QStringLiteral("MIDIDevices.log")));
    return _devicesLog->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
}

void ControllerDeviceHandler::_closeDevicesLog()
{
    std::lock_guard<std::mutex> log(_logMutex);
    // The file is closed but the object is kept; its existence tells the next _openDevicesLog to
    // append instead of starting afresh.
    if (_devicesLog)
        _devicesLog->close();
}

void ControllerDeviceHandler::_writeTextToFile(QString text, QFile* file)
{
    if (!_writeDevicesLog.load() || file == nullptr)
        return;
    std::lock_guard<std::mutex> log(_logMutex);
    if (!file->isOpen())
        return;
    file->write((text + QLatin1Char('\n')).toUtf8());
    // Flushed after each line, so the log can be followed while an analysis is still waiting for
    // answers.
    file->flush();
}

void ControllerDeviceHandler::_appendToDevicesLog(const QString& line)
{
    if (!_writeDevicesLog.load())
        return;
    {
        std::lock_guard<std::mutex> log(_logMutex);
        if (!_devicesLog)
            return;
        if (!_devicesLog->isOpen()) {
            // Outside an analysis the file is opened for the line alone.
            if (!_devicesLog->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
                return;
            _devicesLog->write((line + QLatin1Char('\n')).toUtf8());
            _devicesLog->close();
            return;
        }
    }
    // Reached when an analysis has the file open. The block above has released _logMutex by now;
    // _writeTextToFile takes it again, and it is not recursive.
    _writeTextToFile(line, _devicesLog.get());
}

// ---- Device information of an identified input ----

bool ControllerDeviceHandler::_updateDeviceInfos(int input)
{
    if (input < 0)
        return false;
    QString deviceInfo;
    {
        std::lock_guard<std::mutex> tables(_analysisMutex);
        const auto found = _identifiedDevices.find(input);
        if (found == _identifiedDevices.end())
            return false;
        deviceInfo = found->second.deviceInfo;
    }
    if (input == _loadedDeviceInfoInput)
        return !deviceInfo.isEmpty();
    if (deviceInfo.isEmpty())
        return false;
    // After a failed read the cache is marked as empty, so the next request tries the file again.
    _loadedDeviceInfoInput = _readDeviceInfoFile(_deviceInfoFolder + deviceInfo) ? input : -1;
    return true;
}

namespace {

template <typename T>
const QList<T>* noneWhenEmpty(const QList<T>* list)
{
    // Merges "no list" and "empty list" into null, so that callers need only one test.
    return list != nullptr && !list->isEmpty() ? list : nullptr;
}

} // namespace

// The returned list belongs to the handler, which holds the information of one input at a time;
// use it before asking for another input. The same holds for the four list getters that follow.
const QList<ControllerDeviceHandler::MessageInfo>*
ControllerDeviceHandler::getInputDeviceMessageInfos(int input, bool inputControls)
{
    if (!_updateDeviceInfos(input))
        return nullptr;
    return noneWhenEmpty(inputControls ? _inputControls.get() : _outputControls.get());
}

const QList<ControllerDeviceHandler::MessageInfo>* ControllerDeviceHandler::getInputDeviceLearnIgnoreMessages(int input)
{
    return _updateDeviceInfos(input) ? noneWhenEmpty(_learnIgnoreMessages.get()) : nullptr;
}

const QList<ControllerDeviceHandler::SysexMsg>* ControllerDeviceHandler::getOutputDeviceInitMessages(int input)
{
    return _updateDeviceInfos(input) ? noneWhenEmpty(_initMessages.get()) : nullptr;
}

const QList<ControllerDeviceHandler::SysexMsg>* ControllerDeviceHandler::getOutputDeviceReleaseMessages(int input)
{
    return _updateDeviceInfos(input) ? noneWhenEmpty(_releaseMessages.get()) : nullptr;
}

const QList<ControllerDeviceHandler::SysexMsg>* ControllerDeviceHandler::getOutputDeviceSynchronizeMessages(int input)
{
    return _updateDeviceInfos(input) ? noneWhenEmpty(_synchronizeMessages.get()) : nullptr;
}

QString ControllerDeviceHandler::getDeviceTranslatorName(int input)
{
    // An input without device information gives a null string, not the bare folder.
    return _updateDeviceInfos(input) ? _translatorFolder + _translatorName : QString();
}

void ControllerDeviceHandler::applyInputDeviceJogSettings(int input)
{
    StateMap* map = stateMap();
    if (map == nullptr || !_updateDeviceInfos(input))
        return;
    // A time of 0 or less leaves the preference untouched. For the tolerance below 0 is a valid
    // list position, so only negative values mean that nothing is to be set.
    if (_wheelStoppedTime > 0 && map->propertyExists("/Engine/Preferences/WheelStoppedMovingTime")) {
        if (auto* time = dynamic_cast<NormalizedFloatTranslator*>(
                map->getProperty("/Engine/Preferences/WheelStoppedMovingTime")->translator()))
            time->setUnnormalized(float(_wheelStoppedTime));
    }
    if (_platterSpeedTolerance >= 0 && map->propertyExists("/Engine/Preferences/PlatterSpeedTolerance")) {
        if (auto* tolerance = dynamic_cast<StringListTranslator*>(
                map->getProperty("/Engine/Preferences/PlatterSpeedTolerance")->translator()))
            tolerance->setCurrentIdx(_platterSpeedTolerance);
    }
}

void ControllerDeviceHandler::setIdentityWaits(int answerMs, int pauseMs)
{
    // Both times apply per request, so a silent output costs their sum times the number of
    // requests: with 100 ms, 50 ms and 2 requests that is 300 ms.
    _answerWaitMs = answerMs;
    _answerPauseMs = pauseMs;
}

std::map<int, int> ControllerDeviceHandler::pairs() const
{
    std::lock_guard<std::mutex> tables(_analysisMutex);
    // A copy with the input as key and the output as value.
    return _pairs;
}

bool ControllerDeviceHandler::identifiedDevice(int input, KnownDevice* device) const
{
    std::lock_guard<std::mutex> tables(_analysisMutex);
    const auto found = _identifiedDevices.find(input);
    if (found == _identifiedDevices.end())
        return false;
    // The caller may pass null just to learn whether the input is identified. If it is not, the
    // target is left unchanged.
    if (device != nullptr)
        *device = found->second;
    return true;
}
