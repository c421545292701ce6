#pragma once
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <QString>

class Assignment;
class StateMap;
class StringListTranslator;

/**
    One condition of an assignment: the control state "/Engine/ControlStates/"
    + name and the entry under which the condition holds.

    The entry's position is looked up when the name or the entry is set, so a
    condition bound before its control state existed, or on an entry the state
    does not list, holds always until it is set again. A change of the control
    state makes the assignment resynchronise. No lock: the owning assignment
    rebuilds its conditions rather than changing them under a reader.
*/
class AssignmentCondition : public Property::Observer
{
public:
    /** An empty condition (no name, no entry) of assignment. */
    AssignmentCondition(StateMap* map, Assignment* assignment);
    ~AssignmentCondition() override;

    /** Sets the control state's name and binds it. */
    void setName(const QString& name);
    /** Sets the entry under which the condition holds and binds it. */
    void setValidState(const QString& state);
    const QString& getName() const { return m_name; }
    const QString& getValidState() const { return m_validState; }
    /** The position of the entry among the control state's entries; -1 when
        unresolved. */
    int validStateIndex() const { return m_validStateIndex; }

    /** Binds the control state and resolves the entry's position. */
    void parse();
    /** Whether the condition holds: the control state shows the entry, or the
        condition cannot be resolved. */
    bool isTrue() const;

    void translatorChanged(Property* property, Translator* translator) override;
    /** A change of the bound control state resynchronises the assignment. */
    void stateChanged(Property* property) override;

private:
    zem::refptr<StateMap> m_map;
    zem::refptr<StringListTranslator> m_translator;
    zem::refptr<Property> m_property;
    QString m_name;
    QString m_validState;
    int m_validStateIndex = 0;
    Assignment* m_assignment = nullptr;
};
