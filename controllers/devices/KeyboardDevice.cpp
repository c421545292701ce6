#include "controllers/devices/KeyboardDevice.h"

#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/devices/KeyPressEvent.h"

#include <algorithm>
#include <utility>

KeyboardDevice::KeyboardDevice(int deviceIndex, QString name, StateMap* map, AssignmentLearner* learner,
                               AssignmentOperator* assignmentOperator)
    : ControllerDevice(deviceIndex, std::move(name), map, learner, assignmentOperator)
{
}

KeyboardDevice::~KeyboardDevice()
{
    // The index goes first so that nothing an assignment's destruction sets
    // off can reach a deleted neighbour through it.
    m_keyIndex.clear();
    const AssignmentList assignments = std::exchange(m_assignments, {});
    for (KeyInputAssignment* assignment : assignments)
        delete assignment;
}

void KeyboardDevice::inputAssignmentInputChanged()
{
    m_keyIndex.clear();
    for (KeyInputAssignment* assignment : qAsConst(m_assignments)) {
        const int key = assignment->getAssignmentKey();
        if (key > 0)
            m_keyIndex[key].push_back(assignment);
    }
}

void KeyboardDevice::keyPressEvent(const KeyPressEvent* event)
{
    if (!event || (event->type != KeyPressEvent::Press && event->type != KeyPressEvent::Release))
        return;
    const int key = event->key;
    const int scanCode = event->scanCode;
    const bool autoRepeat = event->autoRepeat == 1;

    bool byKeyCode = true;
    auto entry = m_keyIndex.find(key);
    if (entry == m_keyIndex.end()) {
        byKeyCode = false;
        entry = m_keyIndex.find(scanCode);
        if (entry == m_keyIndex.end())
            return;
    }

    // A copy: an assignment's action may change a key (its own or another's
    // through the editor's properties), which rebuilds the index under us.
    std::vector<KeyInputAssignment*> receivers = entry->second;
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
    auto* assignment = new KeyInputAssignment(deviceIndex(), assignmentNumber, name(), stateMap(), this);
    m_assignments.append(assignment);
    inputAssignmentInputChanged();
    return assignment;
}

void KeyboardDevice::deleteInputAssignment(KeyInputAssignment* assignment)
{
    if (!assignment)
        return;
    m_assignments.removeAll(assignment);
    inputAssignmentInputChanged();
    delete assignment;
}

KeyboardDevice::AssignmentList KeyboardDevice::getInputAssignmentList()
{
    return m_assignments;
}

void KeyboardDevice::removeAndDelete(KeyInputAssignment* assignment, bool tell)
{
    m_assignments.removeAll(assignment);
    for (auto& [key, list] : m_keyIndex)
        list.erase(std::remove(list.begin(), list.end(), assignment), list.end());
    if (tell)
        assignment->tellUnassigned();
    delete assignment;
}

bool KeyboardDevice::deleteAssignment(QString path)
{
    for (KeyInputAssignment* assignment : qAsConst(m_assignments)) {
        if (assignment->getPathToProperty() == path) {
            removeAndDelete(assignment, false);
            inputAssignmentInputChanged();
            return true;
        }
    }
    return false;
}

void KeyboardDevice::deleteAllAssignments(bool includeSnapshots)
{
    const AssignmentList assignments = m_assignments;
    for (KeyInputAssignment* assignment : assignments) {
        if (includeSnapshots || !assignment->isSnapshotAssignment())
            removeAndDelete(assignment, true);
    }
    inputAssignmentInputChanged();
}

void KeyboardDevice::forget(QString path, QString shiftPath, QString)
{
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

void KeyboardDevice::propertyDeleted(QString path)
{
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

void KeyboardDevice::deleteAssignmentsWithSameSource(Assignment* reference, int key, int mode)
{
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
        const int source = other->getUseScanCode() ? referenceKey : key;
        if (other->getAssignmentKey() != source)
            continue;
        bool remove = false;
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

bool KeyboardDevice::keyIsAssigned(int key, int scanCode, bool useScanCode, bool snapshots)
{
    for (KeyInputAssignment* assignment : qAsConst(m_assignments)) {
        if (assignment->isSnapshotAssignment() != snapshots)
            continue;
        if (!assignment->getUseScanCode() && assignment->getAssignmentKey() == key)
            return true;
        if (useScanCode && assignment->getUseScanCode() && assignment->getAssignmentKey() == scanCode)
            return true;
    }
    return false;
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
    return std::any_of(list->begin(), list->end(), [byKeyCode](KeyInputAssignment* a) {
        return a->isSnapshotAssignment() && a->getUseScanCode() != byKeyCode;
    });
}
