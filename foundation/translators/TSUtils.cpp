/*
 * Packs edits of a two-state value into small States whose type is the change code and whose
 * payload carries only the new setting.
 */
#include "foundation/translators/TSUtils.h"

#include "foundation/translators/PayloadFields.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace TSUtils {

State makeToggleValue(bool state, unsigned int source, int changeType)
{
    State message(ToggleValue, 6);
    PayloadFields::write<std::int32_t>(message, 0, changeType);
    // Only the low byte of source travels: 0x1234 arrives as 0x34.
    message.writableData()[4] = char(source & 0xffu);
    PayloadFields::setFlag(message, 5, state);
    return message;
}

State makeShowSoft(bool showSoft)
{
    return PayloadFields::makeFlagMessage(ShowSoft, showSoft);
}

State makeFlashing(bool flashing)
{
    return PayloadFields::makeFlagMessage(Flashing, flashing);
}

State makeEditable(bool editable)
{
    return PayloadFields::makeFlagMessage(Editable, editable);
}

State makeLearnedExpression(const QString& expression)
{
    State message(LearnedExpression, LearnedExpressionMessageSize);
    const QByteArray utf8 = expression.toUtf8();
    // The text and its NUL; a longer text keeps its first 64 bytes.
    const int length = std::min(utf8.size() + 1, LearnedExpressionMessageSize);
    // QByteArray keeps a NUL after its data, so copying size() + 1 bytes stays in bounds: 5 bytes
    // of text copy 6, while 64 or more fill the message without a NUL.
    std::memcpy(message.writableData(), utf8.constData(), size_t(length));
    return message;
}

} // namespace TSUtils
