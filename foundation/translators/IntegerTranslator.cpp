#include "IntegerTranslator.h"

#include <QtDebug>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int ValueOffset = 0;
constexpr int MinimumOffset = 4;
constexpr int MaximumOffset = 8;

std::int32_t readInt(const State& state, int offset)
{
    std::int32_t value = 0;
    std::memcpy(&value, state.data() + offset, sizeof value);
    return value;
}

void writeInt(State& state, int offset, std::int32_t value)
{
    std::memcpy(state.writableData() + offset, &value, sizeof value);
}

int limited(int value, int minimum, int maximum)
{
    return std::max(std::min(value, maximum), minimum);
}

} // namespace

IntegerTranslator::IntegerTranslator() = default;

IntegerTranslator::IntegerTranslator(Property* property)
    : Translator(property)
{
}

IntegerTranslator::~IntegerTranslator() = default;

State IntegerTranslator::createInitialState(int value, int minimum, int maximum)
{
    State state(TypeCode, PayloadSize);
    writeInt(state, ValueOffset, limited(value, minimum, maximum));
    writeInt(state, MinimumOffset, minimum);
    writeInt(state, MaximumOffset, maximum);
    return state;
}

bool IntegerTranslator::readFields(const char* where, int fields[3], bool forWriting) const
{
    fields[0] = fields[1] = fields[2] = 0;
    const State state = propertyState();
    if (!checkState(state, TypeCode)) {
        qDebug() << where << "IntegerTranslator: Wrong Type";
        return false;
    }
    if (state.size() < PayloadSize) {
        // An empty value reads as 0 without complaint; a cut one is damaged,
        // and neither has a range a setter could keep.
        if (state.size() != 0 || forWriting)
            qWarning() << where << "Damaged integer value treated as unset, size" << state.size();
        return false;
    }
    fields[0] = readInt(state, ValueOffset);
    fields[1] = readInt(state, MinimumOffset);
    fields[2] = readInt(state, MaximumOffset);
    return true;
}

void IntegerTranslator::sendFields(int value, int minimum, int maximum)
{
    sendStateReplace(createInitialState(value, minimum, maximum));
}

State IntegerTranslator::modifyState(State current, const State& change)
{
    if (change.type() != IntUtils::ChangeValue)
        return current;
    if (current.size() < PayloadSize || change.size() < 4) {
        qWarning() << Q_FUNC_INFO << "Change refused: value size" << current.size()
                   << "message size" << change.size();
        return current;
    }
    State next = current.clone();
    // Two's-complement wrap-around, done in unsigned arithmetic to stay defined.
    const std::uint32_t sum = std::uint32_t(readInt(current, ValueOffset)) + std::uint32_t(readInt(change, 0));
    writeInt(next, ValueOffset, std::int32_t(sum));
    return next;
}

QString IntegerTranslator::string()
{
    return QString("%1").arg(value());
}

void IntegerTranslator::onStateChanged()
{
    emit valueChanged();
    Translator::onStateChanged();
}

int IntegerTranslator::value()
{
    int fields[3];
    readFields(Q_FUNC_INFO, fields, false);
    return fields[0];
}

int IntegerTranslator::minimum()
{
    int fields[3];
    readFields(Q_FUNC_INFO, fields, false);
    return fields[1];
}

int IntegerTranslator::maximum()
{
    int fields[3];
    readFields(Q_FUNC_INFO, fields, false);
    return fields[2];
}

void IntegerTranslator::setValue(int value)
{
    int fields[3];
    if (readFields(Q_FUNC_INFO, fields, true))
        sendFields(value, fields[1], fields[2]);
}

void IntegerTranslator::setMinimum(int minimum)
{
    int fields[3];
    if (readFields(Q_FUNC_INFO, fields, true))
        sendFields(fields[0], minimum, fields[2]);
}

void IntegerTranslator::setMaximum(int maximum)
{
    int fields[3];
    if (readFields(Q_FUNC_INFO, fields, true))
        sendFields(fields[0], fields[1], maximum);
}

void IntegerTranslator::add(int amount)
{
    sendStateModify(IntUtils::makeChangeValue(amount));
}

void IntegerTranslator::dec(int amount)
{
    // Negated in unsigned arithmetic so that the smallest int stays defined.
    sendStateModify(IntUtils::makeChangeValue(std::int32_t(0u - std::uint32_t(amount))));
}

namespace IntUtils {

State makeChangeValue(int amount)
{
    State message(ChangeValue, 12);
    writeInt(message, 0, amount);
    return message;
}

} // namespace IntUtils
