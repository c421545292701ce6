/*
 * Puts type code 3 on the base class's two-state payload and reads its on/off flag back, either
 * from a full value or from a toggle message. Both readers test type, size and data before they
 * read the flag, and keep -1 apart from a real 0.
 */
#include "foundation/translators/ActionTriggerTranslator.h"

#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/TSUtils.h"

ActionTriggerTranslator::ActionTriggerTranslator() = default;

ActionTriggerTranslator::ActionTriggerTranslator(Property* property)
    : TwoStateTranslator(property)
{
}

ActionTriggerTranslator::~ActionTriggerTranslator() = default;

State ActionTriggerTranslator::createInitialState(bool state, bool defaultState, const char* offText,
                                                  const char* onText)
{
    const State twoState = TwoStateTranslator::createInitialState(state, defaultState, offText, onText);
    return State(3, twoState.size(), twoState.data());
}

const char* ActionTriggerTranslator::getType() const
{
    return "Action";
}

int ActionTriggerTranslator::stateFromState(const State& state)
{
    if (state.type() != 3 || state.size() != PayloadSize || state.data() == nullptr)
        return -1;
    return PayloadFields::flag(state, StateOffset) ? 1 : 0;
}

int ActionTriggerTranslator::stateFromStateModify(const State& state)
{
    if (state.type() != TSUtils::ToggleValue || state.size() != 6 || state.data() == nullptr)
        return -1;
    // Offset 5 is the last byte of the 6-byte message, so the exact size test above keeps this
    // read in bounds.
    return PayloadFields::flag(state, 5) ? 1 : 0;
}
