/*
 * Reads and writes a parameter record of two floats, two integers and a text of variable length.
 * Access to the stored fields goes through currentParam(): when it refuses the property's State,
 * getters give 0 or an empty text and setters send nothing. A setter first compares, then edits a
 * clone or builds a new record and sends it whole. onStateChanged() afterwards makes the bindings
 * read again.
 */
#include "foundation/translators/WzParamTranslator.h"

#include "foundation/translators/PayloadFields.h"
#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <cstdint>
#include <cstring>

using PayloadFields::read;
using PayloadFields::write;

namespace {

// Four fields of four bytes each, then the text from byte 16 on.
constexpr int WzValueOffset = 0;
constexpr int WzDefaultOffset = 4;
constexpr int WzStepsOffset = 8;
constexpr int WzLengthOffset = 12;
constexpr int WzTextOffset = 16;

State makeParam(float value, float defaultValue, std::int32_t steps, const QByteArray& text)
{
    // A text of 5 bytes gives a payload of 25: 16 for the fields, 5 for the text and 4 behind it,
    // which the copy below does not write.
    State state(WzParamTranslator::TypeCode, text.size() + WzParamTranslator::FixedSize);
    write(state, WzValueOffset, value);
    write(state, WzDefaultOffset, defaultValue);
    write(state, WzStepsOffset, steps);
    write<std::int32_t>(state, WzLengthOffset, text.size());
    std::memcpy(state.writableData() + WzTextOffset, text.constData(), std::size_t(text.size()));
    return state;
}

// Call it only after currentParam() has accepted the State: the length is used unchecked, and
// QByteArray takes a negative one as a request to search for a NUL. The bytes are copied, so the
// result does not depend on state afterwards.
QByteArray storedText(const State& state)
{
    return QByteArray(state.data() + WzTextOffset, read<std::int32_t>(state, WzLengthOffset));
}

} // namespace

WzParamTranslator::WzParamTranslator() = default;

WzParamTranslator::WzParamTranslator(Property* property)
    : Translator(property)
{
}

WzParamTranslator::~WzParamTranslator() = default;

State WzParamTranslator::createInitialState(float value)
{
    return WzParamUtils::createInitialState(value, value, "", 0);
}

State WzParamTranslator::createInitialState(float value, float defaultValue, const char* text, int unused)
{
    return WzParamUtils::createInitialState(value, defaultValue, text, unused);
}

const char* WzParamTranslator::layoutProblem(const State& state)
{
    if (const char* problem = PayloadFields::sizeProblem(state, FixedSize))
        return problem;
    const std::int32_t length = read<std::int32_t>(state, WzLengthOffset);
    // The sum is formed in 64 bits, because adding to a length near 2147483647 would overflow a
    // 32-bit int.
    if (length < 0 || std::int64_t(length) + WzTextOffset + 1 > state.size())
        return "text length beyond the payload";
    return nullptr;
}

// out is overwritten even when the result is false, so callers read its fields only after true.
bool WzParamTranslator::currentParam(State& out, const char* where) const
{
    out = propertyState();
    if (!PayloadFields::hasLayout(out, FixedSize, where))
        return false;
    const std::int32_t length = read<std::int32_t>(out, WzLengthOffset);
    // The size check above keeps the difference from going negative, and subtracting avoids the
    // overflow a sum with length could cause. In a payload of 25 bytes a length of 5 passes and 6
    // does not.
    if (length >= 0 && length <= out.size() - FixedSize)
        return true;
    qCWarning(lcFoundation) << where << "Damaged parameter value treated as unset: text length" << length << "in size"
                            << out.size();
    return false;
}

State WzParamTranslator::modifyState(State current, const State&)
{
    return current;
}

bool WzParamTranslator::merge(const State&, State&)
{
    return false;
}

QString WzParamTranslator::string()
{
    State state;
    return currentParam(state, Q_FUNC_INFO) ? QString::fromUtf8(storedText(state)) : QString();
}

void WzParamTranslator::onStateChanged()
{
    emit valueChanged();
    emit stringChanged();
    emit editableChanged();
    emit defaultValueChanged();
    emit stepsChanged();
    Translator::onStateChanged();
}

void WzParamTranslator::setValue(float value)
{
    // Written as !(value > 0) so that NaN lands on 0 as well.
    const float limited = value > 1.0f ? 1.0f : !(value > 0.0f) ? 0.0f : value;
    State state;
    if (!currentParam(state, Q_FUNC_INFO))
        return;
    // The limited value is what gets compared, so setting 1.5 while 1.0 is stored sends nothing.
    const float stored = read<float>(state, WzValueOffset);
    if (limited == stored)
        return; // a NaN stored value never compares equal, so it is replaced
    State next = state.clone();
    write(next, WzValueOffset, limited);
    sendStateReplace(next);
}

float WzParamTranslator::value()
{
    State state;
    return currentParam(state, Q_FUNC_INFO) ? read<float>(state, WzValueOffset) : 0.0f;
}

float WzParamTranslator::defaultValue()
{
    State state;
    return currentParam(state, Q_FUNC_INFO) ? read<float>(state, WzDefaultOffset) : 0.0f;
}

void WzParamTranslator::setDefaultValue(float defaultValue)
{
    State state;
    if (!currentParam(state, Q_FUNC_INFO))
        return;
    if (defaultValue == read<float>(state, WzDefaultOffset))
        return;
    State next = state.clone();
    write(next, WzDefaultOffset, defaultValue);
    sendStateReplace(next);
}

const char* WzParamTranslator::getType() const
{
    return "WzParam";
}

bool WzParamTranslator::editable()
{
    return true;
}

void WzParamTranslator::setEditable(bool) {}

int WzParamTranslator::steps()
{
    State state;
    return currentParam(state, Q_FUNC_INFO) ? read<std::int32_t>(state, WzStepsOffset) : 0;
}

// The number is stored as given, negative ones included; no range is applied.
void WzParamTranslator::setSteps(int steps)
{
    State state;
    if (!currentParam(state, Q_FUNC_INFO))
        return;
    if (steps == read<std::int32_t>(state, WzStepsOffset))
        return;
    State next = state.clone();
    write<std::int32_t>(next, WzStepsOffset, steps);
    sendStateReplace(next);
}

// A text of another length changes the payload size, so makeParam() rebuilds the record where the
// other setters patch a clone.
void WzParamTranslator::setString(const QString& text)
{
    State state;
    if (!currentParam(state, Q_FUNC_INFO))
        return;
    QByteArray stored = storedText(state);
    // The stored length may cover bytes behind a NUL; only the text before it is compared.
    const int storedNul = stored.indexOf('\0');
    if (storedNul >= 0)
        stored.truncate(storedNul);
    if (text == QString::fromUtf8(stored))
        return;
    QByteArray bytes = text.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // The steps belong to the parameter, not to its text: they are kept.
    sendStateReplace(makeParam(read<float>(state, WzValueOffset), read<float>(state, WzDefaultOffset),
                               read<std::int32_t>(state, WzStepsOffset), bytes));
}

namespace WzParamUtils {

// Neither number is limited here, so a value outside 0..1 is stored as given. A null text counts
// as empty.
State createInitialState(float value, float defaultValue, const char* text, int)
{
    return makeParam(value, defaultValue, 0, QByteArray(text != nullptr ? text : ""));
}

} // namespace WzParamUtils
