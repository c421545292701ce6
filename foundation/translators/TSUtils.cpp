#include "TSUtils.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace TSUtils {

namespace {

State makeFlag(int code, bool flag)
{
    State message(code, 1);
    message.writableData()[0] = flag ? 1 : 0;
    return message;
}

} // namespace

State makeToggleValue(bool state, unsigned int source, int changeType)
{
    State message(ToggleValue, 6);
    const std::int32_t type = changeType;
    std::memcpy(message.writableData(), &type, 4);
    message.writableData()[4] = char(source & 0xffu);
    message.writableData()[5] = state ? 1 : 0;
    return message;
}

State makeShowSoft(bool showSoft)
{
    return makeFlag(ShowSoft, showSoft);
}

State makeFlashing(bool flashing)
{
    return makeFlag(Flashing, flashing);
}

State makeEditable(bool editable)
{
    return makeFlag(Editable, editable);
}

State makeLearnedExpression(const QString& expression)
{
    State message(LearnedExpression, LearnedExpressionMessageSize);
    const QByteArray utf8 = expression.toUtf8();
    // The text and its NUL; a longer text keeps its first 64 bytes.
    const int length = std::min(utf8.size() + 1, LearnedExpressionMessageSize);
    std::memcpy(message.writableData(), utf8.constData(), size_t(length));
    return message;
}

} // namespace TSUtils
