#include "DeltaActionTranslator.h"

#include <QtDebug>

#include <cstdint>
#include <cstring>

namespace {

// Payload offsets of a type-6 value.
constexpr int LastChangeTypeOffset = 0;
constexpr int SourceOffset = 4;
constexpr int FlashingOffset = 8;
constexpr int EditableOffset = 9;
constexpr int SoftInSyncOffset = 10;
constexpr int ShowSoftOffset = 11;
constexpr int ValueOffset = 12;

template <typename T>
T readField(const State& state, int offset)
{
    T value{};
    std::memcpy(&value, state.data() + offset, sizeof value);
    return value;
}

template <typename T>
void writeField(State& state, int offset, T value)
{
    std::memcpy(state.writableData() + offset, &value, sizeof value);
}

void setFlag(State& state, int offset, bool on)
{
    state.writableData()[offset] = on ? 1 : 0;
}

// The payload size each change message needs.
int messageSize(int code)
{
    switch (code) {
    case DAUtils::ChangeValue: return 12;
    case DAUtils::IncValue:
    case DAUtils::DecValue: return 8;
    case DAUtils::Flashing:
    case DAUtils::Editable:
    case DAUtils::ShowSoft: return 1;
    default: return 0;
    }
}

} // namespace

DeltaActionTranslator::DeltaActionTranslator() = default;

DeltaActionTranslator::DeltaActionTranslator(Property* property)
    : Translator(property)
{
}

DeltaActionTranslator::~DeltaActionTranslator() = default;

State DeltaActionTranslator::createInitialState()
{
    State state(TypeCode, PayloadSize);
    setFlag(state, EditableOffset, true);
    setFlag(state, SoftInSyncOffset, true);
    return state;
}

void DeltaActionTranslator::cleanSerializedState(State* state)
{
    if (state == nullptr)
        return;
    if (state->size() < PayloadSize) {
        qWarning() << Q_FUNC_INFO << "Damaged delta value left as read, size" << state->size();
        return;
    }
    writeField<std::int32_t>(*state, LastChangeTypeOffset, 0);
    writeField<std::uint32_t>(*state, SourceOffset, 0);
    setFlag(*state, SoftInSyncOffset, true);
    setFlag(*state, ShowSoftOffset, false);
}

bool DeltaActionTranslator::currentPayload(State& out, const char* where) const
{
    out = propertyState();
    if (out.size() >= PayloadSize)
        return true;
    qWarning() << where << "Damaged delta value treated as unset, size" << out.size();
    return false;
}

State DeltaActionTranslator::modifyState(State current, const State& change)
{
    const int code = change.type();
    if (code < DAUtils::ChangeValue || code > DAUtils::ResetNonValueRelated)
        return current;
    if (current.size() < PayloadSize || change.size() < messageSize(code)) {
        qWarning() << Q_FUNC_INFO << "Change" << code << "refused: value size" << current.size()
                   << "message size" << change.size();
        return current;
    }

    State next = current.clone();
    switch (code) {
    case DAUtils::ChangeValue:
        writeField(next, ValueOffset, readField<float>(change, 8));
        writeField(next, LastChangeTypeOffset, readField<std::int32_t>(change, 0));
        writeField(next, SourceOffset, readField<std::uint32_t>(change, 4));
        break;
    case DAUtils::IncValue:
    case DAUtils::DecValue: {
        // The movement replaces the last one; zero and NaN count as down.
        const float delta = readField<float>(change, 0);
        writeField(next, ValueOffset, delta);
        writeField<std::int32_t>(next, LastChangeTypeOffset, delta > 0.0f ? 1 : 2);
        writeField<std::uint32_t>(next, SourceOffset, 0);
        break;
    }
    case DAUtils::Flashing:
        setFlag(next, FlashingOffset, change.data()[0] & 1);
        writeField<std::int32_t>(next, LastChangeTypeOffset, 8);
        break;
    case DAUtils::Editable:
        setFlag(next, EditableOffset, change.data()[0] & 1);
        writeField<std::int32_t>(next, LastChangeTypeOffset, 5);
        break;
    case DAUtils::ShowSoft:
        setFlag(next, ShowSoftOffset, change.data()[0] & 1);
        writeField<std::int32_t>(next, LastChangeTypeOffset, 6);
        break;
    case DAUtils::Restore:
        writeField(next, ValueOffset, 0.0f);
        writeField<std::int32_t>(next, LastChangeTypeOffset, 0);
        writeField<std::uint32_t>(next, SourceOffset, 0);
        break;
    case DAUtils::ResetSoftTakeOver:
        writeField<std::uint32_t>(next, SourceOffset, 0);
        setFlag(next, SoftInSyncOffset, true);
        setFlag(next, ShowSoftOffset, false);
        writeField<std::int32_t>(next, LastChangeTypeOffset, 6);
        break;
    case DAUtils::ResetNonValueRelated:
        writeField<std::uint32_t>(next, SourceOffset, 0);
        setFlag(next, EditableOffset, true);
        setFlag(next, SoftInSyncOffset, true);
        setFlag(next, ShowSoftOffset, false);
        writeField<std::int32_t>(next, LastChangeTypeOffset, 6);
        break;
    }
    return next;
}

QString DeltaActionTranslator::string()
{
    const State state = propertyState();
    if (!checkState(state, TypeCode))
        return QString();
    if (state.size() < PayloadSize) {
        qWarning() << Q_FUNC_INFO << "Damaged delta value treated as unset, size" << state.size();
        return QString();
    }
    return QString::number(double(readField<float>(state, ValueOffset)), 'g', 6);
}

void DeltaActionTranslator::resetNonValueRelated()
{
    sendStateModify(State(DAUtils::ResetNonValueRelated, 0));
}

void DeltaActionTranslator::onStateChanged()
{
    emit valueChanged();
    emit stringChanged();
    emit flashChanged();
    Translator::onStateChanged();
}

void DeltaActionTranslator::setValue(float value, unsigned int source, unsigned int changeType)
{
    sendStateModify(DAUtils::makeChangeValue(value, source, int(changeType)));
}

float DeltaActionTranslator::value()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) ? readField<float>(state, ValueOffset) : 0.0f;
}

float DeltaActionTranslator::defaultValue()
{
    return 0.0f;
}

void DeltaActionTranslator::incValue(float diff, float limit, float, bool)
{
    sendStateModify(DAUtils::makeIncValue(diff, limit));
}

void DeltaActionTranslator::decValue(float diff, float limit, float, bool)
{
    sendStateModify(DAUtils::makeDecValue(-diff, limit));
}

void DeltaActionTranslator::setValueToDefault()
{
    sendStateModify(DAUtils::makeChangeValue(0.0f, 0, 3));
}

void DeltaActionTranslator::storeState()
{
}

void DeltaActionTranslator::restoreState()
{
    sendStateModify(State(DAUtils::Restore, 0));
}

void DeltaActionTranslator::resetSoftTakeOver()
{
}

const char* DeltaActionTranslator::getType() const
{
    return "ContinuousValue";
}

QString DeltaActionTranslator::getText()
{
    return string();
}

int DeltaActionTranslator::lastChangeType()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) ? readField<std::int32_t>(state, LastChangeTypeOffset) : 0;
}

bool DeltaActionTranslator::flashing()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) && (state.data()[FlashingOffset] & 1) != 0;
}

void DeltaActionTranslator::setFlashing(bool flashing)
{
    sendStateModify(DAUtils::makeFlashing(flashing));
}

bool DeltaActionTranslator::editable()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) && (state.data()[EditableOffset] & 1) != 0;
}

void DeltaActionTranslator::setEditable(bool editable)
{
    sendStateModify(DAUtils::makeEditable(editable));
}

float DeltaActionTranslator::unnormalized()
{
    return value();
}

void DeltaActionTranslator::setShowSoft(bool show)
{
    sendStateModify(DAUtils::makeShowSoft(show));
}

void DeltaActionTranslator::setString(const QString&)
{
}

namespace DAUtils {

namespace {

State makeTwoFloats(int code, float first, float second)
{
    State message(code, 8);
    writeField(message, 0, first);
    writeField(message, 4, second);
    return message;
}

State makeFlag(int code, bool flag)
{
    State message(code, 1);
    setFlag(message, 0, flag);
    return message;
}

} // namespace

State makeChangeValue(float value, unsigned int source, int changeType)
{
    State message(ChangeValue, 12);
    writeField<std::int32_t>(message, 0, changeType);
    writeField<std::uint32_t>(message, 4, source);
    writeField(message, 8, value);
    return message;
}

State makeIncValue(float delta, float limit)
{
    return makeTwoFloats(IncValue, delta, limit);
}

State makeDecValue(float delta, float limit)
{
    return makeTwoFloats(DecValue, delta, limit);
}

State makeFlashing(bool flashing)
{
    return makeFlag(Flashing, flashing);
}

State makeEditable(bool editable)
{
    return makeFlag(Editable, editable);
}

State makeShowSoft(bool showSoft)
{
    return makeFlag(ShowSoft, showSoft);
}

} // namespace DAUtils
