#include "BufferTranslator.h"

#include <QtDebug>

#include <cstdint>
#include <cstring>
#include <limits>

BufferTranslator::BufferTranslator() = default;

BufferTranslator::BufferTranslator(Property* property)
    : Translator(property)
{
}

BufferTranslator::~BufferTranslator() = default;

State BufferTranslator::createInitialState(int subType, const void* data, int size)
{
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max() - HeaderSize || (size > 0 && data == nullptr)) {
        qWarning() << Q_FUNC_INFO << "Buffer refused: size" << size << (data == nullptr ? "without data" : "");
        return State();
    }
    State state(TypeCode, size + HeaderSize);
    const std::int32_t tag = subType;
    std::memcpy(state.writableData(), &tag, sizeof tag);
    if (size > 0)
        std::memcpy(state.writableData() + HeaderSize, data, std::size_t(size));
    return state;
}

const char* BufferTranslator::bufferFromState(const State& state, int& size)
{
    if (state.size() < HeaderSize) {
        qWarning() << Q_FUNC_INFO << "Damaged buffer without sub-type refused, size" << state.size();
        size = 0;
        return nullptr;
    }
    size = state.size() - HeaderSize;
    return state.data() + HeaderSize;
}

void BufferTranslator::onStateChanged()
{
    emit subTypeChanged();
    Translator::onStateChanged();
}

int BufferTranslator::subType()
{
    const State state = propertyState();
    if (!checkState(state, TypeCode))
        return 0;
    if (state.size() < HeaderSize) {
        qWarning() << Q_FUNC_INFO << "Damaged buffer without sub-type treated as unset, size" << state.size();
        return 0;
    }
    std::int32_t tag = 0;
    std::memcpy(&tag, state.data(), sizeof tag);
    return tag;
}

const char* BufferTranslator::getType() const
{
    return "DiscreteValue";
}
