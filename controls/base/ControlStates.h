#pragma once

// What the controls share when they register their properties: flags that make each
// registration read "observed, forced, listed", the initial states of the common
// translators, and reading a switch.

#include "foundation/state/Property.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

namespace controls {

constexpr bool kObserved = true;
constexpr bool kNotObserved = false;
constexpr bool kForced = true;
constexpr bool kUnforced = false;
constexpr bool kListed = true;
constexpr bool kNotListed = false;

inline State twoState(bool on, const char* offText, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, offText, onText);
}

inline State holdAction(const char* offText, const char* onText)
{
    return ActionHoldTranslator::createInitialState(false, false, offText, onText);
}

inline State trigger(const char* offText, const char* onText)
{
    return ActionTriggerTranslator::createInitialState(false, false, offText, onText);
}

inline bool isOn(TwoStateTranslator* translator)
{
    return translator != nullptr && translator->state();
}

inline bool isOn(Property* property)
{
    return property != nullptr && isOn(dynamic_cast<TwoStateTranslator*>(property->translator()));
}

inline bool isOn(const zem::refptr<Property>& property)
{
    return isOn(property.get());
}

} // namespace controls
