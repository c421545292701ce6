/*
 * Packs a block of bytes behind a 4-byte sub-type and unpacks it again. createInitialState()
 * writes both parts, while bufferFromState() and subType() each check that the header fits before
 * they read past or from it.
 */
#include "foundation/translators/BufferTranslator.h"

#include "foundation/translators/PayloadFields.h"
#include "foundation/base/FoundationLog.h"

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
    // Subtracting the header from the limit avoids overflow in size + HeaderSize below: the
    // largest size accepted is 2147483643.
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max() - HeaderSize || (size > 0 && data == nullptr)) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "Buffer refused: size" << size
                                << (data == nullptr ? "without data" : "");
        return State();
    }
    State state(TypeCode, size + HeaderSize);
    PayloadFields::write<std::int32_t>(state, 0, subType);
    // An empty buffer may come with null data, which memcpy must not receive even for zero bytes.
    if (size > 0)
        std::memcpy(state.writableData() + HeaderSize, data, std::size_t(size));
    return state;
}

const char* BufferTranslator::layoutProblem(const State& state)
{
    return PayloadFields::sizeProblem(state, HeaderSize);
}

const char* BufferTranslator::bufferFromState(const State& state, int& size)
{
    if (!PayloadFields::hasLayout(state, HeaderSize, Q_FUNC_INFO)) {
        size = 0;
        return nullptr;
    }
    size = state.size() - HeaderSize;
    // The pointer leads into the payload of state and is usable only while those bytes live. A
    // 10-byte payload gives size 6.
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
    if (!checkState(state, TypeCode) || !PayloadFields::hasLayout(state, HeaderSize, Q_FUNC_INFO))
        return 0;
    return PayloadFields::read<std::int32_t>(state, 0);
}

const char* BufferTranslator::getType() const
{
    return "DiscreteValue";
}
