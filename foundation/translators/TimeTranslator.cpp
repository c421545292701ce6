/*
 * Keeps a clock time in six bytes: four time fields, then the flashing and the enabled flag.
 * Setters do not touch the value themselves; they send a small change message, which modifyState()
 * folds into a copy of the current value. Getters take a fresh copy of the value through
 * currentTime() and give a neutral result, or write nothing, when it cannot be read.
 */
#include "foundation/translators/TimeTranslator.h"

#include "foundation/translators/PayloadFields.h"

#include <algorithm>

using PayloadFields::flag;
using PayloadFields::makeFlagMessage;

namespace {

// Hours, minutes, seconds and frames take the first four bytes.
constexpr int TimeFlashingOffset = 4;
constexpr int TimeEnabledOffset = 5;

unsigned field(const State& state, int offset)
{
    // Read as unsigned, so a byte above 127 does not turn negative.
    return PayloadFields::read<unsigned char>(state, offset);
}

// Decimal with one "0" in front below 10.
QString twoDigits(unsigned value)
{
    return value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

} // namespace

TimeTranslator::TimeTranslator() = default;

TimeTranslator::TimeTranslator(Property* property)
    : Translator(property)
{
}

TimeTranslator::~TimeTranslator() = default;

State TimeTranslator::createInitialState(bool)
{
    // The zero enabled flag keeps getText() empty until a time is set or the value is enabled.
    return State(TypeCode, PayloadSize);
}

const char* TimeTranslator::layoutProblem(const State& state)
{
    return PayloadFields::sizeProblem(state, PayloadSize);
}

// checked adds the type test, which reports a mismatch as a misuse; enabled() passes false and
// relies on the layout test alone. out is filled even when the result is false, so callers must
// look at the result before reading fields.
bool TimeTranslator::currentTime(State& out, bool checked, const char* where) const
{
    out = propertyState();
    if (checked && !checkState(out, TypeCode))
        return false;
    return PayloadFields::hasLayout(out, PayloadSize, where);
}

State TimeTranslator::modifyState(State current, const State& change)
{
    const int code = change.type();
    const int needed = code == TUtils::SetTime ? 4 : 1;
    // Other codes leave before the layout tests, so they are ignored without a look at either
    // payload.
    if (code != TUtils::SetTime && code != TUtils::Flashing && code != TUtils::Enabled)
        return current;
    if (!PayloadFields::hasLayout(current, PayloadSize, Q_FUNC_INFO)
        || !PayloadFields::hasMessageLayout(change, needed, Q_FUNC_INFO))
        return current;
    // Edits a clone so that the bytes of current stay as they were.
    State next = current.clone();
    switch (code) {
    case TUtils::SetTime:
        // The message holds its bytes in the order of the first four payload bytes, so they copy
        // straight over; the flashing flag at offset 4 keeps its state.
        std::copy_n(change.data(), 4, next.writableData());
        PayloadFields::setFlag(next, TimeEnabledOffset, true);
        break;
    case TUtils::Flashing: PayloadFields::setFlag(next, TimeFlashingOffset, flag(change, 0)); break;
    case TUtils::Enabled: PayloadFields::setFlag(next, TimeEnabledOffset, flag(change, 0)); break;
    }
    return next;
}

void TimeTranslator::onStateChanged()
{
    emit timeChanged();
    emit flashingChanged();
    Translator::onStateChanged();
}

void TimeTranslator::getTime(int* hours, int* minutes, int* seconds, int* frames)
{
    State state;
    if (!currentTime(state, true, Q_FUNC_INFO))
        return;
    if (hours != nullptr)
        *hours = int(field(state, 0));
    if (minutes != nullptr)
        *minutes = int(field(state, 1));
    if (seconds != nullptr)
        *seconds = int(field(state, 2));
    if (frames != nullptr)
        *frames = int(field(state, 3));
}

void TimeTranslator::setTime(int hours, int minutes, int seconds, int frames)
{
    // The mask wraps values outside a byte instead of limiting them: 256 is sent as 0, -1 as 255.
    sendStateModify(
        TUtils::makesetTime(static_cast<unsigned char>(hours & 0xff), static_cast<unsigned char>(minutes & 0xff),
                            static_cast<unsigned char>(seconds & 0xff), static_cast<unsigned char>(frames & 0xff)));
}

bool TimeTranslator::flashing()
{
    State state;
    // The flag is read only after currentTime() has accepted the payload.
    return currentTime(state, true, Q_FUNC_INFO) && flag(state, TimeFlashingOffset);
}

void TimeTranslator::setFlashing(bool flashing)
{
    sendStateModify(TUtils::makeFlashing(flashing));
}

bool TimeTranslator::enabled()
{
    State state;
    return currentTime(state, false, Q_FUNC_INFO) && flag(state, TimeEnabledOffset);
}

void TimeTranslator::setEnabled(bool enabled)
{
    sendStateModify(TUtils::makeEnabled(enabled));
}

QString TimeTranslator::getText()
{
    State state;
    if (!currentTime(state, true, Q_FUNC_INFO) || !flag(state, TimeEnabledOffset))
        return QString();
    return twoDigits(field(state, 0)) + QLatin1Char(':') + twoDigits(field(state, 1)) + QLatin1Char(':')
        + twoDigits(field(state, 2)) + QLatin1Char(':') + twoDigits(field(state, 3));
}

QString TimeTranslator::getShortText()
{
    // 01:02:03:04 becomes 01:02:03; the empty text of a disabled time stays empty.
    return getText().left(8);
}

void TimeTranslator::setText(const QString&) {}

namespace TUtils {

State makesetTime(unsigned char hours, unsigned char minutes, unsigned char seconds, unsigned char frames)
{
    State message(SetTime, 4);
    char* bytes = message.writableData();
    bytes[0] = char(hours);
    bytes[1] = char(minutes);
    bytes[2] = char(seconds);
    bytes[3] = char(frames);
    return message;
}

State makeFlashing(bool flashing)
{
    return makeFlagMessage(Flashing, flashing);
}

State makeEnabled(bool enabled)
{
    return makeFlagMessage(Enabled, enabled);
}

} // namespace TUtils
