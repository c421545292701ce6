#include "BiLinearTranslator.h"

#include "FatalError.h"

#include <QCoreApplication>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

float readFloat(const State& state, int offset)
{
    float value = 0.0f;
    std::memcpy(&value, state.data() + offset, sizeof value);
    return value;
}

} // namespace

BiLinearTranslator::BiLinearTranslator() = default;

BiLinearTranslator::BiLinearTranslator(Property* property)
    : NormalizedFloatTranslator(property)
{
}

BiLinearTranslator::~BiLinearTranslator() = default;

State BiLinearTranslator::createInitialState(float value, float defaultValue, float minimum, float centre,
                                             float maximum, float step, const char* format)
{
    const State base = NormalizedFloatTranslator::createInitialState(
        value, defaultValue, minimum, maximum, step, format, Linear, BiLinearPayloadSize - PayloadSize);
    if (base.size() != BiLinearPayloadSize) {
        Pellor::fatalError(QCoreApplication::translate(
            "FatalWarning", "BilinearTranslator::createInitialState(): size does not fit"));
        return State();
    }
    State state(TypeCode, BiLinearPayloadSize, base.data());
    std::memcpy(state.writableData() + CentreOffset, &centre, sizeof centre);
    return state;
}

void BiLinearTranslator::cleanSerializedState(State* state)
{
    NormalizedFloatTranslator::cleanSerializedState(state);
}

bool BiLinearTranslator::hasCentre(const State& state, const char* where)
{
    if (state.size() >= BiLinearPayloadSize)
        return true;
    qWarning() << where << "Damaged bilinear value treated as unset, size" << state.size();
    return false;
}

float BiLinearTranslator::normalize(const State& state, float x)
{
    if (!hasCentre(state, Q_FUNC_INFO))
        return 0.0f;
    const float minimum = readFloat(state, MinimumOffset);
    const float maximum = readFloat(state, MaximumOffset);
    const float centre = readFloat(state, CentreOffset);

    x = std::isnan(x) ? minimum : std::max(std::min(x, maximum), minimum);
    float n;
    if (x == centre)
        n = 0.5f;
    else if (x > centre)
        n = maximum == centre ? 0.0f : 0.5f + (x - centre) / (2.0f * (maximum - centre));
    else
        n = centre == minimum ? 0.0f : (x - minimum) / (2.0f * (centre - minimum));
    return std::max(0.0f, std::min(n, 1.0f));
}

float BiLinearTranslator::unnormalize(const State& state, float n)
{
    if (!hasCentre(state, Q_FUNC_INFO))
        return 0.0f;
    const float minimum = readFloat(state, MinimumOffset);
    const float maximum = readFloat(state, MaximumOffset);
    const float centre = readFloat(state, CentreOffset);

    n = std::isnan(n) ? 0.0f : std::max(0.0f, std::min(n, 1.0f));
    if (n == 0.5f)
        return centre;
    if (n > 0.5f)
        return (maximum - centre) * 2.0f * (n - 0.5f) + centre;
    return (centre - minimum) * 2.0f * n + minimum;
}
