/*
 * Stores one double as the entire payload, so a write replaces the value and there are no change
 * messages to fold. Reading and writing both check the type first.
 */
#include "foundation/translators/DoubleTranslator.h"

#include "foundation/translators/PayloadFields.h"
#include "foundation/base/FoundationLog.h"

#include <QtDebug>

DoubleTranslator::DoubleTranslator() = default;

DoubleTranslator::DoubleTranslator(Property* property)
    : Translator(property)
{
}

DoubleTranslator::~DoubleTranslator() = default;

// Also builds the payload for setValue(), so both write the double at offset 0, where value()
// reads it.
State DoubleTranslator::createInitialState(double value)
{
    State state(TypeCode, PayloadSize);
    PayloadFields::write(state, 0, value);
    return state;
}

const char* DoubleTranslator::layoutProblem(const State& state)
{
    return PayloadFields::sizeProblem(state, PayloadSize);
}

void DoubleTranslator::onStateChanged()
{
    emit valueChanged();
    Translator::onStateChanged();
}

double DoubleTranslator::value()
{
    const State state = propertyState();
    if (!checkState(state, TypeCode)) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "DoubleTranslator: Wrong Type";
        return 0.0;
    }
    // An empty value reads as 0 without complaint; a cut one is damaged.
    if (state.size() == 0 || !PayloadFields::hasLayout(state, PayloadSize, Q_FUNC_INFO))
        return 0.0;
    return PayloadFields::read<double>(state, 0);
}

void DoubleTranslator::setValue(double value)
{
    // Keeps a value of another type from being overwritten by a double.
    if (!checkState(propertyState(), TypeCode)) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "DoubleTranslator: Wrong Type";
        return;
    }
    // The whole value is replaced, so a damaged old payload is simply renewed.
    sendStateReplace(createInitialState(value));
}
