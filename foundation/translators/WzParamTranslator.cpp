#include "foundation/translators/WzParamTranslator.h"

#include "foundation/translators/PayloadFields.h"
#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <cstdint>
#include <cstring>

using PayloadFields::read;
using PayloadFields::write;

namespace {

constexpr int ValueOffset = 0;
constexpr int DefaultOffset = 4;
constexpr int StepsOffset = 8;
constexpr int LengthOffset = 12;
constexpr int TextOffset = 16;

State makeParam(float value, float defaultValue, std::int32_t steps, const QByteArray& text)
{
    State state(WzParamTranslator::TypeCode, text.size() + WzParamTranslator::FixedSize);
    write(state, ValueOffset, value);
    write(state, DefaultOffset, defaultValue);
    write(state, StepsOffset, steps);
    write<std::int32_t>(state, LengthOffset, text.size());
    std::memcpy(state.writableData() + TextOffset, text.constData(), std::size_t(text.size()));
    return state;
}

QByteArray storedText(const State& state)
{
    return QByteArray(state.data() + TextOffset, read<std::int32_t>(state, LengthOffset));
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
    const std::int32_t length = read<std::int32_t>(state, LengthOffset);
    if (length < 0 || std::int64_t(length) + TextOffset + 1 > state.size())
        return "text length beyond the payload";
    return nullptr;
}

bool WzParamTranslator::currentParam(State& out, const char* where) const
{
    out = propertyState();
    if (!PayloadFields::hasLayout(out, FixedSize, where))
        return false;
    const std::int32_t length = read<std::int32_t>(out, LengthOffset);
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
    const float stored = read<float>(state, ValueOffset);
    if (limited == stored)
        return; // a NaN stored value never compares equal, so it is replaced
    State next = state.clone();
    write(next, ValueOffset, limited);
    sendStateReplace(next);
}

float WzParamTranslator::value()
{
    State state;
    return currentParam(state, Q_FUNC_INFO) ? read<float>(state, ValueOffset) : 0.0f;
}

float WzParamTranslator::defaultValue()
{
    State state;
    return currentParam(state, Q_FUNC_INFO) ? read<float>(state, DefaultOffset) : 0.0f;
}

void WzParamTranslator::setDefaultValue(float defaultValue)
{
    State state;
    if (!currentParam(state, Q_FUNC_INFO))
        return;
    if (defaultValue == read<float>(state, DefaultOffset))
        return;
    State next = state.clone();
    write(next, DefaultOffset, defaultValue);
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
    return currentParam(state, Q_FUNC_INFO) ? read<std::int32_t>(state, StepsOffset) : 0;
}

void WzParamTranslator::setSteps(int steps)
{
    State state;
    if (!currentParam(state, Q_FUNC_INFO))
        return;
    if (steps == read<std::int32_t>(state, StepsOffset))
        return;
    State next = state.clone();
    write<std::int32_t>(next, StepsOffset, steps);
    sendStateReplace(next);
}

void WzParamTranslator::setString(const QString& text)
{
    State state;
    if (!currentParam(state, Q_FUNC_INFO))
        return;
    QByteArray stored = storedText(state);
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
    sendStateReplace(makeParam(read<float>(state, ValueOffset), read<float>(state, DefaultOffset),
                               read<std::int32_t>(state, StepsOffset), bytes));
}

namespace WzParamUtils {

State createInitialState(float value, float defaultValue, const char* text, int)
{
    return makeParam(value, defaultValue, 0, QByteArray(text != nullptr ? text : ""));
}

} // namespace WzParamUtils
