#include "PingTranslator.h"

#include "PTUtils.h"

#include <QtDebug>

#include <cstdint>
#include <cstring>

namespace {

constexpr int ToTimeOffset = 0;
constexpr int FromTimeOffset = 4;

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

State PingTranslator::modifyState(State current, const State& change)
{
    State next = current.clone();
    if (change.type() != PingChange)
        return next;
    if (current.size() < PayloadSize || change.size() < 4) {
        qWarning() << Q_FUNC_INFO << "Ping refused: value size" << current.size()
                   << "message size" << change.size();
        return next;
    }
    const std::uint32_t sent = std::uint32_t(readInt(change, 0));
    const std::uint32_t applied = clockNow();
    writeInt(next, ToTimeOffset, std::int32_t(applied - sent));
    writeInt(next, FromTimeOffset, std::int32_t(0u - applied));
    return next;
}

void PingTranslator::onStateChanged()
{
    State state = propertyState();
    if (state.size() >= PayloadSize) {
        const std::int32_t stored = readInt(state, FromTimeOffset);
        if (stored < 0) {
            const std::uint32_t now = clockNow();
            qDebug() << Q_FUNC_INFO << "Calculating back time:" << stored;
            qDebug() << Q_FUNC_INFO << "Curent Time:" << now;
            // Completed in the property's own payload: no further message, so
            // no further notification.
            writeInt(state, FromTimeOffset, std::int32_t(std::uint32_t(stored) + now));
        }
    } else {
        qWarning() << Q_FUNC_INFO << "Damaged ping value left alone, size" << state.size();
    }
    emit timeChanged();
    Translator::onStateChanged();
}

void PingTranslator::ping()
{
    State message(PingChange, 4);
    writeInt(message, 0, std::int32_t(clockNow()));
    sendStateModify(message);
}

bool PingTranslator::currentPayload(State& out, const char* where) const
{
    out = propertyState();
    if (out.size() >= PayloadSize)
        return true;
    qWarning() << where << "Damaged ping value treated as unset, size" << out.size();
    return false;
}

int PingTranslator::toTime()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) ? readInt(state, ToTimeOffset) : 0;
}

int PingTranslator::fromTime()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) ? readInt(state, FromTimeOffset) : 0;
}
