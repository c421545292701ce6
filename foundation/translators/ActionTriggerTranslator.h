#pragma once
#include "foundation/translators/TwoStateTranslator.h"

/**
    A one-shot action (type 3) that a control carries out when the switch is
    set on. The static readers let filters see whether an incoming replace or
    change message sets the trigger.
*/
class ActionTriggerTranslator : public TwoStateTranslator
{
    Q_OBJECT

public:
    /** Exists for the QML type system only: a fatal misuse. */
    ActionTriggerTranslator();
    /** The translator of property. */
    explicit ActionTriggerTranslator(Property* property);
    ~ActionTriggerTranslator() override;

    /** The two-state value of the same arguments with type code 3. */
    static State createInitialState(bool state, bool defaultState, const char* offText, const char* onText);

    /** "Action". */
    const char* getType() const override;

    /** The state (0 or 1) of a type-3 value of 144 bytes; -1 for anything else. */
    static int stateFromState(const State& state);
    /** The state (0 or 1) carried by a 6-byte toggle message (1013); -1 for
        anything else. */
    static int stateFromStateModify(const State& state);
};
