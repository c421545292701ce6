/*
 * Reads and changes an integer that is stored with its bounds in one payload of three int32
 * fields. The getters and range setters go through readFields(), which checks type and size first.
 * Setters then rebuild the whole payload with createInitialState(), so the limit is applied in one
 * place, and send it as a replace. add() and dec() send just an amount, which modifyState() later
 * adds to the value it is handed, so they need no earlier read.
 */
#include "foundation/translators/IntegerTranslator.h"

#include "foundation/translators/PayloadFields.h"
#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <algorithm>
#include <cstdint>

using PayloadFields::hasLayout;
using PayloadFields::read;
using PayloadFields::write;

namespace {

constexpr int IntegerValueOffset = 0;
constexpr int IntegerMinimumOffset = 4;
constexpr int IntegerMaximumOffset = 8;

// The minimum is applied last and so wins: 7 in an inverted range 10..5 becomes 5, then 10.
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
    write<std::int32_t>(state, IntegerValueOffset, limited(value, minimum, maximum));
    write<std::int32_t>(state, IntegerMinimumOffset, minimum);
    write<std::int32_t>(state, IntegerMaximumOffset, maximum);
    return state;
}

const char* IntegerTranslator::layoutProblem(const State& state)
{
    return PayloadFields::sizeProblem(state, PayloadSize);
}

bool IntegerTranslator::readFields(const char* where, int fields[3], bool forWriting) const
{
    // Zeroed before the checks because the getters ignore the result and return a field either
    // way.
    fields[0] = fields[1] = fields[2] = 0;
    const State state = propertyState();
    if (!checkState(state, TypeCode)) {
        qCDebug(lcFoundation) << where << "IntegerTranslator: Wrong Type";
        return false;
    }
    // An empty value reads as 0 without complaint; a cut one is damaged, and
    // neither has a range a setter could keep.
    if ((state.size() == 0 && !forWriting) || !hasLayout(state, PayloadSize, where))
        return false;
    fields[0] = read<std::int32_t>(state, IntegerValueOffset);
    fields[1] = read<std::int32_t>(state, IntegerMinimumOffset);
    fields[2] = read<std::int32_t>(state, IntegerMaximumOffset);
    return true;
}

void IntegerTranslator::sendFields(int value, int minimum, int maximum)
{
    // Rebuilding limits the value again: with 3 in 0..10, setMinimum(5) sends 5, 5, 10.
    sendStateReplace(createInitialState(value, minimum, maximum));
}

State IntegerTranslator::modifyState(State current, const State& change)
{
    if (change.type() != IntUtils::ChangeValue)
        return current;
    // Both sizes are checked before the reads below. The amount alone is required of the message,
    // although the builder sends 12 bytes.
    if (!hasLayout(current, PayloadSize, Q_FUNC_INFO) || !PayloadFields::hasMessageLayout(change, 4, Q_FUNC_INFO))
        return current;
    State next = current.clone();
    // Two's-complement wrap-around, done in unsigned arithmetic to stay defined.
    const std::uint32_t sum = read<std::uint32_t>(current, IntegerValueOffset) + read<std::uint32_t>(change, 0);
    // The bounds are not consulted: 2147483647 plus 1 is stored as -2147483648.
    write<std::uint32_t>(next, IntegerValueOffset, sum);
    return next;
}

QString IntegerTranslator::string()
{
    return QString("%1").arg(value());
}

void IntegerTranslator::onStateChanged()
{
    // The one signal also serves the minimum and maximum properties, so a changed bound must emit
    // it too.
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

// An amount of 5 travels as -5, so modifyState() needs no subtraction; the smallest int negates to
// itself.
void IntegerTranslator::dec(int amount)
{
    // Negated in unsigned arithmetic so that the smallest int stays defined.
    sendStateModify(IntUtils::makeChangeValue(std::int32_t(0u - std::uint32_t(amount))));
}

namespace IntUtils {

State makeChangeValue(int amount)
{
    // The two int32 after the amount stay 0.
    State message(ChangeValue, 12);
    write<std::int32_t>(message, 0, amount);
    return message;
}

} // namespace IntUtils
