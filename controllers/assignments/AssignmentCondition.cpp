/*
 * Ties a condition to a control state's property and compares the translator's current index with
 * the index found for the wanted entry. Both setters run parse() again, so the order in which they
 * are called does not matter. Later changes of the property are passed on to the assignment.
 */
#include "controllers/assignments/AssignmentCondition.h"

#include "controllers/assignments/Assignment.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"

AssignmentCondition::AssignmentCondition(StateMap* map, Assignment* assignment)
    : m_map(map)
    , m_assignment(assignment)
{
}

AssignmentCondition::~AssignmentCondition() = default;

void AssignmentCondition::setName(const QString& name)
{
    m_name = name;
    parse();
}

void AssignmentCondition::setValidState(const QString& state)
{
    m_validState = state;
    parse();
}

void AssignmentCondition::parse()
{
    // A condition without a name stays unbound rather than binding the folder itself.
    if (!m_map || m_name.isEmpty())
        return;
    const QByteArray path = (QStringLiteral("/Engine/ControlStates/") + m_name).toUtf8();
    m_property = m_map->getProperty(path.constData());
    // Observing may call stateChanged at once; the old binding must not count then.
    m_translator = dynamic_cast<StringListTranslator*>(m_property->translator());
    m_validStateIndex = m_translator ? m_translator->indexOf(m_validState.toUtf8().constData()) : -1;
    m_property->addObserver(this);
}

bool AssignmentCondition::isTrue() const
{
    // The name is tested as well because parse() returns early on an empty one and leaves an
    // earlier binding in place.
    if (!m_translator || !m_property || m_name.isEmpty() || m_validState.isEmpty() || m_validStateIndex < 0)
        return true;
    return m_translator->currentIdx() == m_validStateIndex;
}

void AssignmentCondition::translatorChanged(Property*, Translator*) {}

void AssignmentCondition::stateChanged(Property* property)
{
    // Notifications from a property bound under an earlier name are ignored.
    if (property == m_property.get() && m_assignment != nullptr)
        m_assignment->synchronizeState();
}
