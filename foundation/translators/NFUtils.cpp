/*
 * Packs the arguments of each change into a message of its code, which
 * NormalizedFloatTranslator::modifyState() unpacks at the same offsets. Codes without data have no
 * builder here; the translator sends them as empty messages.
 */
#include "foundation/translators/NFUtils.h"

namespace NFUtils {

State makeChangeValue(float value, unsigned int source, int changeType)
{
    return PayloadFields::makeValueMessage(ChangeValue, value, source, changeType);
}

State makeChangeDefaultValue(float defaultValue)
{
    return PayloadFields::makeFloatMessage(ChangeDefaultValue, defaultValue);
}

State makeStoreValue(float value)
{
    return PayloadFields::makeFloatMessage(StoreValue, value);
}

State makeFlashing(bool flashing)
{
    return PayloadFields::makeFlagMessage(Flashing, flashing);
}

State makeEditable(bool editable)
{
    return PayloadFields::makeFlagMessage(Editable, editable);
}

State makeShowSoft(bool showSoft)
{
    return PayloadFields::makeFlagMessage(ShowSoft, showSoft);
}

// Both bounds travel together, so a fold never sees one without the other.
State makeSetMinMax(float minimum, float maximum)
{
    State message(SetMinMax, 8);
    PayloadFields::write(message, 0, minimum);
    PayloadFields::write(message, 4, maximum);
    return message;
}

State makeIncDecValue(float delta)
{
    return PayloadFields::makeFloatMessage(IncDecValue, delta);
}

} // namespace NFUtils
