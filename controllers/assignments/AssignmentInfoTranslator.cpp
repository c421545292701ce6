/*
 * Packs an assignment row into one binary State and reads it back: fields at fixed offsets, then
 * the path as UTF-8 with a closing zero byte. The readers fetch the State through currentRecord(),
 * which checks its type and then its sizes before a field is used. A State that fails gives an
 * empty string or 0, which callers cannot tell from a stored empty path or zero.
 */
#include "controllers/assignments/AssignmentInfoTranslator.h"

#include "controllers/devices/ControllersLog.h"
#include "foundation/translators/PayloadFields.h"

#include <QByteArray>
#include <QtDebug>

#include <cstdint>
#include <cstring>

AssignmentInfoTranslator::AssignmentInfoTranslator(Property* property)
    : Translator(property)
{
}

AssignmentInfoTranslator::~AssignmentInfoTranslator() = default;

State AssignmentInfoTranslator::createInitialState(const QString& path, int assignmentIndex, int deviceIndex, int type,
                                                   int flags)
{
    const QByteArray text = path.toUtf8();
    // The extra byte is for the closing zero: a path of 10 UTF-8 bytes takes TextOffset + 11.
    State state(TypeCode, TextOffset + text.size() + 1);
    char* data = state.writableData();
    std::memset(data, 0, std::size_t(TextOffset));
    // Only the low byte is kept, so the device index has to lie in 0 to 255 for pathToAssignment()
    // to name the same device again.
    PayloadFields::write<std::uint8_t>(state, DeviceIndexOffset, std::uint8_t(deviceIndex & 0xFF));
    PayloadFields::write<std::uint8_t>(state, TypeOffset, std::uint8_t(type & 0xFF));
    PayloadFields::write<std::int32_t>(state, FlagsOffset, flags);
    PayloadFields::write<std::int32_t>(state, AssignmentIndexOffset, assignmentIndex);
    PayloadFields::write<std::int32_t>(state, TextLengthOffset, text.size());
    std::memcpy(data + TextOffset, text.constData(), std::size_t(text.size()));
    data[TextOffset + text.size()] = '\0';
    return state;
}

const char* AssignmentInfoTranslator::layoutProblem(const State& state)
{
    if (const char* problem = PayloadFields::sizeProblem(state, TextOffset + 1))
        return problem;
    const std::int32_t length = PayloadFields::read<std::int32_t>(state, TextLengthOffset);
    // The sum is made in 64 bits because a stored length near 2147483647 would overflow 32 bits
    // and could slip past the comparison.
    if (length < 0 || std::int64_t(length) + TextOffset + 1 > state.size())
        return "text length beyond the payload";
    return nullptr;
}

bool AssignmentInfoTranslator::currentRecord(State& out) const
{
    out = propertyState();
    if (!checkState(out, TypeCode))
        return false;
    if (const char* problem = layoutProblem(out)) {
        qCDebug(lcControllers) << Q_FUNC_INFO << "Assignment row read as empty:" << problem;
        return false;
    }
    return true;
}

QString AssignmentInfoTranslator::path() const
{
    State record;
    if (!currentRecord(record))
        return QString();
    const std::int32_t length = PayloadFields::read<std::int32_t>(record, TextLengthOffset);
    return QString::fromUtf8(record.data() + TextOffset, length);
}

QString AssignmentInfoTranslator::pathToAssignment() const
{
    State record;
    if (!currentRecord(record))
        return QString();
    const int device = PayloadFields::read<std::uint8_t>(record, DeviceIndexOffset);
    const int assignment = PayloadFields::read<std::int32_t>(record, AssignmentIndexOffset);
    // This format has to match the one in the Assignment constructor, or the result names a
    // different property.
    return QStringLiteral("/Engine/Device%1/Assignment%2").arg(device).arg(assignment);
}

int AssignmentInfoTranslator::type() const
{
    State record;
    return currentRecord(record) ? int(PayloadFields::read<std::uint8_t>(record, TypeOffset)) : 0;
}

int AssignmentInfoTranslator::flags() const
{
    State record;
    return currentRecord(record) ? PayloadFields::read<std::int32_t>(record, FlagsOffset) : 0;
}

void AssignmentInfoTranslator::onStateChanged()
{
    // Directly connected slots run here, before the base class handles the change.
    emit changed();
    Translator::onStateChanged();
}
