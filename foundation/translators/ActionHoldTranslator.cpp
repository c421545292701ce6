/*
 * Reuses the two-state payload unchanged: createInitialState() lets the base class lay out the
 * bytes, then passes the same size and data to a State whose type code is 2.
 */
#include "foundation/translators/ActionHoldTranslator.h"

ActionHoldTranslator::ActionHoldTranslator() = default;

ActionHoldTranslator::ActionHoldTranslator(Property* property)
    : TwoStateTranslator(property)
{
}

ActionHoldTranslator::~ActionHoldTranslator() = default;

State ActionHoldTranslator::createInitialState(bool state, bool defaultState, const char* offText, const char* onText)
{
    const State twoState = TwoStateTranslator::createInitialState(state, defaultState, offText, onText);
    return State(2, twoState.size(), twoState.data());
}

const char* ActionHoldTranslator::getType() const
{
    return "HoldAction";
}
