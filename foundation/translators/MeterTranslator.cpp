/*
 * Keeps a level and a flashing flag in a small payload and presents them through the general
 * controller interface. A setter packs its argument into a one-byte message, modifyState() writes
 * that byte into a clone of the payload, and the readers check the size before they fetch the
 * field. Interface calls for which a meter has no data do nothing or return a constant.
 */
#include "foundation/translators/MeterTranslator.h"

#include "foundation/translators/PayloadFields.h"

using namespace PayloadFields;

namespace {

// The level byte follows the controller header.
constexpr int LevelOffset = ControllerHeaderSize;

} // namespace

MeterTranslator::MeterTranslator() = default;

MeterTranslator::MeterTranslator(Property* property)
    : Translator(property)
{
}

MeterTranslator::~MeterTranslator() = default;

State MeterTranslator::createInitialState()
{
    State state(TypeCode, PayloadSize);
    initControllerHeader(state);
    return state;
}

const char* MeterTranslator::layoutProblem(const State& state)
{
    return sizeProblem(state, PayloadSize);
}

unsigned char MeterTranslator::levelToByte(float level)
{
    // Written as !(level > 0) so that NaN lands on silence as well.
    if (!(level > 0.0f))
        return 0;
    // Catches infinity as well; converting a product above 255 to a byte would be undefined.
    if (level >= 1.0f)
        return 255;
    // Adding 0.5 makes the truncating cast round: 0.5 gives 128, which value() reads back as about
    // 0.502.
    return static_cast<unsigned char>(level * 255.0f + 0.5f);
}

State MeterTranslator::modifyState(State current, const State& change)
{
    const int code = change.type();
    // Foreign codes leave before the size checks, so they are not measured against a layout that
    // is not theirs.
    if (code != MeterUtils::ChangeValue && code != MeterUtils::Flashing)
        return current;
    // Both accepted codes carry one byte, so a single size test covers them.
    if (!hasLayout(current, PayloadSize, Q_FUNC_INFO) || !hasMessageLayout(change, 1, Q_FUNC_INFO))
        return current;
    State next = current.clone();
    if (code == MeterUtils::ChangeValue)
        write(next, LevelOffset, read<unsigned char>(change, 0));
    else
        setFlag(next, FlashingOffset, flag(change, 0));
    return next;
}

void MeterTranslator::onStateChanged()
{
    emit valueChanged();
}

void MeterTranslator::setValue(float level, unsigned int, unsigned int)
{
    sendStateModify(MeterUtils::makeChangeValue(levelToByte(level)));
}

float MeterTranslator::value()
{
    const State state = propertyState();
    if (!hasLayout(state, PayloadSize, Q_FUNC_INFO))
        return 0.0f;
    return float(read<unsigned char>(state, LevelOffset)) / 255.0f;
}

void MeterTranslator::setFlashing(bool flashing)
{
    sendStateModify(MeterUtils::makeFlashing(flashing));
}

bool MeterTranslator::flashing()
{
    const State state = propertyState();
    // The size test must come first: the flag is read only when the payload reaches that far.
    return hasLayout(state, PayloadSize, Q_FUNC_INFO) && flag(state, FlashingOffset);
}

float MeterTranslator::defaultValue()
{
    return 0.0f;
}

void MeterTranslator::setValueToDefault()
{
    // Byte 0 matches the constant from defaultValue().
    sendStateModify(MeterUtils::makeChangeValue(0));
}

void MeterTranslator::storeState() {}

void MeterTranslator::restoreState() {}

void MeterTranslator::incValue(float, float, float, bool) {}

void MeterTranslator::decValue(float, float, float, bool) {}

const char* MeterTranslator::getType() const
{
    return "Meter";
}

QString MeterTranslator::getText()
{
    return QString();
}

void MeterTranslator::resetSoftTakeOver() {}

int MeterTranslator::lastChangeType()
{
    return 0;
}

bool MeterTranslator::editable()
{
    return true;
}

void MeterTranslator::setEditable(bool) {}

void MeterTranslator::setShowSoft(bool) {}

float MeterTranslator::unnormalized()
{
    return value();
}

namespace MeterUtils {

State makeChangeValue(unsigned char level)
{
    State message(ChangeValue, 1);
    // The value type picks the width written, so level must stay an unsigned char to fit the
    // one-byte message.
    write(message, 0, level);
    return message;
}

State makeFlashing(bool flashing)
{
    return makeFlagMessage(Flashing, flashing);
}

} // namespace MeterUtils
