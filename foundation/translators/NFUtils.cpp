#include "NFUtils.h"

#include <cstring>

namespace NFUtils {

namespace {

template <typename T>
void put(State& state, int offset, T value)
{
    std::memcpy(state.writableData() + offset, &value, sizeof(T));
}

State makeFlag(int code, bool flag)
{
    State message(code, 1);
    message.writableData()[0] = flag ? 1 : 0;
    return message;
}

State makeFloat(int code, float value)
{
    State message(code, 4);
    put(message, 0, value);
    return message;
}

} // namespace

State makeChangeValue(float value, unsigned int source, int changeType)
{
    State message(ChangeValue, 12);
    put(message, 0, std::int32_t(changeType));
    put(message, 4, std::uint32_t(source));
    put(message, 8, value);
    return message;
}

State makeChangeDefaultValue(float defaultValue)
{
    return makeFloat(ChangeDefaultValue, defaultValue);
}

State makeStoreValue(float value)
{
    return makeFloat(StoreValue, value);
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

State makeSetMinMax(float minimum, float maximum)
{
    State message(SetMinMax, 8);
    put(message, 0, minimum);
    put(message, 4, maximum);
    return message;
}

State makeIncDecValue(float delta)
{
    return makeFloat(IncDecValue, delta);
}

} // namespace NFUtils
