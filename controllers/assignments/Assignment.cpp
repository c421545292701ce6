/*
 * Mirrors one settings record into cached flags and a list of owned conditions, and sends edits
 * the opposite way, through the translator into the record. Until translatorChanged() has supplied
 * a translator, the setters drop their value and stateChanged() returns early. After an edit the
 * getters keep giving the old values until stateChanged() has run for the new record. Conditions
 * read from a mapping file take the same route, and _checkConditions() decides from the resulting
 * list and the cached or flag.
 */
#include "controllers/assignments/Assignment.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>

#include "controllers/assignments/AssignmentTranslator.h"
#include "foundation/state/StateMap.h"

#include <utility>

// Device 2 and assignment 15 give "/Engine/Device2/Assignment15". Without a map the path stays
// empty and the property null, and both observer callbacks then ignore whatever they are handed.
Assignment::Assignment(int deviceIndex, int assignmentIndex, QString name, StateMap* map, ControllerDevice* device)
    : m_map(map)
    , m_device(device)
    , m_deviceIndex(deviceIndex)
    , m_assignmentIndex(assignmentIndex)
    , m_name(std::move(name))
{
    if (m_map) {
        m_path = QStringLiteral("/Engine/Device%1/Assignment%2").arg(deviceIndex).arg(assignmentIndex);
        m_property = m_map->getProperty(m_path.toUtf8().constData());
    }
}

Assignment::~Assignment()
{
    for (AssignmentCondition* condition : m_conditions)
        delete condition;
    m_conditions.clear();
    m_translator = nullptr;
    m_property = nullptr;
    m_map = nullptr;
    // The observer base leaves whatever is still observed.
}

// The translator is taken from the property, not from the argument. One of another kind makes the
// cast give null, which turns the setters into no-ops.
void Assignment::translatorChanged(Property* property, Translator*)
{
    if (property != nullptr && property == m_property.get())
        m_translator = dynamic_cast<AssignmentTranslator*>(property->translator());
}

void Assignment::stateChanged(Property* property)
{
    if (property == nullptr || property != m_property.get() || !m_translator)
        return;
    // The flags are stored one by one and before the list is exchanged, so a device thread can
    // briefly evaluate the old conditions with the new or flag.
    m_orCondition.store(m_translator->orCondition(), std::memory_order_relaxed);
    m_autoDeckSwitch.store(m_translator->autoDeckSwitch(), std::memory_order_relaxed);
    m_tellExpression.store(m_translator->tellExpression(), std::memory_order_relaxed);

    const qint64 hash = m_translator->conditionHash();
    // A change of flags alone leaves the hash as it was and keeps the existing condition objects.
    // The first record always gets past this test, since an unsigned hash is never -1.
    if (hash == m_conditionHash)
        return;
    m_conditionHash = hash;
    rebuildConditions();
}

// Binding a condition can call synchronizeState() on this object while the new list is still being
// filled; m_conditions then still holds the previous conditions.
void Assignment::rebuildConditions()
{
    // Built aside and exchanged whole, so that an evaluation never meets a half-built list.
    ConditionList fresh;
    for (int slot = 0; slot < AssignmentTranslator::ConditionSlots; ++slot) {
        const QString name = m_translator->_condName(slot);
        if (name.isEmpty())
            continue;
        auto* condition = new AssignmentCondition(m_map.get(), this);
        condition->setName(name);
        condition->setValidState(m_translator->_condState(slot));
        fresh.push_back(condition);
    }
    exchangeConditions(fresh);
    // After the exchange fresh holds the previous conditions. An override of exchangeConditions()
    // has to leave them there, or this loop deletes objects still in use.
    for (AssignmentCondition* condition : fresh)
        delete condition;
}

void Assignment::exchangeConditions(ConditionList& fresh)
{
    m_conditions.swap(fresh);
}

QString Assignment::getPathToProperty()
{
    return m_path;
}

void Assignment::synchronizeState() {}

void Assignment::createAssignmentFromXML(QDomElement) {}

void Assignment::createXMLFromAssignment(QDomElement*) {}

void Assignment::getTranslatorIndex(int* deviceIndex, int* assignmentIndex)
{
    if (deviceIndex == nullptr || assignmentIndex == nullptr)
        return;
    *deviceIndex = m_deviceIndex;
    *assignmentIndex = m_assignmentIndex;
}

bool Assignment::isSnapshotAssignment()
{
    return m_tellExpression.load(std::memory_order_relaxed);
}

// m_conditions is not touched here: the name reaches it when the changed record returns through
// stateChanged() with a new hash. A duplicate name returns before the translator is called.
void Assignment::addCondition(QString name)
{
    int count = 0;
    for (const AssignmentCondition* condition : m_conditions) {
        if (condition->getName() == name)
            return;
        ++count;
    }
    if (count >= AssignmentTranslator::ConditionSlots || !m_translator)
        return;
    switch (count) {
    case 0: m_translator->setCondName1(name); break;
    case 1: m_translator->setCondName2(name); break;
    case 2: m_translator->setCondName3(name); break;
    default: m_translator->setCondName4(name); break;
    }
}

bool Assignment::getOrCondition()
{
    return m_orCondition.load(std::memory_order_relaxed);
}

void Assignment::setOrCondition(bool on)
{
    if (m_translator)
        m_translator->setOrCondition(on);
}

void Assignment::setConditionState(QString name, QString state)
{
    int position = 0;
    for (const AssignmentCondition* condition : m_conditions) {
        if (condition->getName() == name) {
            if (!m_translator)
                return;
            switch (position) {
            case 0: m_translator->setCondState1(state); break;
            case 1: m_translator->setCondState2(state); break;
            case 2: m_translator->setCondState3(state); break;
            default: m_translator->setCondState4(state); break;
            }
            return;
        }
        ++position;
    }
}

QString Assignment::getConditionState(QString name)
{
    for (const AssignmentCondition* condition : m_conditions) {
        if (condition->getName() == name)
            return condition->getValidState();
    }
    return QString();
}

void Assignment::deleteCondition(QString) {}

void Assignment::deleteAllCondition(QString) {}

void Assignment::copyCondition(QString) {}

// The list lives as long as the assignment but its elements do not: the next change of a condition
// text deletes them, so no condition pointer may be kept across a settings change.
Assignment::ConditionList* Assignment::getConditionList()
{
    return &m_conditions;
}

int Assignment::getAutoDeckSwitch()
{
    return m_autoDeckSwitch.load(std::memory_order_relaxed);
}

void Assignment::setAutoDeckSwitch(int side)
{
    if (m_translator)
        m_translator->setAutoDeckSwitch(side);
}

bool Assignment::tellExpression()
{
    return m_tellExpression.load(std::memory_order_relaxed);
}

void Assignment::setTellExpression(bool on)
{
    if (m_translator)
        m_translator->setTellExpression(on);
}

void Assignment::setControlStateListIndex(int index)
{
    if (m_translator)
        m_translator->setControlStateListIndex(index);
}

// The test runs one way and ignores order: with Shift/On in a and both Shift/On and Pad/Off in b
// it gives true, with the two exchanged false. A null a gives true, and a null b fails once a has
// a condition.
bool Assignment::compareConditionList(ConditionList* a, ConditionList* b)
{
    if (a == nullptr)
        return true;
    for (const AssignmentCondition* wanted : *a) {
        bool found = false;
        if (b != nullptr) {
            for (const AssignmentCondition* other : *b) {
                if (other->getName() == wanted->getName() && other->getValidState() == wanted->getValidState()) {
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// Both directions are needed to rule out extra conditions on either side. Repeats are not counted,
// so a list with the same pair twice equals one holding it once. Neither pointer may be null.
bool Assignment::equalConditionLists(Assignment* a, Assignment* b)
{
    return compareConditionList(a->getConditionList(), b->getConditionList())
        && compareConditionList(b->getConditionList(), a->getConditionList());
}

void Assignment::readConditionElements(const QDomElement& element)
{
    const QDomNodeList conditions = element.elementsByTagName(QStringLiteral("Condition"));
    for (int i = 0; i < conditions.count(); ++i) {
        const QDomElement condition = conditions.item(i).toElement();
        const QString name = condition.attribute(QStringLiteral("Name"));
        // Per-deck quick-cue mode states are gone; old files still name them.
        if (name.isEmpty() || name.contains(QLatin1String("QuickCueModeDeck")))
            continue;
        // Has to come before setConditionState(), which looks the name up in m_conditions and does
        // nothing when it is absent.
        addCondition(name);
        const QString state = condition.attribute(QStringLiteral("Value"));
        if (!state.isEmpty())
            setConditionState(name, state);
    }
}

void Assignment::writeConditionElements(QDomElement& element)
{
    ConditionList* conditions = getConditionList();
    if (conditions == nullptr)
        return;
    QDomDocument document = element.ownerDocument();
    for (AssignmentCondition* condition : *conditions) {
        if (condition->getName().isEmpty() || condition->getValidState().isEmpty())
            continue;
        QDomElement child = document.createElement(QStringLiteral("Condition"));
        child.setAttribute(QStringLiteral("Name"), condition->getName());
        child.setAttribute(QStringLiteral("Value"), condition->getValidState());
        element.appendChild(child);
    }
}

bool Assignment::hasCondition(const QString& name, const QString& state)
{
    for (const AssignmentCondition* condition : m_conditions) {
        if (condition->getName() == name && condition->getValidState() == state)
            return true;
    }
    return false;
}

// With one condition true and one false the result is false normally and true with the or flag. A
// condition that cannot be resolved counts as true, so in or mode it alone lets the assignment
// act.
bool Assignment::_checkConditions()
{
    if (m_orCondition.load(std::memory_order_relaxed)) {
        for (const AssignmentCondition* condition : m_conditions) {
            if (condition->isTrue())
                return true;
        }
        return false;
    }
    for (const AssignmentCondition* condition : m_conditions) {
        if (!condition->isTrue())
            return false;
    }
    return true;
}

void Assignment::deleteShiftCondition()
{
    int slot = 0;
    for (const AssignmentCondition* condition : m_conditions) {
        if (slot++ >= AssignmentTranslator::ConditionSlots)
            break;
        if (condition->getName() == QLatin1String("Shift")) {
            if (m_translator)
                m_translator->setCondName1(QString());
            return;
        }
    }
}
