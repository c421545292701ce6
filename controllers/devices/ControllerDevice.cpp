/*
 * Gives the kinds of controller their common base: the shared references, an index, a name, and
 * empty bodies for the calls a kind may ignore. AssignmentsLock reaches the kind's own locking
 * through the virtual _lockAssignments() and _unlockAssignments().
 */
#include "controllers/devices/ControllerDevice.h"

#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/AssignmentOperator.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"

#include <utility>

ControllerDevice::ControllerDevice(int deviceIndex, QString name, StateMap* map, AssignmentLearner* learner,
                                   AssignmentOperator* assignmentOperator)
    : m_map(map)
    , m_learner(learner)
    , m_operator(assignmentOperator)
    , m_deviceIndex(deviceIndex)
    , m_name(std::move(name))
{
}

ControllerDevice::~ControllerDevice() = default;

void ControllerDevice::synchronize(bool) {}

void ControllerDevice::inputAssignmentInputChanged() {}

void ControllerDevice::learn(QString, QString, QString, int, int, int) {}

void ControllerDevice::forget(QString, QString, QString) {}

void ControllerDevice::learnDedicatedAssignment(Translator*, int) {}

void ControllerDevice::learnSnapShot(QString, int) {}

void ControllerDevice::propertyDeleted(QString) {}

void ControllerDevice::stopLearning() {}

void ControllerDevice::assignmentPathChanged()
{
    if (m_operator)
        m_operator->assignmentsChanged();
}

QString ControllerDevice::deckUnspecific(QString path)
{
    // Works on its own copy of the path: "/Engine/Deck3/Mixer/EqHigh" becomes
    // "/Engine/Deck/Mixer/EqHigh", so the same control on different decks compares equal.
    for (const char* deck : {"Deck1", "Deck2", "Deck3", "Deck4"})
        path.replace(QLatin1String(deck), QLatin1String("Deck"), Qt::CaseSensitive);
    return path;
}

ControllerDevice::AssignmentsLock::AssignmentsLock(ControllerDevice* device)
    : m_device(device)
    , m_locked(device != nullptr && device->_lockAssignments())
{
}

ControllerDevice::AssignmentsLock::~AssignmentsLock()
{
    // False for a null device or when _lockAssignments() took nothing, as in a nested lock, so an
    // inner holder never releases the outer one's lock.
    if (m_locked)
        m_device->_unlockAssignments();
}

bool ControllerDevice::_lockAssignments()
{
    return false;
}

void ControllerDevice::_unlockAssignments() {}
