#include "DoubleTranslator.h"

#include <QtDebug>

#include <cstring>

DoubleTranslator::DoubleTranslator() = default;

DoubleTranslator::DoubleTranslator(Property* property)
    : Translator(property)
{
}

DoubleTranslator::~DoubleTranslator() = default;

State DoubleTranslator::createInitialState(double value)
{
    return State(TypeCode, PayloadSize, &value);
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
        qDebug() << Q_FUNC_INFO << "DoubleTranslator: Wrong Type";
        return 0.0;
    }
    if (state.size() < PayloadSize) {
        // An empty value reads as 0 without complaint; a cut one is damaged.
        if (state.size() != 0)
            qWarning() << Q_FUNC_INFO << "Damaged double value treated as unset, size" << state.size();
        return 0.0;
    }
    double value = 0.0;
    std::memcpy(&value, state.data(), sizeof value);
    return value;
}

void DoubleTranslator::setValue(double value)
{
    if (!checkState(propertyState(), TypeCode)) {
        qDebug() << Q_FUNC_INFO << "DoubleTranslator: Wrong Type";
        return;
    }
    // The whole value is replaced, so a damaged old payload is simply renewed.
    sendStateReplace(createInitialState(value));
}
