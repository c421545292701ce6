/*
 * Carries a raw byte block between a property's State and a QByteArray, with no header or length
 * field: the payload size is the block's length. Reading copies the bytes out, and writing sends a
 * whole replacement value.
 */
#include "foundation/translators/ByteArrayTranslator.h"

#include "foundation/base/FoundationLog.h"

#include <QtDebug>

ByteArrayTranslator::ByteArrayTranslator() = default;

ByteArrayTranslator::ByteArrayTranslator(Property* property)
    : Translator(property)
{
}

ByteArrayTranslator::~ByteArrayTranslator() = default;

State ByteArrayTranslator::createInitialState()
{
    return State(TypeCode, 0);
}

const char* ByteArrayTranslator::layoutProblem(const State& state)
{
    Q_UNUSED(state); // any number of bytes is a byte array
    return nullptr;
}

void ByteArrayTranslator::onStateChanged()
{
    emit valueChanged();
    Translator::onStateChanged();
}

QByteArray ByteArrayTranslator::bytearray()
{
    const State state = propertyState();
    // A wrong type is only logged here and the bytes are still returned, whereas setByteArray()
    // stops on it and sends nothing.
    if (!checkState(state, TypeCode))
        qCDebug(lcFoundation) << Q_FUNC_INFO << "ByteArrayTranslator: Wrong Type";
    // The block has no layout of its own: any State's bytes are a block.
    if (state.size() <= 0 || state.data() == nullptr)
        return QByteArray();
    return QByteArray(state.data(), state.size());
}

QByteArray ByteArrayTranslator::getByteArray()
{
    return bytearray();
}

void ByteArrayTranslator::setByteArray(const QByteArray& bytes)
{
    if (!checkState(propertyState(), TypeCode)) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "ByteArraTranslator: Wrong Type";
        return;
    }
    // An empty array goes out with size 0, which bytearray() reads back as an empty QByteArray.
    sendStateReplace(State(TypeCode, bytes.size(), bytes.constData()));
}
