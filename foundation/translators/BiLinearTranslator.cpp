/*
 * Stores a centre behind the normalized-float payload and uses it to bend the display range into
 * two straight halves. Both conversions fetch minimum, centre and maximum through readRange(),
 * clamp their input and then pick a half, so they undo each other up to rounding and clamping.
 */
#include "foundation/translators/BiLinearTranslator.h"

#include "foundation/base/FatalError.h"
#include "foundation/translators/PayloadFields.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

BiLinearTranslator::BiLinearTranslator() = default;

BiLinearTranslator::BiLinearTranslator(Property* property)
    : NormalizedFloatTranslator(property)
{
}

BiLinearTranslator::~BiLinearTranslator() = default;

State BiLinearTranslator::createInitialState(float value, float defaultValue, float minimum, float centre,
                                             float maximum, float step, const char* format)
{
    // The last argument asks the base for the extra bytes the centre needs; the size is checked
    // before the centre is written at bytes 76 to 79.
    const State base = NormalizedFloatTranslator::createInitialState(value, defaultValue, minimum, maximum, step,
                                                                     format, Linear, BiLinearPayloadSize - PayloadSize);
    if (base.size() != BiLinearPayloadSize) {
        Pellor::fatalError(
            QCoreApplication::translate("FatalWarning", "BilinearTranslator::createInitialState(): size does not fit"));
        return State();
    }
    State state(TypeCode, BiLinearPayloadSize, base.data());
    PayloadFields::write(state, CentreOffset, centre);
    return state;
}

const char* BiLinearTranslator::layoutProblem(const State& state)
{
    if (const char* problem = PayloadFields::sizeProblem(state, BiLinearPayloadSize))
        return problem;
    return NormalizedFloatTranslator::layoutProblem(state);
}

void BiLinearTranslator::cleanSerializedState(State* state)
{
    NormalizedFloatTranslator::cleanSerializedState(state);
}

bool BiLinearTranslator::readRange(const State& state, Range& range, const char* where)
{
    if (!PayloadFields::hasLayout(state, BiLinearPayloadSize, where))
        return false;
    range.minimum = PayloadFields::read<float>(state, MinimumOffset);
    range.maximum = PayloadFields::read<float>(state, MaximumOffset);
    range.centre = PayloadFields::read<float>(state, CentreOffset);
    return true;
}

float BiLinearTranslator::normalize(const State& state, float x)
{
    Range r;
    if (!readRange(state, r, Q_FUNC_INFO))
        return 0.0f;
    // NaN fails each comparison and would pass through this clamp, so it is mapped to the minimum
    // first.
    x = std::isnan(x) ? r.minimum : std::max(std::min(x, r.maximum), r.minimum);
    float n;
    // With range 0, 10, 100, x = 55 gives 0.5 + 45 / 180 = 0.75 and x = 5 gives 5 / 20 = 0.25.
    // Testing the centre first also yields 0.5 when the centre equals a bound and one half has no
    // width.
    if (x == r.centre)
        n = 0.5f;
    else if (x > r.centre)
        n = r.maximum == r.centre ? 0.0f : 0.5f + (x - r.centre) / (2.0f * (r.maximum - r.centre));
    else
        n = r.centre == r.minimum ? 0.0f : (x - r.minimum) / (2.0f * (r.centre - r.minimum));
    return std::max(0.0f, std::min(n, 1.0f));
}

float BiLinearTranslator::unnormalize(const State& state, float n)
{
    Range r;
    if (!readRange(state, r, Q_FUNC_INFO))
        return 0.0f;
    n = std::isnan(n) ? 0.0f : std::max(0.0f, std::min(n, 1.0f));
    // Returning the stored centre avoids rounding. With range 0, 10, 100, n = 0.75 gives 90 * 2 *
    // 0.25 + 10 = 55.
    if (n == 0.5f)
        return r.centre;
    if (n > 0.5f)
        return (r.maximum - r.centre) * 2.0f * (n - 0.5f) + r.centre;
    return (r.centre - r.minimum) * 2.0f * n + r.minimum;
}
