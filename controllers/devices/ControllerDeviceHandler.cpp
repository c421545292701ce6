/*
 * Builds the controller layer's node and reacts to what is set on it. The constructor creates the
 * operator first, then registers the properties, then creates the keyboard device, which is handed
 * the operator. After that, control arrives through stateChanged(), which finds the property by
 * identity and passes it to the device switches, the clock routing, the learner or the deck
 * indicators. MIDI activity takes a separate path: MIDIActivity() lights a lamp and starts a hold,
 * and timeUpdate() runs that hold down.
 */
#include "controllers/devices/ControllerDeviceHandler.h"

#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/DelayedReactivate.h"
#include "controllers/devices/KeyboardDevice.h"
#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/MIDIListener.h"
#include "controls/base/ControllerStates.h"
#include "engine/clock/MidiBeatClockHandler.h"
#include "foundation/base/Node.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/WakeUpSignal.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QFile>

#include <string>

namespace {

/** How long one activity pulse keeps the lamp from pulsing again, in timer seconds. */
constexpr double kActivityHoldSeconds = 0.25;

/** Changes of a higher type come from controller-side bookkeeping and mean nothing here. */
constexpr int kHighestHandledChangeType = 4;

const char* const kConstantWriteDevicesLog = "/Constants/WriteMIDIDevicesLog";

/** How long a device switch stays locked after it switched its input on. */
constexpr double kDeviceSwitchLockMs = 3000.0;

/** "State 1," to "State 128,": the 128 entries of the view and fader switches. */
QString hundredTwentyEightStates()
{
    QString entries;
    for (int i = 1; i <= 128; ++i)
        entries += QStringLiteral("State %1,").arg(i);
    return entries;
}

} // namespace

ControllerDeviceHandler::ControllerDeviceHandler(zem::Node* parent, StateMap* map, AssignmentLearner* learner,
                                                 MidiBeatClockHandler* clockHandler, PellorTimer* timer,
                                                 zemDeviceManager* deviceManager)
    : PellorNode(parent, "ControllerDevicesControl", map, nullptr)
    , _deviceManager(deviceManager)
    , _answerEvent(std::make_unique<WakeUpSignal>())
{
    // Devices switched on from other threads lock their switch from the main thread.
    DelayedReactivate::prepareMainThread();
    // A node beside the handler, not below it: the editor finds it at "/Engine/AssignmentOperator".
    _assignmentOperator = new AssignmentOperator(parent, map, this);
    _assignmentLearner = learner;
    // The learner and the handler both hold the operator from here on, so it can outlive the
    // handler.
    if (_assignmentLearner)
        _assignmentLearner->setAssignmentOperator(_assignmentOperator.get());
    _firstInit.store(true);

    _timer = timer;
    if (_timer) {
        m_timer = timer;
        _timer->registerReceiver(this);
    }

    // Without a map the property members stay null, and the code below has to cope with that.
    if (map != nullptr)
        _registerProperties(map);

    _midiBeatClockHandler = clockHandler;

    // The post-increment gives the keyboard index 0 and leaves 1 for the next device. The handler
    // owns this plain pointer and deletes it in its destructor, after taking the device out of the
    // operator.
    _keyboardDevice =
        new KeyboardDevice(_nextDeviceIndex++, QStringLiteral("Keyboard"), map, learner, _assignmentOperator.get());
    _assignmentOperator->registerControllerDevice(_keyboardDevice, AssignmentOperator::KeyboardKind,
                                                  QStringLiteral("Keyboard"));
    // Learned keys are written as they are learned, not only at quit, so a crash keeps them.
    _keyboardDevice->setLearnedHandler([this] { _storeLearnedKeyboardAssignments(); });

    _firstInit.store(false);
    // A hold that is not above zero means the lamp may pulse, so the first message in either
    // direction lights it.
    _midiInActivityHold.store(-1.0);
    _midiOutActivityHold.store(-1.0);
}

ControllerDeviceHandler::ControllerDeviceHandler()
    : ControllerDeviceHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
{
}

// Takes the layer down from the users to the services: log, node and device data first, then the
// devices, then the properties, and the operator and learner last, since the devices hold
// references to both.
ControllerDeviceHandler::~ControllerDeviceHandler()
{
    {
        // Log lines may be written from any thread, so the file is closed under the same mutex
        // that guards the writers.
        std::lock_guard<std::mutex> log(_logMutex);
        _devicesLog.reset();
    }
    if (_midiDevicesNode) {
        removeChildNode(_midiDevicesNode.get());
        _midiDevicesNode.reset();
    }
    _deleteLists();
    clearDeviceInfos();

    // The operator may outlive the handler (the learner holds it too): it must not keep
    // a device that is gone.
    if (_assignmentOperator)
        _assignmentOperator->unregisterControllerDevice(_keyboardDevice);
    delete _keyboardDevice;
    _keyboardDevice = nullptr;
    _deleteAllMidiDevices();
    // Listeners that were let go from inside the MIDI entry are parked in this list; what is left
    // of them ends here, after the devices.
    _retiredListeners.clear();

    // The devices-log constant lives outside this node and was observed by a direct addObserver(),
    // so the handler must take itself off again or the constant would go on notifying a destroyed
    // object. Slots are null when there was no map.
    for (zem::refptr<Property>& status : _statusProperties) {
        if (status)
            status->removeObserver(this);
        status.reset();
    }
    _deviceProperties.clear();
    _controlStatesChildren.reset();
    _controlStatesForFadersChildren.reset();
    _mcInDevices.reset();
    _mcOutDevices.reset();
    _waitingForDownbeat.reset();
    _refreshControllerDevices.reset();
    _escapeLearning.reset();
    _deckSwitchLeft.reset();
    _deckSwitchRight.reset();
    _midiDevicesChildren.reset();
    _autoDetect.reset();
    _formatedActiveDeviceList.reset();
    _deletedProperty.reset();
    _midiBeatClockHandler.reset();
    _timer.reset();
    _assignmentOperator.reset();
    _assignmentLearner.reset();
}

zem::refptr<Property> ControllerDeviceHandler::_register(const char* name, const State& initial, bool observe,
                                                         bool listed)
{
    // Forced: every start begins from the initial State, nothing of this node comes from
    // the engine state file.
    return registerProperty(name, initial, observe, true, listed);
}

// Registers the node's properties in an order that matters: the child lists are fetched before the
// control states that enter their names in them, and the "MIDIDevices" node exists before its
// children property is looked up by path.
void ControllerDeviceHandler::_registerProperties(StateMap* map)
{
    _controlStatesChildren = map->getProperty("/Engine/ControlStates/children");
    _controlStatesForFadersChildren = map->getProperty("/Engine/ControlStatesForFaders/children");

    const QString released = QStringLiteral("Released,Pressed");
    const QString elapsed = QStringLiteral("Elapsed,Remaining");
    const QString twoStates = QStringLiteral("State A,State B");
    // Shift is the one state that passes false for alsoForFaders, so it is listed among the
    // control states but not among those for faders. The last argument is true in each of these
    // calls, which puts the states back to their first entry even when they exist already.
    _addControlState(QStringLiteral("Shift"), released, false, true);
    _addControlState(QStringLiteral("Alt"), released, true, true);
    _addControlState(QStringLiteral("Control"), released, true, true);
    _addControlState(QStringLiteral("CapsLock"), QStringLiteral("Unlocked,Locked"), true, true);
    _addControlState(QStringLiteral("GlobalQuickCueMode"), QStringLiteral("Jump,Set"), true, true);
    for (int deck = 1; deck <= 4; ++deck)
        _addControlState(QStringLiteral("TimeModeDeck%1").arg(deck), elapsed, true, true);
    _addControlState(QStringLiteral("GlobalTimeMode"), elapsed, true, true);
    for (int user = 1; user <= 4; ++user)
        _addControlState(QStringLiteral("User%1--2States").arg(user), twoStates, true, true);
    _addControlState(QStringLiteral("User5--3States"), QStringLiteral("State A,State B,State C"), true, true);
    _addControlState(QStringLiteral("User6--4States"), QStringLiteral("State A,State B,State C,State D"), true, true);
    const QString states128 = hundredTwentyEightStates();
    _addControlState(QStringLiteral("ViewSwitch"), states128, true, true);
    _addControlState(QStringLiteral("FaderSwitch"), states128, true, true);
    _addControlState(QStringLiteral("TriggerLeft"), twoStates, true, true);
    _addControlState(QStringLiteral("TriggerRight"), twoStates, true, true);

    _midiDevicesNode = new PellorNode(this, "MIDIDevices", map, nullptr);
    addChildNode(_midiDevicesNode.get());
    _midiDevicesChildren = map->getProperty((_midiDevicesNode->path() + "/children").c_str());

    // Both clock lists begin with "None" alone at position 0. Ports therefore start at position 1,
    // and _reactToClockChoice() subtracts one to get back to an index.
    const std::string none("None");
    _mcInDevices = _register("MCInDevices", StringListTranslator::createInitialState(0, 0, none), true, true);
    _mcOutDevices = _register("MCOutDevices", StringListTranslator::createInitialState(0, 0, none), true, true);
    _waitingForDownbeat = map->getProperty("/Engine/Master/WaitingForDownbeat");
    _refreshControllerDevices =
        _register("RefreshControllerDevices",
                  ActionTriggerTranslator::createInitialState(false, false, "Idle", "Action"), true, false);
    _escapeLearning = _register(
        "EscapeLearning", ActionTriggerTranslator::createInitialState(false, false, "Idle", "Action"), true, false);
    _deletedProperty =
        _register("DeletedProperty", StringTranslator::createInitialState(std::string(), false), true, false);

    // The indicators start in agreement with the two switches registered below: left on deck 2,
    // right on deck 3. For deck 2 the slot is 1, so element 0 + 1 starts as "Yes"; for deck 3 the
    // slot is 2, so element 4 + 2 = 6 does.
    for (int deck = 1; deck <= 4; ++deck) {
        const int slot = deck - 1;
        const bool left = deck == 2;
        const bool right = deck == 3;
        _statusProperties[LeftDeckSwitchAtDeck1 + slot] =
            _register(QStringLiteral("LeftDeckSwitchAtDeck%1").arg(deck).toUtf8().constData(),
                      TwoStateTranslator::createInitialState(left, left, "No", "Yes"), true, false);
        _statusProperties[RightDeckSwitchAtDeck1 + slot] =
            _register(QStringLiteral("RightDeckSwitchAtDeck%1").arg(deck).toUtf8().constData(),
                      TwoStateTranslator::createInitialState(right, right, "No", "Yes"), true, false);
    }
    const std::string decks("Deck 1,Deck 2,Deck 3,Deck 4");
    // Entries count from zero, so 1 is "Deck 2" and 2 is "Deck 3". Change these together with the
    // indicators' initial values above.
    _deckSwitchLeft = _register("DeckSwitchLeft", StringListTranslator::createInitialState(1, 1, decks), true, false);
    _deckSwitchRight = _register("DeckSwitchRight", StringListTranslator::createInitialState(2, 2, decks), true, false);

    _autoDetect =
        _register("AutoDetect", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), true, false);
    // This text and the two lamps are registered without observing: the handler writes them itself
    // and has no reaction to them in stateChanged().
    _formatedActiveDeviceList =
        _register("FormatedActiveDeviceList", StringTranslator::createInitialState(std::string(), false), false, false);
    _statusProperties[MIDIOutActivity] =
        _register("MIDIOutActivity",
                  ActionTriggerTranslator::createInitialState(false, false, "No Activity", "Activity"), false, false);
    _statusProperties[MIDIInActivity] =
        _register("MIDIInActivity",
                  ActionTriggerTranslator::createInitialState(false, false, "No Activity", "Activity"), false, false);

    // Applied at once when the constants are loaded already, else when the engine root
    // tells every observer at the end of start-up.
    _statusProperties[WriteMIDIDevicesLog] = map->getProperty(kConstantWriteDevicesLog);
    _statusProperties[WriteMIDIDevicesLog]->addObserver(this);
}

void ControllerDeviceHandler::_addControlState(QString name, QString entries, bool alsoForFaders, bool always)
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    // The path serves the existence test only; registerControlState() is given the bare name.
    const QByteArray path = ("/Engine/ControlStates/" + name).toUtf8();
    if (map->propertyExists(path.constData()) && !always)
        return;
    const QByteArray nameBytes = name.toUtf8();
    controls::registerControlState(map, nameBytes.constData(), entries.toUtf8().constData());
    if (auto* all = translatorOf<ChildListTranslator>(_controlStatesChildren))
        all->addChild(nameBytes.constData(), "");
    if (alsoForFaders) {
        if (auto* faders = translatorOf<ChildListTranslator>(_controlStatesForFadersChildren))
            faders->addChild(nameBytes.constData(), "");
    }
}

void ControllerDeviceHandler::_deleteLists()
{
    // The vector owns the models, so pointers taken from knownDevices() end here. The identity
    // requests are a separate list and stay.
    _knownDevices.clear();
}

void ControllerDeviceHandler::translatorChanged(Property*, Translator*) {}

void ControllerDeviceHandler::_toggle(const zem::refptr<Property>& property, bool on)
{
    if (auto* twoState = translatorOf<TwoStateTranslator>(property))
        twoState->toggle(on);
}

// Compares the property with the members one after the other and returns after the first that
// fits. Each branch checks the translator's type itself, so a property with an unexpected
// translator is ignored.
void ControllerDeviceHandler::stateChanged(Property* property)
{
    // Unregistered members are null too, so without this test a null property would match the
    // first of them.
    if (property == nullptr)
        return;
    Translator* translator = property->translator();
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator)) {
        // Applies to every branch below: a change of type 4 still passes, one of type 5 is
        // dropped.
        if (controller->lastChangeType() > kHighestHandledChangeType)
            return;
    }

    if (_deviceProperties.contains(zem::refptr<Property>(property))) {
        _reactToDeviceProperty(property, translator);
        return;
    }
    if (property == _refreshControllerDevices.get()) {
        // The request properties act only when they go on; their return to the idle state arrives
        // here as well and must do nothing.
        auto* action = dynamic_cast<TwoStateTranslator*>(translator);
        if (action != nullptr && action->state())
            refreshDevices();
        return;
    }
    if (property == _escapeLearning.get()) {
        auto* action = dynamic_cast<TwoStateTranslator*>(translator);
        if (_assignmentLearner && action != nullptr && action->state())
            _assignmentLearner->stopLearning();
        return;
    }
    if (property == _mcInDevices.get() || property == _mcOutDevices.get()) {
        _reactToClockChoice(property, translator);
        return;
    }
    if (property == _autoDetect.get()) {
        auto* action = dynamic_cast<TwoStateTranslator*>(translator);
        if (action != nullptr && action->state())
            _switchOnPairedInputs();
        return;
    }
    if (property == _deletedProperty.get()) {
        auto* text = dynamic_cast<StringTranslator*>(translator);
        if (text == nullptr)
            return;
        const QString path = text->string();
        // Also ends the call that the clearing at the foot of this branch can cause, so the
        // handler does not go round in circles.
        if (path.isEmpty())
            return;
        if (_assignmentLearner)
            _assignmentLearner->propertyDeleted(path);
        if (_assignmentOperator)
            _assignmentOperator->assignmentsChanged();
        // The property works as a letter box: it is emptied once the learner and the operator have
        // been told, so that the same path can be put in again as a new change.
        text->setString(QString());
        return;
    }
    if (property == _statusProperties[WriteMIDIDevicesLog].get()) {
        // A state of another type leaves the flag as it is. For text, only exactly "1" or "true"
        // switches the log on; "True" or an empty text switches it off.
        if (property->state().type() == StringTranslator::TypeCode && translator != nullptr) {
            const QString text = translator->string();
            _writeDevicesLog.store(text == QLatin1String("1") || text == QLatin1String("true"));
        }
        return;
    }
    const bool left = property == _deckSwitchLeft.get();
    if (left || property == _deckSwitchRight.get()) {
        auto* list = dynamic_cast<StringListTranslator*>(translator);
        if (list == nullptr)
            return;
        const int index = list->currentIdx();
        const int first = left ? LeftDeckSwitchAtDeck1 : RightDeckSwitchAtDeck1;
        // Writes all four indicators, so the old one goes off as the new one comes on. With
        // DeckSwitchRight at "Deck 4" the index is 3 and first is 4, so elements 4 to 6 go off and
        // 7 goes on. An index outside 0 to 3 would leave all four off.
        for (int deck = 0; deck < 4; ++deck)
            _toggle(_statusProperties[first + deck], index == deck);
    }
    // Anything else, the deck indicators included: they only show the switches.
}

void ControllerDeviceHandler::_reactToDeviceProperty(Property* property, Translator* translator)
{
    auto* twoState = dynamic_cast<TwoStateTranslator*>(translator);
    if (twoState == nullptr)
        return;
    // A copy: switching on may route the clock, which switches other inputs on.
    const QList<zem::refptr<Property>> devices = _deviceProperties;
    // The position in the list is used as the input index, so _deviceProperties must stay in input
    // order.
    for (int i = 0; i < devices.size(); ++i) {
        if (devices[i].get() != property)
            continue;
        if (twoState->state()) {
            // The switch is locked and its release scheduled before the activation starts, so it
            // cannot be edited while the device is being set up. Switching off sets no lock.
            twoState->setEditable(false);
            DelayedReactivate::schedule(property, kDeviceSwitchLockMs);
            activateMIDIDevice(i);
        } else {
            deactivateMIDIDevice(i);
        }
    }
}

// Turns a list position into a port, with 0 meaning no clock. The input list maps straight to
// input indices, while the output list needs a table because its positions can differ from the
// output indices.
void ControllerDeviceHandler::_reactToClockChoice(Property* property, Translator* translator)
{
    auto* list = dynamic_cast<StringListTranslator*>(translator);
    if (list == nullptr)
        return;
    const int position = list->currentIdx();
    Translator* waitingForDownbeat = _waitingForDownbeat ? _waitingForDownbeat->translator() : nullptr;
    if (property == _mcInDevices.get()) {
        if (position >= 1)
            setMidiBeatClockInput(position - 1);
        else
            deactivateMidiBeatClockInput();
        return;
    }
    if (position >= 1) {
        // With a table of 0 to 0 and 1 to 3, choosing position 2 looks up 1 and routes the clock
        // to output 3. A position without an entry changes nothing, the downbeat switch included.
        const auto output = _clockOutputIndex.find(position - 1);
        if (output == _clockOutputIndex.end())
            return;
        setMidiBeatClockOutput(output->second);
        // Waiting for the downbeat can be set only while an output is chosen for the clock;
        // choosing "None" locks it again below.
        _setEditable(waitingForDownbeat, true);
        return;
    }
    deactivateMidiBeatClockOutput();
    _setEditable(waitingForDownbeat, false);
}

void ControllerDeviceHandler::_setEditable(Translator* translator, bool editable)
{
    // A null translator is allowed, since dynamic_cast of null gives null.
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator))
        controller->setEditable(editable);
}

// Switches on the inputs that are off and have a paired output. It only toggles their switches;
// the devices are then created through stateChanged() and _reactToDeviceProperty(), the same way
// as when a user sets a switch.
void ControllerDeviceHandler::_switchOnPairedInputs()
{
    StateMap* map = stateMap();
    auto* children = translatorOf<ChildListTranslator>(_midiDevicesChildren);
    if (map == nullptr || children == nullptr)
        return;
    // Raised after the early returns, so that no way out leaves it set; a return added inside the
    // loop would have to lower it.
    _firstInit.store(true);
    const std::string base = _midiDevicesNode->path() + "/";
    const QStringList names = children->children();
    for (int j = 0; j < names.size(); ++j) {
        const std::string path = base + names[j].toStdString();
        if (!map->propertyExists(path.c_str()))
            continue;
        auto* device = dynamic_cast<TwoStateTranslator*>(map->getProperty(path.c_str())->translator());
        // j is both the position among the node's children and the input index asked for its pair,
        // so the children must be listed in input order.
        if (device != nullptr && !device->state() && getOutputDeviceIndexFromInput(j) >= 0)
            device->toggle(true);
    }
    _firstInit.store(false);
}

void ControllerDeviceHandler::timeUpdate(double, double deltaTime, PellorTimer*)
{
    for (std::atomic<double>* hold : {&_midiInActivityHold, &_midiOutActivityHold}) {
        const double left = hold->load(std::memory_order_relaxed);
        // A hold may end a little below zero, which does no harm because only values above zero
        // count. From 0.25 with ticks of 0.1 it goes to 0.15, 0.05 and -0.05, so the lamp is free
        // again after the third tick.
        if (left > 0.0)
            hold->store(left - deltaTime, std::memory_order_relaxed);
    }
}

void ControllerDeviceHandler::MIDIActivity(bool input)
{
    std::atomic<double>& hold = input ? _midiInActivityHold : _midiOutActivityHold;
    if (hold.load(std::memory_order_relaxed) > 0.0)
        return;
    // Stored before the lamp is toggled, so that messages arriving during the property change
    // already find the hold and return early. Only timeUpdate() lowers it again.
    hold.store(kActivityHoldSeconds, std::memory_order_relaxed);
    _toggle(_statusProperties[input ? MIDIInActivity : MIDIOutActivity], true);
}

void ControllerDeviceHandler::handleKeyPressEvent(const KeyPressEvent* event)
{
    if (_keyboardDevice != nullptr && event != nullptr)
        _keyboardDevice->keyPressEvent(event);
}

void ControllerDeviceHandler::setUserAssignmentPath(QString path)
{
    _userAssignmentFolder = QDir(path);
}

// Expects the folder without a closing slash and derives all three places from it: "/data" gives
// "/data/KnownMIDIDevices.xml" and "/data/DeviceInfoFiles/". The info folder keeps its closing
// slash because the models' file names are relative to it.
void ControllerDeviceHandler::setAssignmentPath(QString path)
{
    _knownDevicesFile = path + QStringLiteral("/KnownMIDIDevices.xml");
    _deviceInfoFolder = path + QStringLiteral("/DeviceInfoFiles/");
    _presetAssignmentFolder = QDir(path + QStringLiteral("/PresetAssignmentFiles/"));
}

void ControllerDeviceHandler::setMIDITranslatorPath(QString path)
{
    // Kept as plain text ending in a slash, so a library's name can be appended directly.
    _translatorFolder = path + QStringLiteral("/");
}
