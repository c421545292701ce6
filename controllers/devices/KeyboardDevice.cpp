/*
 * Turns key presses and releases into calls on the key assignments this device owns or, while
 * learning, into new assignments. keyPressEvent() holds the assignments lock around
 * _keyPressEvent(), which first offers the key to the active learning modes and, if it is not used
 * up there, finds the receivers through m_keyIndex. That index is derived from m_assignments, so a
 * change to the list or to an assignment's key must be followed by inputAssignmentInputChanged().
 * Messages for the learner are queued under the lock and sent once it is released.
 */
#include "controllers/devices/KeyboardDevice.h"

#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/KeyPressEvent.h"
#include "controls/base/ControllerStates.h"
#include "foundation/state/Property.h"
#include "foundation/state/State.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "platform/keys/VirtualKeys.h"

#include <QByteArray>

#include <algorithm>
#include <functional>
#include <utility>

KeyboardDevice::KeyboardDevice(int deviceIndex, QString name, StateMap* map, AssignmentLearner* learner,
                               AssignmentOperator* assignmentOperator)
    : ControllerDevice(deviceIndex, std::move(name), map, learner, assignmentOperator)
{
    if (AssignmentLearner* own = assignmentLearner())
        own->registerDevice(this);
}

KeyboardDevice::~KeyboardDevice()
{
    AssignmentsLock lock(this);
    // The index goes first so that nothing an assignment's destruction sets
    // off can reach a deleted neighbour through it.
    m_keyIndex.clear();
    m_dedicatedAssignment = nullptr;
    // The member list is emptied before the first delete, so a call that comes back into the
    // device meanwhile finds no assignments instead of half of them deleted.
    const AssignmentList assignments = std::exchange(m_assignments, {});
    for (KeyInputAssignment* assignment : assignments)
        delete assignment;
    if (AssignmentLearner* own = assignmentLearner())
        own->unregisterDevice(this);
}

// Rebuilds the whole index from m_assignments. Key codes and scan codes go into the same map, and
// assignments sharing a number keep their list order, which is also the order they are called in.
void KeyboardDevice::inputAssignmentInputChanged()
{
    AssignmentsLock lock(this);
    m_keyIndex.clear();
    for (KeyInputAssignment* assignment : qAsConst(m_assignments)) {
        const int key = assignment->getAssignmentKey();
        // An assignment without a key yet has a number of 0 or less and stays out, so no key event
        // can find it.
        if (key > 0)
            m_keyIndex[key].push_back(assignment);
    }
}

void KeyboardDevice::keyPressEvent(const KeyPressEvent* event)
{
    bool learned = false;
    std::function<void()> learnedHandler;
    {
        AssignmentsLock lock(this);
        _keyPressEvent(event);
        // Reading the flag also resets it, so the learned handler runs once for the event that
        // learned something and not for the next one.
        learned = std::exchange(m_learnedByEvent, false);
        // Copied under the lock, as setLearnedHandler() may replace the member while the copy is
        // being called below.
        learnedHandler = m_learnedHandler;
    }
    // What learning has to tell the learner goes out unlocked: the learner rebuilds the
    // editor's list, whose lock comes before ours (a MIDI learn takes them in that order).
    std::vector<std::function<void(AssignmentLearner*)>> reports = std::exchange(m_learnerReports, {});
    if (AssignmentLearner* learner = assignmentLearner())
        for (const auto& report : reports)
            report(learner);
    if (learned && learnedHandler)
        learnedHandler();
}

void KeyboardDevice::setLearnedHandler(std::function<void()> handler)
{
    AssignmentsLock lock(this);
    m_learnedHandler = std::move(handler);
}

// Only queues the report; keyPressEvent() sends the queue in this order after unlocking. A report
// therefore has to carry its own values and not rely on an assignment that may be deleted by then.
void KeyboardDevice::_tellLearner(std::function<void(AssignmentLearner*)> report)
{
    m_learnerReports.push_back(std::move(report));
}

// Methods that hold the lock call others that take it again, as createInputAssignment() does with
// inputAssignmentInputChanged(), so one thread must be able to lock this mutex repeatedly.
bool KeyboardDevice::_lockAssignments()
{
    m_assignmentsMutex.lock();
    return true;
}

void KeyboardDevice::_unlockAssignments()
{
    m_assignmentsMutex.unlock();
}

void KeyboardDevice::_keyPressEvent(const KeyPressEvent* event)
{
    if (!event || (event->type != KeyPressEvent::Press && event->type != KeyPressEvent::Release))
        return;
    const int key = event->key;
    // From here on a key's place is the number a mapping keeps it by: A's virtual key code 0
    // would read as no key.
    const int scanCode = platformkeys::placeOfVirtualKey(event->scanCode);
    const bool autoRepeat = event->autoRepeat == 1;
    // Kept in a member because _tellKeyRefused() needs it and is handed only the key's numbers.
    m_keyEventIsPress = event->type == KeyPressEvent::Press;

    // Releases too: a key held when learning began is learned as it comes up.
    // The modes are independent; the last one that ran decides.
    bool consumed = false;
    if (m_learning)
        consumed = _learnKeyPressEvent(key, scanCode);
    if (m_dedicatedAssignment)
        consumed = _learnKeyPressEventToDedicatedAssignment(key, scanCode);
    if (m_learningSnapshot)
        consumed = _learnKeyPressEventToSnapShot(key, scanCode);
    if (consumed)
        return;

    // A copy: an assignment's action may change a key (its own or another's
    // through the editor's properties), which rebuilds the index under us.
    std::vector<KeyInputAssignment*> receivers;
    // Key codes and scan codes share the index, and one key's scan code may be another's
    // key code (Space's is the "1" key's): an entry counts only with the assignments that
    // compare what was looked up, or the "1" key would find Space's and never its own.
    const auto listening = [this, &receivers](int number, bool byScanCode) {
        receivers.clear();
        const auto entry = m_keyIndex.find(number);
        if (entry == m_keyIndex.end())
            return;
        for (KeyInputAssignment* assignment : entry->second)
            if (assignment->getUseScanCode() == byScanCode)
                receivers.push_back(assignment);
    };
    bool byKeyCode = true;
    // Key codes are looked up first, and scan codes only when no assignment listens to the key
    // code. One assignment by key code thus keeps all those by scan code on the same key from
    // hearing it, whatever its conditions; _takeKey() has to allow for that.
    listening(key, false);
    if (receivers.empty()) {
        byKeyCode = false;
        listening(scanCode, true);
        if (receivers.empty())
            return;
    }

    // One snapshot among the receivers silences the controls on the same key. This goes by the key
    // alone: the snapshot's modifier conditions are not looked at here.
    if (_hasSnapAssignment(&receivers, byKeyCode)) {
        receivers.erase(std::remove_if(receivers.begin(), receivers.end(),
                                       [](KeyInputAssignment* a) { return !a->isSnapshotAssignment(); }),
                        receivers.end());
    }

    const bool pressed = event->type == KeyPressEvent::Press;
    for (KeyInputAssignment* assignment : receivers) {
        // One that went away meanwhile is skipped rather than called.
        if (m_assignments.contains(assignment))
            assignment->keyPressEvent(key, scanCode, pressed, autoRepeat);
    }
}

void KeyboardDevice::setKeyboardInputDevice() {}

KeyInputAssignment* KeyboardDevice::createInputAssignment(int assignmentNumber)
{
    AssignmentsLock lock(this);
    auto* assignment = new KeyInputAssignment(deviceIndex(), assignmentNumber, name(), stateMap(), this);
    // The device owns the assignment from here on and deletes it in deleteInputAssignment(),
    // removeAndDelete() or its destructor.
    m_assignments.append(assignment);
    inputAssignmentInputChanged();
    return assignment;
}

void KeyboardDevice::deleteInputAssignment(KeyInputAssignment* assignment)
{
    AssignmentsLock lock(this);
    if (!assignment)
        return;
    dropDedicated(assignment);
    m_assignments.removeAll(assignment);
    // The index is rebuilt while the assignment still exists but is off the list; after the delete
    // it would hold a dangling pointer until the next rebuild.
    inputAssignmentInputChanged();
    delete assignment;
}

// Hands out a copy of the list, but the pointers in it still belong to the device and are good
// only until the assignment is deleted.
KeyboardDevice::AssignmentList KeyboardDevice::getInputAssignmentList()
{
    AssignmentsLock lock(this);
    return m_assignments;
}

void KeyboardDevice::dropDedicated(KeyInputAssignment* assignment)
{
    AssignmentsLock lock(this);
    if (assignment == m_dedicatedAssignment)
        m_dedicatedAssignment = nullptr;
}

// Takes an assignment out of the dedicated slot, the list and the index before deleting it, so
// that nothing set off by tellUnassigned() can find it again. The caller holds the lock, and a
// caller that loops has to loop over a copy, because m_assignments changes here.
void KeyboardDevice::removeAndDelete(KeyInputAssignment* assignment, bool tell)
{
    dropDedicated(assignment);
    m_assignments.removeAll(assignment);
    // Every entry is searched, not just that of the assignment's present key, so the removal does
    // not depend on the index being up to date with that key.
    for (auto& [key, list] : m_keyIndex)
        list.erase(std::remove(list.begin(), list.end(), assignment), list.end());
    if (tell)
        assignment->tellUnassigned();
    delete assignment;
}

bool KeyboardDevice::deleteAssignment(QString path)
{
    AssignmentsLock lock(this);
    for (KeyInputAssignment* assignment : qAsConst(m_assignments)) {
        if (assignment->getPathToProperty() == path) {
            // Only the first match goes. The loop runs over the live list, so it must be left
            // right after this removal.
            removeAndDelete(assignment, false);
            inputAssignmentInputChanged();
            return true;
        }
    }
    return false;
}

void KeyboardDevice::deleteAllAssignments(bool includeSnapshots)
{
    AssignmentsLock lock(this);
    // A copy, as removeAndDelete() takes entries out of the member list during the loop.
    const AssignmentList assignments = m_assignments;
    for (KeyInputAssignment* assignment : assignments) {
        if (includeSnapshots || !assignment->isSnapshotAssignment())
            removeAndDelete(assignment, true);
    }
    inputAssignmentInputChanged();
}

// Deletes the assignments that drive a control's plain path or its Shift path. An empty path
// matches nothing, and the index is rebuilt once at the end, only if something went.
void KeyboardDevice::forget(QString path, QString shiftPath, QString)
{
    AssignmentsLock lock(this);
    bool removed = false;
    const AssignmentList assignments = m_assignments;
    for (KeyInputAssignment* assignment : assignments) {
        QString destination = assignment->getDestinationPath();
        QString wanted = path;
        QString wantedShifted = shiftPath;
        // A deck-switching key serves every deck, so it matches any deck's control.
        if (assignment->getAutoDeckSwitch() > 0) {
            destination = deckUnspecific(destination);
            wanted = deckUnspecific(wanted);
            wantedShifted = deckUnspecific(wantedShifted);
        }
        const bool plain = !wanted.isEmpty() && wanted == destination;
        // The Shift path counts only for a key that needs Shift held. With path "a" and shiftPath
        // "b", a key on "b" with Shift Pressed goes, while a key on "b" without that condition
        // stays.
        const bool shifted = !plain && !wantedShifted.isEmpty() && wantedShifted == destination
            && assignment->hasCondition(QStringLiteral("Shift"), QStringLiteral("Pressed"));
        if (plain || shifted) {
            removeAndDelete(assignment, true);
            removed = true;
        }
    }
    if (removed)
        inputAssignmentInputChanged();
}

// Compares the exact path, unlike forget(): a deck-switching key goes only when the very property
// it names is deleted. The assignments are removed without tellUnassigned().
void KeyboardDevice::propertyDeleted(QString path)
{
    AssignmentsLock lock(this);
    if (path.isEmpty())
        return;
    bool removed = false;
    const AssignmentList assignments = m_assignments;
    for (KeyInputAssignment* assignment : assignments) {
        if (assignment->getDestinationPath() == path) {
            removeAndDelete(assignment, false);
            removed = true;
        }
    }
    if (removed)
        inputAssignmentInputChanged();
}

// Removes the other assignments on the reference's key. The reference itself is spared and need
// not be in the list yet; learning calls this before it appends the new assignment.
void KeyboardDevice::deleteAssignmentsWithSameSource(Assignment* reference, int key, int mode)
{
    AssignmentsLock lock(this);
    auto* keyReference = dynamic_cast<KeyInputAssignment*>(reference);
    if (!keyReference)
        return;
    const int referenceKey = keyReference->getAssignmentKey();
    const auto sameConditions = [keyReference](KeyInputAssignment* other) {
        return Assignment::equalConditionLists(other, keyReference);
    };

    const AssignmentList assignments = m_assignments;
    for (KeyInputAssignment* other : assignments) {
        if (other == keyReference)
            continue;
        // A reference by key code has no scan code to compare: its key has no place in the
        // key table. The equal number of another key's scan code (the keypad's "." is A's
        // key code) is not the same key.
        if (other->getUseScanCode() && !keyReference->getUseScanCode())
            continue;
        // Each assignment is compared in its own numbering. With a reference by scan code 12 whose
        // key code is 65, another by scan code must hold 12 and one by key code must hold 65. The
        // test above ensures that referenceKey is a scan code whenever it is used as one.
        const int source = other->getUseScanCode() ? referenceKey : key;
        if (other->getAssignmentKey() != source)
            continue;
        bool remove = false;
        // Mode 0 removes every assignment on the key, 1 those with equal conditions, 2 all but
        // snapshots whose conditions differ, and 3 only snapshots with equal conditions. Another
        // mode removes nothing.
        switch (mode) {
        case 0: remove = true; break;
        case 1: remove = sameConditions(other); break;
        case 2: remove = !other->isSnapshotAssignment() || sameConditions(other); break;
        case 3: remove = other->isSnapshotAssignment() && sameConditions(other); break;
        default: break;
        }
        if (remove)
            removeAndDelete(other, true);
    }
    inputAssignmentInputChanged();
}

// Returns the first assignment in list order that holds the key, among either the snapshots or the
// others. A match by key code always counts, one by scan code only when useScanCode is set. The
// result is only good while the caller keeps the lock.
KeyInputAssignment* KeyboardDevice::assignedTo(int key, int scanCode, bool useScanCode, bool snapshots)
{
    AssignmentsLock lock(this);
    for (KeyInputAssignment* assignment : qAsConst(m_assignments)) {
        if (assignment->isSnapshotAssignment() != snapshots)
            continue;
        if (!assignment->getUseScanCode() && assignment->getAssignmentKey() == key)
            return assignment;
        if (useScanCode && assignment->getUseScanCode() && assignment->getAssignmentKey() == scanCode)
            return assignment;
    }
    return nullptr;
}

bool KeyboardDevice::keyIsAssigned(int key, int scanCode, bool useScanCode, bool snapshots)
{
    return assignedTo(key, scanCode, useScanCode, snapshots) != nullptr;
}

void KeyboardDevice::_tellKeyRefused(int key, int scanCode, KeyInputAssignment* heldBy)
{
    // Said for the press: its release, and the modifiers held for a combination, are no
    // attempt of the user's.
    if (!m_keyEventIsPress || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt)
        return;
    const bool byScanCode = usableScanCode(scanCode);
    const QString name = heldBy != nullptr ? AssignmentLearner::keyText(heldBy)
                                           : AssignmentLearner::keyName(byScanCode ? scanCode : key, byScanCode);
    const QString target = heldBy != nullptr ? heldBy->getDestinationPath() : QString();
    // Name and path are captured as strings, because the report runs after unlocking, when heldBy
    // may no longer exist.
    _tellLearner([name, target](AssignmentLearner* l) { l->notifyDeviceCannotLearnKey(name, target); });
}

// Tells whether the key would reach this assignment, comparing only the number it listens by: one
// by scan code 12 answers to place 12 and ignores a key code of 12. Conditions play no part.
bool KeyboardDevice::listensTo(const KeyInputAssignment* assignment, int key, int scanCode)
{
    const int own = assignment->getAssignmentKey();
    if (own <= 0)
        return false;
    return assignment->getUseScanCode() ? own == scanCode : own == key;
}

// Tells whether one set of held modifiers could satisfy both assignments. Only a modifier that one
// needs Pressed and the other Released rules that out: K with Shift Released and K with Shift
// Pressed do not overlap, but K without conditions overlaps with both.
bool KeyboardDevice::modifiersOverlap(KeyInputAssignment* a, KeyInputAssignment* b)
{
    // Either way round: with an "or" of its conditions an assignment needs none of them.
    if (a->getOrCondition() || b->getOrCondition())
        return true;
    for (const char* modifier : {"Shift", "Control", "Alt"}) {
        const QString name = QLatin1String(modifier);
        const bool aPressed = a->hasCondition(name, QStringLiteral("Pressed"));
        const bool aReleased = a->hasCondition(name, QStringLiteral("Released"));
        const bool bPressed = b->hasCondition(name, QStringLiteral("Pressed"));
        const bool bReleased = b->hasCondition(name, QStringLiteral("Released"));
        if ((aPressed && bReleased) || (aReleased && bPressed))
            return false;
    }
    return true;
}

// Clears the key for a newly learned assignment by removing those that would answer the same
// press. The new one must already have its key, numbering and conditions, since these are compared
// here.
void KeyboardDevice::_takeKey(KeyInputAssignment* learned, int key, int scanCode)
{
    AssignmentsLock lock(this);
    const bool snapshot = learned->isSnapshotAssignment();
    const AssignmentList assignments = m_assignments;
    for (KeyInputAssignment* other : assignments) {
        if (other == learned || !listensTo(other, key, scanCode))
            continue;
        const bool sameNumbering = other->getUseScanCode() == learned->getUseScanCode();
        // Assignments in different numberings cannot share a key even with opposite modifiers: the
        // one by key code is found first in _keyPressEvent() and the one by scan code would never
        // be called.
        bool take = !sameNumbering || modifiersOverlap(other, learned);
        // A snapshot's key leaves no control of its key anything to do.
        if (snapshot && !other->isSnapshotAssignment())
            take = true;
        // A control's key never takes one from a snapshot: learning refuses such a key.
        if (!snapshot && other->isSnapshotAssignment())
            take = false;
        if (take)
            removeAndDelete(other, true);
    }
    inputAssignmentInputChanged();
}

bool KeyboardDevice::_keyIsAssignedToSnapshotAssignment(int key, int scanCode, bool useScanCode)
{
    return keyIsAssigned(key, scanCode, useScanCode, true);
}

bool KeyboardDevice::_keyIsAssignedToNonSnapshotAssignment(int key, int scanCode, bool useScanCode)
{
    return keyIsAssigned(key, scanCode, useScanCode, false);
}

bool KeyboardDevice::_hasSnapAssignment(const std::vector<KeyInputAssignment*>* list, bool byKeyCode)
{
    if (!list)
        return false;
    // The numbering test wants key-code snapshots when byKeyCode is true and scan-code ones when
    // it is false, which is what the receivers were already chosen by.
    return std::any_of(list->begin(), list->end(), [byKeyCode](KeyInputAssignment* a) {
        return a->isSnapshotAssignment() && a->getUseScanCode() != byKeyCode;
    });
}

// Arms learning for a control, or disarms it when the path is empty or the mode is 1. The key
// itself arrives later through _learnKeyPressEvent().
void KeyboardDevice::learn(QString path, QString shiftPath, QString outputPath, int actionId, int mode, int buttonType)
{
    AssignmentsLock lock(this);
    // Mode 1 wants a continuous control, which a key is not.
    if (!path.isEmpty() && mode != 1) {
        m_learning = true;
        m_learnPath = std::move(path);
        m_learnShiftPath = std::move(shiftPath);
        m_learnOutputPath = std::move(outputPath);
        m_learnButtonType = buttonType;
        // Only a starting value: createLearnAssignment() moves past numbers that are in use.
        m_nextAssignmentNumber = actionId;
    } else {
        m_learning = false;
        m_learnPath.clear();
        m_learnShiftPath.clear();
        m_learnOutputPath.clear();
        m_learnButtonType = 0;
    }
}

void KeyboardDevice::stopLearning()
{
    AssignmentsLock lock(this);
    m_learning = false;
    m_learnPath.clear();
}

// Arms the relearning of one existing assignment, the first that belongs to the translator. Kind 2
// learns by scan code and other kinds by key code, while kind 0 changes nothing. Any other call
// first disarms, so a null or unmatched translator leaves nothing armed.
void KeyboardDevice::learnDedicatedAssignment(Translator* translator, int kind)
{
    AssignmentsLock lock(this);
    if (kind == 0)
        return;
    m_dedicatedAssignment = nullptr;
    if (!translator)
        return;
    for (KeyInputAssignment* assignment : qAsConst(m_assignments)) {
        if (assignment->belongsTo(translator)) {
            m_dedicatedAssignment = assignment;
            m_learnByScanCode = kind == 2;
            return;
        }
    }
}

void KeyboardDevice::learnSnapShot(QString path, int actionId)
{
    AssignmentsLock lock(this);
    if (!path.isEmpty()) {
        m_learningSnapshot = true;
        m_snapshotPath = std::move(path);
        m_nextSnapshotAssignmentNumber = actionId;
    } else {
        m_learningSnapshot = false;
        m_snapshotPath.clear();
    }
}

// Names the keys that learning a control or a snapshot will not take. Their events are left
// unconsumed, so assignments already on them still act. F1 to F12 are among them, F13 is not.
// Relearning a dedicated assignment has its own, shorter list.
bool KeyboardDevice::learningPassesOn(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_CapsLock: return true;
    default: return key >= Qt::Key_F1 && key <= Qt::Key_F12;
    }
}

bool KeyboardDevice::usableScanCode(int scanCode)
{
    return scanCode > 0;
}

// Sees only assignments already in the list; one just created by learning is not counted until it
// is appended.
bool KeyboardDevice::numberIsHeld(int number) const
{
    return std::any_of(m_assignments.begin(), m_assignments.end(),
                       [number](KeyInputAssignment* a) { return a->assignmentIndex() == number; });
}

bool KeyboardDevice::controlStateHeld(const char* name) const
{
    StateMap* map = stateMap();
    const std::string path = controls::controlStatePath(name);
    if (!map || !map->propertyExists(path.c_str()))
        return false;
    auto* list = dynamic_cast<StringListTranslator*>(map->getProperty(path.c_str())->translator());
    // Index 0 is the state for not held, 1 and above count as held. A missing property or one with
    // another kind of translator reads as not held.
    return list && list->currentIdx() >= 1;
}

// Creates an assignment for a learned key, or returns null and leaves the number alone. It is not
// yet in m_assignments, so the caller must append or delete it. The number ends one past the one
// used: with 5 and 6 held, a call with 5 creates number 7 and leaves 8.
KeyInputAssignment* KeyboardDevice::createLearnAssignment(int& number, const QString& destination)
{
    StateMap* map = stateMap();
    const QByteArray path = destination.toUtf8();
    // Connecting makes the property it names: a path to nothing must leave
    // neither an assignment nor an empty property behind.
    if (!map || !map->propertyExists(path.constData()) || map->getProperty(path.constData())->state().type() == -1)
        return nullptr;
    // A number an assignment still holds would overwrite that one's record.
    while (numberIsHeld(number))
        ++number;
    auto* assignment = new KeyInputAssignment(deviceIndex(), number++, name(), map, this);
    assignment->setDestinationPath(destination);
    return assignment;
}

// Learns the key for a control and, if it has a Shift path, for that path too. Both assignments
// stay out of m_assignments until the learner has set them up and older ones on the key are gone.
// Returns true when the event is used up, which it is even if neither setup succeeded.
bool KeyboardDevice::_learnKeyPressEvent(int key, int scanCode)
{
    AssignmentLearner* learner = assignmentLearner();
    if (!learner)
        return false;
    if (key == Qt::Key_Escape) {
        _tellLearner([](AssignmentLearner* l) { l->notifyDeviceHasLearned(false); });
        return true;
    }
    if (key == Qt::Key_Backspace) {
        _tellLearner([](AssignmentLearner* l) { l->notifyDeviceHasLearned(true); });
        // Backspace counts as a change and so runs the learned handler; Escape above does not.
        m_learnedByEvent = true;
        return true;
    }
    if (learningPassesOn(key)) {
        _tellKeyRefused(key, scanCode, nullptr);
        return false;
    }

    const bool useScanCode = usableScanCode(scanCode);
    // The snapshot's key silences every control's of the same key.
    if (KeyInputAssignment* snapshot = assignedTo(key, scanCode, useScanCode, true)) {
        _tellKeyRefused(key, scanCode, snapshot);
        return false;
    }

    // The learner's answers stop learning here, which empties the members.
    const QString path = m_learnPath;
    const QString shiftPath = m_learnShiftPath;
    const int buttonType = m_learnButtonType;
    const int firstNumber = m_nextAssignmentNumber;

    KeyInputAssignment* plain = createLearnAssignment(m_nextAssignmentNumber, path);
    if (!plain) {
        m_nextAssignmentNumber = firstNumber;
        return false;
    }
    plain->setUseScanCode(useScanCode);
    KeyInputAssignment* shifted =
        shiftPath.isEmpty() ? nullptr : createLearnAssignment(m_nextAssignmentNumber, shiftPath);
    if (shifted)
        shifted->setUseScanCode(useScanCode);

    const int learnedKey = useScanCode ? scanCode : key;
    const auto typeOf = [](KeyInputAssignment* assignment) {
        // The type comes from the translator of the connected property and is an empty string when
        // that is no controller translator.
        Property* destination = assignment->getConnectedProperty();
        auto* controller =
            destination ? dynamic_cast<ExternalControllerTranslator*>(destination->translator()) : nullptr;
        return controller ? QString::fromUtf8(controller->getType()) : QString();
    };
    plain->setAssignmentKey(learnedKey);
    const bool plainLearned =
        learner->setupDefaultAssignment(plain, QStringLiteral("KeyAssignment"), path, typeOf(plain)) != nullptr;
    bool shiftedLearned = false;
    if (shifted) {
        shifted->setAssignmentKey(learnedKey);
        shiftedLearned =
            learner->setupDefaultAssignment(shifted, QStringLiteral("ShiftKeyAssignment"), shiftPath, typeOf(shifted))
            != nullptr;
    }

    // Types 1 and 4 make the plain key step down, 2 and 3 step up. Only 3 and 4 also turn the
    // Shift layer the other way: with 3, K steps up and Shift + K steps down. This must precede
    // the test for stepping keys below, which reads the interaction type back.
    if (buttonType > 0) {
        if (buttonType == 1 || buttonType == 4)
            plain->setKeyInteractionType(KeyInputAssignment::DecValue);
        else if (buttonType == 2 || buttonType == 3)
            plain->setKeyInteractionType(KeyInputAssignment::IncValue);
        plain->setResolution(1.0f);
        plain->setMinMaxRangeToFull();
        if (shifted && (buttonType == 3 || buttonType == 4)) {
            shifted->setKeyInteractionType(buttonType == 4 ? KeyInputAssignment::IncValue
                                                           : KeyInputAssignment::DecValue);
            shifted->setResolution(1.0f);
            shifted->setMinMaxRangeToFull();
        }
    }

    if (plainLearned && shiftPath.isEmpty()) {
        // The modifiers held with the key are part of it, as for a snapshot's key, and the
        // ones not held must stay so: K, Shift + K and Ctrl + K are three keys. Only a key
        // that steps leaves Alt free, as Alt makes its steps fine.
        const int interaction = plain->getKeyInteractionType();
        const bool steps = interaction == KeyInputAssignment::IncValue || interaction == KeyInputAssignment::DecValue;
        // Learning K with Shift held gives Shift Pressed and Control and Alt Released. If K steps
        // its control, Alt gets no condition.
        for (const char* modifier : {"Shift", "Control", "Alt"}) {
            const bool held = controlStateHeld(modifier);
            if (!held && steps && qstrcmp(modifier, "Alt") == 0)
                continue;
            plain->addCondition(QLatin1String(modifier));
            plain->setConditionState(QLatin1String(modifier),
                                     held ? QStringLiteral("Pressed") : QStringLiteral("Released"));
        }
        // Called after the conditions are set, as they decide which others overlap: a K that needs
        // Shift Released survives when Shift + K is learned.
        _takeKey(plain, key, scanCode);
    } else if (plainLearned) {
        // With a Shift path the new pair covers the key both with and without Shift, so mode 0
        // clears it whatever conditions the others have.
        deleteAssignmentsWithSameSource(plain, key, 0);
    }
    if (shiftedLearned) {
        // The new plain assignment is not in the list yet, so this cannot remove it; appending it
        // before this call would lose it.
        deleteAssignmentsWithSameSource(shifted, key, 0);
        shifted->addCondition(QStringLiteral("Shift"));
        shifted->setConditionState(QStringLiteral("Shift"), QStringLiteral("Pressed"));
        // Keeps the pair apart: the plain key then needs Shift Released. When the plain setup
        // failed that assignment is deleted below and needs no condition.
        if (plainLearned) {
            plain->addCondition(QStringLiteral("Shift"));
            plain->setConditionState(QStringLiteral("Shift"), QStringLiteral("Released"));
        }
        m_assignments.append(shifted);
    } else {
        delete shifted;
    }
    m_learnedByEvent = m_learnedByEvent || plainLearned || shiftedLearned;

    if (plainLearned) {
        m_assignments.append(plain);
        inputAssignmentInputChanged();
        _tellLearner([](AssignmentLearner* l) { l->notifyDeviceHasLearned(false); });
    } else {
        // Learning stays on for another key; a kept Shift layer acts at once.
        m_nextAssignmentNumber = firstNumber;
        delete plain;
        if (shiftedLearned)
            inputAssignmentInputChanged();
    }
    return true;
}

// Gives the armed assignment a new key without creating another one. The keys refused below leave
// it armed and go on to their normal assignments.
bool KeyboardDevice::_learnKeyPressEventToDedicatedAssignment(int key, int scanCode)
{
    AssignmentLearner* learner = assignmentLearner();
    KeyInputAssignment* assignment = m_dedicatedAssignment;
    if (!learner || !assignment)
        return false;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_CapsLock: return false;
    default: break;
    }
    const bool byScanCode = m_learnByScanCode;
    // A key without a usable place cannot be learned by scan code: the assignment keeps its old
    // key, but the learner is still told and the event is used up.
    if (!byScanCode || usableScanCode(scanCode)) {
        assignment->setUseScanCode(byScanCode);
        assignment->setAssignmentKey(byScanCode ? scanCode : key);
        // This withdraws the learner's request, which disarms us.
        if (byScanCode)
            assignment->setLearnCode(false);
        else
            assignment->setLearnKey(false);
        inputAssignmentInputChanged();
        m_learnedByEvent = true;
    }
    _tellLearner([](AssignmentLearner* l) { l->notifyDeviceHasLearnedDedicatedAssignment(); });
    return true;
}

// Learns a recall key for a snapshot. It follows the same steps as learning a control's key, but
// creates one assignment and asks no defaults of the learner.
bool KeyboardDevice::_learnKeyPressEventToSnapShot(int key, int scanCode)
{
    AssignmentLearner* learner = assignmentLearner();
    if (!learner)
        return false;
    if (key == Qt::Key_Escape) {
        _tellLearner([](AssignmentLearner* l) { l->notifyDeviceHasLearnedSnapShot(false); });
        return true;
    }
    if (key == Qt::Key_Backspace) {
        _tellLearner([](AssignmentLearner* l) { l->notifyDeviceHasLearnedSnapShot(true); });
        m_learnedByEvent = true;
        return true;
    }
    if (learningPassesOn(key)) {
        _tellKeyRefused(key, scanCode, nullptr);
        return false;
    }

    const QString path = m_snapshotPath;
    // A snapshot keeps one key: the one learned before goes.
    learner->forgetAssignments();

    // A number still in use is skipped here too, and the counter ends one past the number taken.
    while (numberIsHeld(m_nextSnapshotAssignmentNumber))
        ++m_nextSnapshotAssignmentNumber;
    auto* assignment =
        new KeyInputAssignment(deviceIndex(), m_nextSnapshotAssignmentNumber++, name(), stateMap(), this);
    // By its place, as a control's key: the same key on every layout, and the same key a
    // control learned by it is.
    const bool useScanCode = usableScanCode(scanCode);
    assignment->setUseScanCode(useScanCode);
    assignment->setDestinationPath(path);
    assignment->setAssignmentKey(useScanCode ? scanCode : key);
    // These settings are the same for each snapshot key, whatever key was pressed.
    assignment->setKeyInteractionType(KeyInputAssignment::HoldAction);
    assignment->setAutoRepeat(false);
    assignment->setAutoDeckSwitch(0);
    // The key recalls the snapshot with the modifiers held while it was learned.
    for (const char* modifier : {"Shift", "Control", "Alt"}) {
        const QString condition = QLatin1String(modifier);
        assignment->addCondition(condition);
        assignment->setConditionState(
            condition, controlStateHeld(modifier) ? QStringLiteral("Pressed") : QStringLiteral("Released"));
    }
    assignment->setTellExpression(true);
    // Needs the conditions set above. Controls on the key all go, while another snapshot in the
    // same numbering can stay if its modifiers exclude these: Ctrl + 3 and plain 3 may recall two
    // different snapshots.
    _takeKey(assignment, key, scanCode);
    m_assignments.append(assignment);
    // Appending alone is not enough: without the rebuild the new key would stay unknown to
    // _keyPressEvent().
    inputAssignmentInputChanged();
    m_learnedByEvent = true;
    _tellLearner([](AssignmentLearner* l) { l->notifyDeviceHasLearnedSnapShot(false); });
    return true;
}
