/*
 * Runs a learn from the request to its result, between observed text properties and the registered
 * devices. A path, snapshot name or record path written to such a property reaches stateChanged(),
 * which arms the devices. Devices call back to have a new assignment filled from an XML template,
 * and then the matching notify method ends the learn, clears the request properties and tells the
 * operator. m_mutex guards the device list, the paths, the template file name and the recorded
 * results. It is a plain std::mutex, so it must be released before calling a helper that locks it,
 * such as _devices() or _keyEntries().
 */
#include "controllers/devices/AssignmentLearner.h"

#include "controllers/assignments/Assignment.h"
#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/ControllerDevice.h"
#include "controllers/devices/ControllersLog.h"
#include "controllers/devices/KeyboardDevice.h"
#include "foundation/base/Node.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "platform/keys/VirtualKeys.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QKeySequence>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace {

constexpr const char* kLearnerDeckSwitchLeftPath = "/Engine/ControllerDevicesControl/DeckSwitchLeft";
constexpr const char* kLearnerDeckSwitchRightPath = "/Engine/ControllerDevicesControl/DeckSwitchRight";
// What the learn properties start from and the state file never restores.
constexpr bool kLearnerForced = true;
constexpr bool kLearnerNotListed = false;

State learnerTextState(const char* text = "")
{
    return StringTranslator::createInitialState(text, false);
}

/** The first element named tag anywhere below parent, or a null element. */
QDomElement learnerFirstElement(const QDomDocument& document, const QString& tag)
{
    // item(0) of an empty list is a null node and toElement() keeps it null, so callers test
    // isNull() instead of a count.
    return document.elementsByTagName(tag).item(0).toElement();
}

/** Opens and parses the template file; false (after saying why) when it cannot. */
bool learnerReadTemplates(const QString& path, QDomDocument& document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcControllers, "Learner: Cannot open DefaultAssignments.xml !");
        return false;
    }
    if (!document.setContent(&file)) {
        file.close();
        qCWarning(lcControllers, "Learner: Cannot init DefaultAssignments dom document!");
        return false;
    }
    return true;
}

// A key the GUI chose no interaction for keeps the template's.
constexpr std::int32_t kTemplateInteraction = -1;
// A stepping key crosses a fader's whole travel in this many presses.
constexpr float kKeyStepsPerTravel = 20.0f;

} // namespace

AssignmentLearner::AssignmentLearner(zem::Node* parent, StateMap* map)
    : PellorNode(parent, "AssignmentLearner", map, nullptr)
    , m_defaultAssignmentsFile(QStringLiteral(":/DefaultAssignments.xml"))
{
    // Without a map no property is registered and no deck switch is observed, so the member
    // handles keep their unset state.
    if (map == nullptr)
        return;
    const auto text = [this](const char* name, bool observe) {
        return registerProperty(name, learnerTextState(), observe, kLearnerForced, kLearnerNotListed);
    };
    // The properties observed here are the triggers. The shift paths, the output path, the button
    // type and the key interaction are only read once a learn is under way, so they have to be
    // written before the property that starts it.
    m_learnPath = text("LearnPath", true);
    m_learnPathOnlyContValue = text("LearnPathOnlyContValue", true);
    m_learnPathOnlyOnOffValue = text("LearnPathOnlyOnOffValue", true);
    m_learnPathShift = text("LearnPathShift", false);
    m_learnPathShiftOnlyContValue = text("LearnPathShiftOnlyContValue", false);
    m_learnPathOutput = text("LearnPathOutput", false);
    // The position in this list is the number learn() passes to the devices: 0 is Normal and 3 is
    // IncDecViaShift. Reordering the names changes what those numbers mean.
    m_learnButtonType = registerProperty(
        "LearnButtonType",
        StringListTranslator::createInitialState(0, 0, std::string("Normal,Inc,Dec,IncDecViaShift,DecIncViaShift")),
        false, kLearnerForced, kLearnerNotListed);
    m_testDaClearNames =
        registerProperty("TestDaClearNames", learnerTextState("Clear Name"), false, kLearnerForced, kLearnerNotListed);
    m_learnActionCurrentId =
        registerProperty("LearnActionCurrentId",
                         IntegerTranslator::createInitialState(-1, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()),
                         false, kLearnerForced, kLearnerNotListed);
    m_learnToDedicatedAssignment = text("LearnToDedicatedAssignment", true);
    m_learnKeyToDedicatedAssignment = text("LearnKeyToDedicatedAssignment", true);
    m_learnCodeToDedicatedAssignment = text("LearnCodeToDedicatedAssignment", true);
    m_learnSnapShot = text("LearnSnapShot", true);
    // The skin's own: what the next key learned is to do (-1 the template's choice, else a
    // key interaction), and how the last learn ended ("Learned", "Cancelled", "Forgotten";
    // empty while one runs) with its target, its key and the targets the key was taken from.
    m_learnKeyInteraction =
        registerProperty("LearnKeyInteraction",
                         IntegerTranslator::createInitialState(kTemplateInteraction, kTemplateInteraction,
                                                               KeyInputAssignment::ResetValue),
                         false, kLearnerForced, kLearnerNotListed);
    m_learnOutcome = text("LearnOutcome", false);
    m_learnedTarget = text("LearnedTarget", false);
    m_learnedKey = text("LearnedKey", false);
    m_learnKeyMovedFrom = text("LearnKeyMovedFrom", false);
    // The keys taken, one a line beside their targets, each with the modifiers it needed.
    m_learnKeyMovedKeys = text("LearnKeyMovedKeys", false);
    // A key pressed for the learn under way that cannot be had: its name, and the snapshot
    // whose key it is (empty when no key of that kind is ever learned).
    m_learnKeyRefused = text("LearnKeyRefused", false);
    m_learnKeyRefusedBy = text("LearnKeyRefusedBy", false);

    // The handler gives them their States later; until then the caches keep decks 2 and 3.
    m_deckSwitchLeft = map->getProperty(kLearnerDeckSwitchLeftPath);
    // The switches are fetched from the map instead of being registered by this node, so the
    // observer is added by hand and the destructor has to remove it.
    m_deckSwitchLeft->addObserver(this);
    m_deckSwitchRight = map->getProperty(kLearnerDeckSwitchRightPath);
    m_deckSwitchRight->addObserver(this);
}

AssignmentLearner::~AssignmentLearner()
{
    // The deck switches belong to the handler and outlive this node.
    if (m_deckSwitchLeft)
        m_deckSwitchLeft->removeObserver(this);
    if (m_deckSwitchRight)
        m_deckSwitchRight->removeObserver(this);
}

void AssignmentLearner::setAssignmentOperator(AssignmentOperator* assignmentOperator)
{
    m_operator = assignmentOperator;
}

// Replaces the template file built into the resources by one in the directory root. The file is
// opened anew for each template lookup, so the change takes effect with the next one.
void AssignmentLearner::setRootPath(QString root)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultAssignmentsFile = root + QStringLiteral("/DefaultAssignments.xml");
}

void AssignmentLearner::registerDevice(ControllerDevice* device)
{
    if (device == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_devices.empty() || m_devices.back() != device)
        m_devices.push_back(device);
}

// Every entry equal to device is removed, and a device that is not in the list leaves it
// unchanged.
void AssignmentLearner::unregisterDevice(ControllerDevice* device)
{
    if (device == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
}

void AssignmentLearner::midiMessageRecieved(QString name)
{
    _setText(m_testDaClearNames, name);
}

// Starts a learn on all registered devices. The old report and the old results are cleared first,
// then m_learning is set, and only then are devices armed, so a result that a device records at
// once through setupDefaultAssignment() is not wiped again.
void AssignmentLearner::learn(QString path, QString shiftPath, QString outputPath, int mode, int buttonType)
{
    qCDebug(lcControllers) << Q_FUNC_INFO << "LEARN";
    _clearReport();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The number -1 marks that no key was learned; notifyDeviceHasLearned() tests for a number
        // of 0 or more.
        m_learnedKeyEntry = KeyEntry {nullptr, -1, QString(), QString(), 0, false};
        m_controllerLearned = false;
        m_keysBefore.clear();
    }
    m_learning = true;
    for (ControllerDevice* device : _devices()) {
        // A block of four per device: input, shift input, output, shift output.
        const std::int32_t id = m_nextLearnActionId.fetch_add(4);
        // With the counter at 8, the first device gets 8 and keeps 8 to 11 for itself, and the
        // second device gets 12.
        device->learn(path, shiftPath, outputPath, id, mode, buttonType);
    }
    qCDebug(lcControllers) << Q_FUNC_INFO << "LEARN DONE";
}

// Ends whichever learn is running, by path or by snapshot. With neither running only the current
// action id is reset, which makes the call harmless when stateChanged() comes back here after the
// learn has been closed.
void AssignmentLearner::stopLearning()
{
    if (auto* currentId = translatorOf<IntegerTranslator>(m_learnActionCurrentId))
        currentId->setValue(-1);
    if (m_learning) {
        // The paths are cleared after this call because the notification reads the target from
        // them. It reports "Learned" if a result was already recorded, and "Cancelled" otherwise.
        notifyDeviceHasLearned(false);
        _setLearnPaths(LearnPaths());
    }
    if (m_learningSnapshot) {
        // The name is copied before the property is emptied, since stateChanged() answers the
        // empty property by clearing the stored name. That same answer passes the empty name to
        // the devices, which is how they are told that the snapshot learn has ended.
        const QString name = _snapshotName();
        _setText(m_learnSnapShot, QString());
        m_learningSnapshot = false;
        _tellOperator();
        _setSnapshotName(QString());
        _report(QStringLiteral("Cancelled"), name, nullptr, {});
    }
}

// Closes a path learn: forgets if asked, reports how it ended, disarms the devices and empties the
// request properties. The report is skipped when no path learn is running, while the rest is done
// regardless.
void AssignmentLearner::notifyDeviceHasLearned(bool forget)
{
    // Forgetting comes first because forgetAssignments() works only while m_learning is set and
    // the learn paths are still stored.
    if (forget)
        forgetAssignments();
    if (m_learning) {
        const QString target = _learnPaths().path;
        KeyEntry learned {nullptr, -1, QString(), QString(), 0, false};
        bool controllerLearned = false;
        std::vector<KeyEntry> before;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // The results are taken out and reset in one step under the lock, so they count for
            // this learn only. The lock ends with this block because _report() reaches _devices(),
            // which takes the same mutex.
            learned = std::exchange(m_learnedKeyEntry, KeyEntry {nullptr, -1, QString(), QString(), 0, false});
            controllerLearned = std::exchange(m_controllerLearned, false);
            before = std::exchange(m_keysBefore, {});
        }
        // Forgetting outranks a recorded result. When only a controller was learned, the outcome
        // is still "Learned", but no key is passed on and the report names none.
        if (forget)
            _report(QStringLiteral("Forgotten"), target, nullptr, {});
        else if (learned.number >= 0 || controllerLearned)
            _report(QStringLiteral("Learned"), target, learned.number >= 0 ? &learned : nullptr, before);
        else
            _report(QStringLiteral("Cancelled"), target, nullptr, {});
    }
    m_learning = false;
    for (ControllerDevice* device : _devices())
        device->stopLearning();
    // Emptying the property that started learning comes back through stateChanged(),
    // which finds learning over already.
    _setText(m_learnPath, QString());
    _setText(m_learnPathShift, QString());
    _setText(m_learnPathOutput, QString());
    _setText(m_learnPathOnlyContValue, QString());
    _setText(m_learnPathOnlyOnOffValue, QString());
    _setText(m_learnPathShiftOnlyContValue, QString());
    // The button type goes back to Normal and the key interaction to the template's choice, so a
    // choice made for one learn does not carry over to the next.
    if (auto* buttonType = translatorOf<StringListTranslator>(m_learnButtonType))
        buttonType->setCurrentIdx(0);
    if (auto* interaction = translatorOf<IntegerTranslator>(m_learnKeyInteraction))
        interaction->setValue(kTemplateInteraction);
    _tellOperator();
}

// Closes a snapshot learn. Unlike a path learn, no result is recorded while it runs, so the new
// key is found by comparing the keys of now with those stored when the name was set.
void AssignmentLearner::notifyDeviceHasLearnedSnapShot(bool forget)
{
    if (forget)
        forgetAssignments();
    if (m_learningSnapshot) {
        const QString name = _snapshotName();
        std::vector<KeyEntry> before;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            before = std::exchange(m_keysBefore, {});
        }
        // The key made is the one for the snapshot that was not there before.
        const KeyEntry* learned = nullptr;
        // This list has to live until the report is written, because learned points into it.
        const std::vector<KeyEntry> now = _keyEntries();
        for (const KeyEntry& entry : now) {
            // Address and index are compared together, since a new assignment can be created at
            // the address of a deleted one.
            const bool old = std::any_of(before.begin(), before.end(), [&entry](const KeyEntry& b) {
                return b.assignment == entry.assignment && b.number == entry.number;
            });
            // If several new keys lead to the snapshot, the last one in the list is reported.
            if (!old && entry.destination == name)
                learned = &entry;
        }
        if (forget)
            _report(QStringLiteral("Forgotten"), name, nullptr, {});
        else if (learned != nullptr)
            _report(QStringLiteral("Learned"), name, learned, before);
        else
            _report(QStringLiteral("Cancelled"), name, nullptr, {});
    }
    _setText(m_learnSnapShot, QString());
    m_learningSnapshot = false;
    _tellOperator();
}

// Tells the GUI about an unusable key without ending the learn: the learning flags and the devices
// are left as they are.
void AssignmentLearner::notifyDeviceCannotLearnKey(QString keyName, QString heldBy)
{
    // The name last: the GUI reads the rest when it changes.
    _setText(m_learnKeyRefusedBy, heldBy);
    _setText(m_learnKeyRefused, keyName);
}

// Emptying each property comes back through stateChanged() and _learn(), which pass the devices a
// null translator for that kind. No outcome is written for these learns.
void AssignmentLearner::notifyDeviceHasLearnedDedicatedAssignment()
{
    _setText(m_learnToDedicatedAssignment, QString());
    _setText(m_learnKeyToDedicatedAssignment, QString());
    _setText(m_learnCodeToDedicatedAssignment, QString());
    _tellOperator();
}

// Asks the devices to drop what is assigned to the targets being learned. It takes the targets
// from the stored paths or the stored snapshot name, so it does nothing once both learning flags
// are down. A snapshot name is passed in the place of the path.
void AssignmentLearner::forgetAssignments()
{
    const std::vector<ControllerDevice*> devices = _devices();
    if (m_learning) {
        const LearnPaths paths = _learnPaths();
        for (ControllerDevice* device : devices)
            device->forget(paths.path, paths.shiftPath, paths.outputPath);
    }
    if (m_learningSnapshot) {
        const QString name = _snapshotName();
        for (ControllerDevice* device : devices)
            device->forget(name, QString(), QString());
    }
}

void AssignmentLearner::propertyDeleted(QString path)
{
    for (ControllerDevice* device : _devices())
        device->propertyDeleted(path);
}

// Fills assignment from the template that fits the target, the kind and the value type. The
// target's own element is searched first and the DefaultPath element serves as fallback. Null is
// returned for an empty argument, while another setup is running, when the file cannot be read or
// when no template fits; in those cases assignment is not touched.
Assignment* AssignmentLearner::setupDefaultAssignment(Assignment* assignment, QString kindTag, QString targetPath,
                                                      QString valueType)
{
    if (kindTag.isEmpty() || targetPath.isEmpty() || valueType.isEmpty() || assignment == nullptr)
        return nullptr;
    // Two devices learning at once: the second gets nothing rather than waiting.
    if (m_setupBusy.exchange(true))
        return nullptr;
    // Clears the flag on every way out of the method, including the early returns, so that a
    // failed lookup does not block later ones.
    struct BusyReset
    {
        std::atomic<bool>& busy;
        ~BusyReset() { busy = false; }
    } busyReset {m_setupBusy};

    QString file;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        file = m_defaultAssignmentsFile;
    }
    QDomDocument document(QStringLiteral("DefaultAssignmentDoc"));
    if (!learnerReadTemplates(file, document))
        return nullptr;

    // One element serves the same control of every deck.
    QString pathTag = targetPath;
    // XML element names cannot contain slashes, so the path is squeezed into one word:
    // "/Engine/Deck3/Play" becomes "EngineDeck3Play".
    pathTag.remove(QLatin1Char('/'));
    pathTag.remove(QLatin1Char('\\'));
    const QString pathWithDeck = pathTag;
    int deck = 0;
    for (int n = 1; n <= 4; ++n) {
        // For "EngineDeck3Play" the match for n = 3 is at 6, the tag becomes "EngineDeckNPlay" and
        // deck is 3. The search starts at 1, so a name that begins with the deck is left alone,
        // and deck stays 0 when nothing matches.
        const int at = pathTag.indexOf(QStringLiteral("Deck%1").arg(n), 1, Qt::CaseSensitive);
        if (at > 0) {
            pathTag.replace(at, 5, QStringLiteral("DeckN"));
            deck = n;
        }
    }

    const QDomElement defaultPath = learnerFirstElement(document, QStringLiteral("DefaultPath"));
    QDomNodeList kinds;
    const QDomElement target = learnerFirstElement(document, pathTag);
    if (!target.isNull())
        kinds = target.elementsByTagName(kindTag);
    // The fallback is used both when the target has no element and when its element lacks this
    // kind.
    if (kinds.isEmpty() && !defaultPath.isNull())
        kinds = defaultPath.elementsByTagName(kindTag);
    if (kinds.isEmpty())
        return nullptr;
    QDomNodeList values = kinds.item(0).toElement().elementsByTagName(valueType);
    // Here the kind was found but not the value type, so the kind is looked up once more under
    // DefaultPath. If it was already taken from there, the second search gives the same empty
    // answer.
    if (values.isEmpty() && !defaultPath.isNull()) {
        kinds = defaultPath.elementsByTagName(kindTag);
        if (!kinds.isEmpty())
            values = kinds.item(0).toElement().elementsByTagName(valueType);
    }
    if (values.isEmpty())
        return nullptr;

    qCDebug(lcControllers, "Learner: Found Default Assignment for %s %s %s", kindTag.toUtf8().constData(),
            pathWithDeck.toUtf8().constData(), valueType.toUtf8().constData());

    QDomElement element = values.item(0).toElement();
    // The template writes its conditions for "DeckN", and they have to test the deck being
    // learned: with deck 3, "/Engine/DeckN/Play" becomes "/Engine/Deck3/Play". For a target
    // without a deck the names stay as written.
    if (deck != 0) {
        const QDomNodeList conditions = element.elementsByTagName(QStringLiteral("Condition"));
        for (int i = 0; i < conditions.count(); ++i) {
            // A QDomElement copy refers to the same node, so setting the attribute here changes
            // what element holds. The document was parsed for this call alone, so the next lookup
            // starts from "DeckN" again.
            QDomElement condition = conditions.item(i).toElement();
            QString name = condition.attribute(QStringLiteral("Name"));
            if (name.isEmpty())
                continue;
            const int at = name.indexOf(QLatin1String("DeckN"), 1, Qt::CaseSensitive);
            if (at > 0)
                name.replace(at, 5, QStringLiteral("Deck%1").arg(deck));
            condition.setAttribute(QStringLiteral("Name"), name);
        }
    }
    assignment->createAssignmentFromXML(element);

    if (kindTag == QLatin1String("KeyAssignment")) {
        if (auto* key = dynamic_cast<KeyInputAssignment*>(assignment)) {
            _applyKeyInteraction(key, targetPath);
            // The keys as they are before the device hands this key over, so that the
            // report can name the controls the key is taken from.
            std::vector<KeyEntry> before = _keyEntries();
            // The lock is taken after _keyEntries(), which locks the same mutex through
            // _devices(); the other order would deadlock.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_learnedKeyEntry = KeyEntry {key, key->assignmentIndex(), targetPath, QString(), 0, false};
            m_keysBefore = std::move(before);
        }
    } else if (!kindTag.startsWith(QLatin1String("Shift"))) {
        // A template for a shifted control does not count as the result of the learn; the kinds
        // whose names do not start with "Shift" do.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_controllerLearned = true;
    }
    return assignment;
}

// Applies the template named after one particular control, if the file has one. The same
// assignment is returned whether or not it was changed, so null comes back only for a null
// argument.
Assignment* AssignmentLearner::setupAssignmentControlSpecific(Assignment* assignment, QString controlName)
{
    if (controlName.isEmpty() || assignment == nullptr)
        return assignment;
    QString file;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        file = m_defaultAssignmentsFile;
    }
    QDomDocument document(QStringLiteral("DefaultAssignmentDoc"));
    if (!learnerReadTemplates(file, document))
        return assignment;
    const QDomElement control = learnerFirstElement(document, controlName);
    if (control.isNull())
        return assignment;
    qCDebug(lcControllers, "Learner: Found Default Assignment for %s", controlName.toUtf8().constData());
    assignment->createAssignmentFromXML(control);
    return assignment;
}

// Sets up the feedback that belongs to a learned input: same message family, same channel, and a
// mode that matches what the input does. Null means that output is not to be used, either because
// the input type has no counterpart, because its controller type is not handled, or because the
// control is given direct feedback instead.
MIDIOutputAssignment* AssignmentLearner::setupRelatedMIDIOutputAssignment(MIDIInputAssignment* input,
                                                                          MIDIOutputAssignment* output, int outputIndex,
                                                                          bool hasOutputPath)
{
    using In = MIDIInputAssignment;
    using Out = MIDIOutputAssignment;
    if (input == nullptr || output == nullptr)
        return nullptr;
    // Feedback goes back on the channel the control sends on; an input on any channel
    // answers on the first.
    const int channel = std::max(0, input->getMsgChannel());
    const In::MIDI_ASSIGNMENT_TYPE inputType = input->getAssignmentType();
    // Only control changes and notes are answered with a message of their own kind; other input
    // types get no feedback.
    if (inputType != In::ControlChange && inputType != In::Note)
        return nullptr;
    const Out::MIDI_ASSIGNMENT_TYPE outputType =
        inputType == In::ControlChange ? Out::ControlChange : Out::NoteOnNoteOff;

    // An output path of its own has a value to show, whatever the input does, so the button rules
    // below are bypassed.
    if (hasOutputPath) {
        output->setMode(Out::ShowValue);
        output->setOutputMessage(outputType, outputIndex, channel);
        return output;
    }
    output->setOutputMessage(outputType, outputIndex, channel);
    if (inputType == In::ControlChange) {
        output->setMode(Out::ShowValue);
        return output;
    }

    // A switch shows its value, and a button is decided by its interaction below. The other
    // controller types of a note input end here without feedback.
    switch (input->getControllerType()) {
    case In::OnOffSwitch: output->setMode(Out::ShowValue); return output;
    case In::Button: break;
    default: return nullptr;
    }
    // Inc, Dec and Reset buttons light for the matching change of the value, while holding,
    // setting and toggling buttons show the value itself.
    switch (input->getButtonInteractionType()) {
    case In::IncValue: output->setMode(Out::ShowValueIncremented); return output;
    case In::DecValue: output->setMode(Out::ShowValueDecremented); return output;
    case In::ResetValue: output->setMode(Out::ShowValueReset); return output;
    case In::TriggerAction:
    case In::ToggleDefaultAndLast:
    case In::HoldValue:
        // The control lights itself from its own messages.
        input->setDirectFeedbackIndex(outputIndex);
        return nullptr;
    case In::HoldAction:
    case In::SetToValue:
    case In::ToggleValues: output->setMode(Out::ShowValue); return output;
    }
    return nullptr;
}

// Tells whether an assignment to path should follow the deck switch of the given side, 1 for left
// and 2 for right. It returns that side if the switch currently selects the deck in the path, and
// 0 otherwise. With side 2, "/Engine/Deck3/Play" gives 2 while the right switch stands at index 2;
// with side 1 it gives 0.
int AssignmentLearner::getDeckSwitchForLearnAction(int side, QString path)
{
    if (side <= 0)
        return 0;
    struct Rule
    {
        const char* deck;
        const std::atomic<std::int32_t>& cachedIndex;
        std::int32_t index;
        int side;
    };
    // Decks 1 and 2 belong to the left switch and decks 3 and 4 to the right one, with the deck's
    // zero-based index as the switch position. The rules refer to the cached indices, which
    // stateChanged() keeps up to date.
    const Rule rules[] = {
        {"/Deck1", m_leftDeckSwitchIndex, 0, 1},
        {"/Deck2", m_leftDeckSwitchIndex, 1, 1},
        {"/Deck3", m_rightDeckSwitchIndex, 2, 2},
        {"/Deck4", m_rightDeckSwitchIndex, 3, 2},
    };
    for (const Rule& rule : rules) {
        // The search starts at 1 and needs a hit beyond 0, so the deck must come after another
        // path element.
        if (path.indexOf(QLatin1String(rule.deck), 1, Qt::CaseSensitive) > 0 && rule.cachedIndex == rule.index
            && side == rule.side)
            return rule.side;
    }
    return 0;
}

// Receives the changes of all observed properties and returns after the first that matches. A
// non-empty text starts the learn and an empty one ends it, which is why the notify methods can
// end one by emptying the properties.
void AssignmentLearner::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    struct LearnRequest
    {
        const zem::refptr<Property>& path;
        const zem::refptr<Property>& shiftPath;
        int mode;
    };
    // The last number is the mode handed to the devices. Only mode 1 has a shift path property of
    // its own; modes 0 and 2 share one, and the output path is common to all three.
    const LearnRequest requests[] = {
        {m_learnPath, m_learnPathShift, 0},
        {m_learnPathOnlyContValue, m_learnPathShiftOnlyContValue, 1},
        {m_learnPathOnlyOnOffValue, m_learnPathShift, 2},
    };
    for (const LearnRequest& request : requests) {
        if (property != request.path.get())
            continue;
        LearnPaths paths {_text(request.path), _text(request.shiftPath), _text(m_learnPathOutput)};
        const bool start = !paths.path.isEmpty();
        _setLearnPaths(paths);
        if (start) {
            auto* buttonType = translatorOf<StringListTranslator>(m_learnButtonType);
            learn(paths.path, paths.shiftPath, paths.outputPath, request.mode,
                  buttonType != nullptr ? buttonType->currentIdx() : 0);
        } else {
            stopLearning();
        }
        return;
    }

    const zem::refptr<Property>* dedicated[] = {&m_learnToDedicatedAssignment, &m_learnKeyToDedicatedAssignment,
                                                &m_learnCodeToDedicatedAssignment};
    // The position in the array is the kind number passed to the devices, so its order has to be
    // kept.
    for (int kind = 0; kind < 3; ++kind) {
        if (property == dedicated[kind]->get()) {
            _learn(_text(*dedicated[kind]), kind);
            return;
        }
    }

    if (property == m_learnSnapShot.get()) {
        const QString name = _text(m_learnSnapShot);
        if (!name.isEmpty()) {
            // The keys are listed before the devices are armed, so that
            // notifyDeviceHasLearnedSnapShot() can tell the new key from the old ones. The mutex
            // is taken only after _keyEntries() has released it, and it is free again before
            // _setSnapshotName() needs it.
            _clearReport();
            std::vector<KeyEntry> before = _keyEntries();
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_keysBefore = std::move(before);
        }
        _setSnapshotName(name);
        // Set before a device is armed: the device that learns forgets through it at once.
        m_learningSnapshot = !name.isEmpty();
        // All devices share this id, and the counter moves on by two for each snapshot learn.
        // Ending one reads the counter without using up numbers.
        const std::int32_t id = name.isEmpty() ? m_nextLearnActionId.load() : m_nextLearnActionId.fetch_add(2);
        for (ControllerDevice* device : _devices())
            device->learnSnapShot(name, id);
        return;
    }

    if (property == m_deckSwitchLeft.get() || property == m_deckSwitchRight.get()) {
        // As long as a switch has no list translator, the cached index keeps its last value.
        auto* deckSwitch = dynamic_cast<StringListTranslator*>(property->translator());
        if (deckSwitch == nullptr)
            return;
        (property == m_deckSwitchLeft.get() ? m_leftDeckSwitchIndex : m_rightDeckSwitchIndex) =
            deckSwitch->currentIdx();
    }
}

// Hands the devices the translator of an existing assignment record, so that they learn into it.
// An empty path or a missing map gives a null translator.
void AssignmentLearner::_learn(QString assignmentPath, int kind)
{
    Translator* translator = nullptr;
    // The record's property stays alive for the call: the map keeps it.
    if (!assignmentPath.isEmpty() && stateMap() != nullptr)
        translator = stateMap()->getProperty(assignmentPath.toUtf8().constData())->translator();
    for (ControllerDevice* device : _devices())
        device->learnDedicatedAssignment(translator, kind);
}

// Returns a copy, so callers can loop over the devices without holding the mutex while a device
// calls back into this class.
std::vector<ControllerDevice*> AssignmentLearner::_devices() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

// The three paths are copied under one lock, so they belong to the same learn.
AssignmentLearner::LearnPaths AssignmentLearner::_learnPaths() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return LearnPaths {m_currentLearnPath, m_currentShiftLearnPath, m_currentOutputLearnPath};
}

void AssignmentLearner::_setLearnPaths(LearnPaths paths)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_currentLearnPath = std::move(paths.path);
    m_currentShiftLearnPath = std::move(paths.shiftPath);
    m_currentOutputLearnPath = std::move(paths.outputPath);
}

QString AssignmentLearner::_snapshotName() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentSnapshotName;
}

void AssignmentLearner::_setSnapshotName(QString name)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_currentSnapshotName = std::move(name);
}

void AssignmentLearner::_setText(const zem::refptr<Property>& property, const QString& text)
{
    if (auto* translator = translatorOf<StringTranslator>(property))
        translator->setString(text);
}

QString AssignmentLearner::_text(const zem::refptr<Property>& property)
{
    auto* translator = translatorOf<StringTranslator>(property);
    return translator != nullptr ? translator->string() : QString();
}

void AssignmentLearner::_tellOperator()
{
    if (m_operator)
        m_operator->assignmentsChanged();
}

// Gives a key the name shown to the user. With scanCode the number is a place on the keyboard and
// is named by the current layout; without it the number is a Qt key code. Zero and negative
// numbers give an empty text.
QString AssignmentLearner::keyName(int key, bool scanCode)
{
    if (key <= 0)
        return QString();
    if (scanCode) {
        // As the layout in use prints it: the same place is "A" under AZERTY.
        const int virtualKey = platformkeys::virtualKeyOfPlace(key);
        const char32_t printed = platformkeys::virtualKeyCharacter(virtualKey);
        if (printed != 0)
            return QString::fromUcs4(&printed, 1).toUpper();
        // Keys that print nothing are named by the platform table. Failing that, the number itself
        // is shown, so place 93 would read "Key 93".
        const char* name = platformkeys::virtualKeyName(virtualKey);
        return name != nullptr ? QString::fromUtf8(name) : QStringLiteral("Key %1").arg(key);
    }
    // These keys are spelled out here because the portable text of QKeySequence abbreviates
    // several of them, such as "PgUp", "Del" and "Ins".
    switch (key) {
    case Qt::Key_Control: return QStringLiteral("Ctrl");
    case Qt::Key_Escape: return QStringLiteral("Esc");
    case Qt::Key_PageUp: return QStringLiteral("Page Up");
    case Qt::Key_PageDown: return QStringLiteral("Page Down");
    case Qt::Key_Delete: return QStringLiteral("Delete");
    case Qt::Key_Insert: return QStringLiteral("Insert");
    default: return QKeySequence(key).toString(QKeySequence::PortableText);
    }
}

// Joins the modifiers and the key name, for example "Shift + Ctrl + A". A null key gives an empty
// text, which _report() relies on when the learned key can no longer be found.
QString AssignmentLearner::keyText(KeyInputAssignment* key)
{
    if (key == nullptr)
        return QString();
    return modifierText(key) + keyName(key->getAssignmentKey(), key->getUseScanCode());
}

// Builds the modifier prefix from the conditions that require a state of "Pressed", in the order
// of the condition list. Each part ends with " + ", so the key name can be appended directly. The
// key must not be null.
QString AssignmentLearner::modifierText(KeyInputAssignment* key)
{
    QString text;
    if (Assignment::ConditionList* conditions = key->getConditionList()) {
        for (AssignmentCondition* condition : *conditions) {
            if (condition->getValidState() != QLatin1String("Pressed"))
                continue;
            const QString& name = condition->getName();
            if (name == QLatin1String("Shift") || name == QLatin1String("Alt"))
                text += name + QStringLiteral(" + ");
            else if (name == QLatin1String("Control"))
                text += QStringLiteral("Ctrl + ");
        }
    }
    return text;
}

// Takes a snapshot of the keys of all keyboard devices. Destination, modifiers and key are copied
// as values, so an entry can still be described after its assignment has been deleted.
std::vector<AssignmentLearner::KeyEntry> AssignmentLearner::_keyEntries() const
{
    std::vector<KeyEntry> entries;
    for (ControllerDevice* device : _devices()) {
        auto* keyboard = dynamic_cast<KeyboardDevice*>(device);
        if (keyboard == nullptr)
            continue;
        for (KeyInputAssignment* key : keyboard->getInputAssignmentList())
            entries.push_back(KeyEntry {key, key->assignmentIndex(), key->getDestinationPath(), modifierText(key),
                                        key->getAssignmentKey(), key->getUseScanCode()});
    }
    return entries;
}

// Looks for the entry among the keys that exist now. The stored pointer is only compared and not
// followed, so an entry whose assignment is gone simply yields null.
KeyInputAssignment* AssignmentLearner::_findKey(const KeyEntry& entry) const
{
    for (ControllerDevice* device : _devices()) {
        auto* keyboard = dynamic_cast<KeyboardDevice*>(device);
        if (keyboard == nullptr)
            continue;
        for (KeyInputAssignment* key : keyboard->getInputAssignmentList())
            if (key == entry.assignment && key->assignmentIndex() == entry.number)
                return key;
    }
    return nullptr;
}

// Replaces the interaction from the template by the one chosen in the GUI. It has to run after
// createAssignmentFromXML(), which would otherwise be applied on top of these settings.
void AssignmentLearner::_applyKeyInteraction(KeyInputAssignment* key, const QString& targetPath)
{
    auto* choice = translatorOf<IntegerTranslator>(m_learnKeyInteraction);
    const int interaction = choice != nullptr ? choice->value() : kTemplateInteraction;
    // The initial choice of -1 means that the template decides, and it leaves the key as it is.
    if (interaction < KeyInputAssignment::TriggerAction || interaction > KeyInputAssignment::ResetValue)
        return;
    Property* target = key->getConnectedProperty();
    auto* controller = target != nullptr ? dynamic_cast<ExternalControllerTranslator*>(target->translator()) : nullptr;
    key->setKeyInteractionType(static_cast<KeyInputAssignment::KEY_INTERACTTION>(interaction));
    // Without a controller translator on the target there is no current value to take, and the
    // value from the template stays.
    if (interaction == KeyInputAssignment::SetToValue && controller != nullptr) {
        // The key brings the control back to where it stands now.
        key->setKeyValue1(controller->value());
    } else if (interaction == KeyInputAssignment::IncValue || interaction == KeyInputAssignment::DecValue) {
        // A held key rides the control, and a press moves it far enough to hear: steps
        // are in the control's own units, a level's in its normalized travel.
        key->setAutoRepeat(true);
        const float span = KeyInputAssignment::stepTravel(target);
        // A span of 1.0 gives a step of 0.05, twenty presses for the whole travel, and a fine step
        // of 0.005, two hundred presses. If no span is known, the steps from the template remain.
        if (span > 0.0f) {
            key->setResolution(span / kKeyStepsPerTravel);
            key->setFineResolution(span / (kKeyStepsPerTravel * 10.0f));
        }
    }
    qCDebug(lcControllers) << "Learner: key for" << targetPath << "does"
                           << KeyInputAssignment::interactionName(interaction);
}

// Writes the result of a learn into the outcome properties. If a key was learned, the keys of
// before are compared with those that exist now, to name the targets that lost one. With learned
// null the key texts and both lists are written empty.
void AssignmentLearner::_report(const QString& outcome, const QString& target, const KeyEntry* learned,
                                const std::vector<KeyEntry>& before)
{
    QString learnedText;
    QStringList movedFrom;
    QStringList movedKeys;
    if (learned != nullptr) {
        learnedText = keyText(_findKey(*learned));
        // A key the learn took from another control (or snapshot): its assignment is gone.
        const std::vector<KeyEntry> now = _keyEntries();
        for (const KeyEntry& entry : before) {
            const bool kept = std::any_of(now.begin(), now.end(), [&entry](const KeyEntry& n) {
                return n.assignment == entry.assignment && n.number == entry.number;
            });
            // A key that still exists was not taken, and one that led to the same target was
            // replaced rather than moved away from another control.
            if (kept || entry.destination == target)
                continue;
            const QString taken = entry.modifiers + keyName(entry.key, entry.byPlace);
            bool told = false;
            // The two lists run in parallel: line i of one belongs to line i of the other. The
            // same key lost by the same target is listed once, while a target that lost two
            // different keys appears twice.
            for (int i = 0; i < movedFrom.size(); ++i)
                told = told || (movedFrom.at(i) == entry.destination && movedKeys.at(i) == taken);
            if (told)
                continue;
            movedFrom.append(entry.destination);
            movedKeys.append(taken);
        }
    }
    // The outcome last: the GUI reads the rest when it changes.
    _setText(m_learnedTarget, target);
    _setText(m_learnedKey, learnedText);
    _setText(m_learnKeyMovedKeys, movedKeys.join(QLatin1Char('\n')));
    _setText(m_learnKeyMovedFrom, movedFrom.join(QLatin1Char('\n')));
    _setText(m_learnOutcome, outcome);
}

// Empties the whole report, so that a new learn does not show how the previous one ended or which
// key it refused.
void AssignmentLearner::_clearReport()
{
    _setText(m_learnKeyRefused, QString());
    _setText(m_learnKeyRefusedBy, QString());
    _setText(m_learnOutcome, QString());
    _setText(m_learnedTarget, QString());
    _setText(m_learnedKey, QString());
    _setText(m_learnKeyMovedFrom, QString());
    _setText(m_learnKeyMovedKeys, QString());
}
