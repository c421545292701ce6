/*
 * Times the two legs of a change message's trip through a property. ping() sends the current clock
 * reading, modifyState() turns it into the outward leg and leaves its own negated reading behind,
 * and onStateChanged() adds the clock to that to get the return leg. Both results live in the
 * property's payload, from which toTime() and fromTime() read them.
 */
#include "foundation/translators/PingTranslator.h"

#include "foundation/utils/PTUtils.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <cstdint>

using PayloadFields::hasLayout;
using PayloadFields::read;
using PayloadFields::write;

namespace {

constexpr int ToTimeOffset = 0;
constexpr int FromTimeOffset = 4;

// The millisecond clock cut to its low 32 bits.
std::uint32_t clockNow()
{
    return std::uint32_t(PTUtils::getCurrentTime());
}

} // namespace

PingTranslator::PingTranslator(Property* property)
    : Translator(property)
{
}

PingTranslator::~PingTranslator() = default;

State PingTranslator::createInitialState()
{
    return State(TypeCode, PayloadSize);
}

const char* PingTranslator::layoutProblem(const State& state)
{
    return PayloadFields::sizeProblem(state, PayloadSize);
}

State PingTranslator::modifyState(State current, const State& change)
{
    State next = current.clone();
    // Foreign or too short changes yield an unaltered copy of the current value.
    if (change.type() != PingChange)
        return next;
    if (!hasLayout(current, PayloadSize, Q_FUNC_INFO) || !PayloadFields::hasMessageLayout(change, 4, Q_FUNC_INFO))
        return next;
    const std::uint32_t sent = read<std::uint32_t>(change, 0);
    const std::uint32_t applied = clockNow();
    // Unsigned subtraction stays right when the 32-bit clock wraps: sent 0xFFFFFFF0, applied 0x10
    // gives 32 ms.
    write<std::uint32_t>(next, ToTimeOffset, applied - sent);
    // Applied at 1030, this stores -1030; a notification at 1050 adds its clock and leaves 20.
    write<std::uint32_t>(next, FromTimeOffset, 0u - applied);
    return next;
}

void PingTranslator::onStateChanged()
{
    State state = propertyState();
    if (hasLayout(state, PayloadSize, Q_FUNC_INFO)) {
        const std::int32_t stored = read<std::int32_t>(state, FromTimeOffset);
        // A finished leg is no longer negative, so a repeated notification does not add the clock
        // twice.
        if (stored < 0) {
            const std::uint32_t now = clockNow();
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Calculating back time:" << stored;
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Curent Time:" << now;
            // Completed in the property's own payload: no further message, so
            // no further notification.
            write<std::uint32_t>(state, FromTimeOffset, std::uint32_t(stored) + now);
        }
    }
    // Emitted after the leg is completed, so that slots reading fromTime() get the final figure.
    emit timeChanged();
    Translator::onStateChanged();
}

void PingTranslator::ping()
{
    sendStateModify(PayloadFields::makeIntMessage(PingChange, std::int32_t(clockNow())));
}

// Fills out even when it returns false; callers must check the result before reading fields.
bool PingTranslator::currentPayload(State& out, const char* where) const
{
    out = propertyState();
    return hasLayout(out, PayloadSize, where);
}

// 0 can also mean that the payload was too short.
int PingTranslator::toTime()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) ? read<std::int32_t>(state, ToTimeOffset) : 0;
}

int PingTranslator::fromTime()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) ? read<std::int32_t>(state, FromTimeOffset) : 0;
}
