#include "MeterTranslator.h"

#include <QtDebug>

namespace {

constexpr int FlashingOffset = 8;
constexpr int EditableOffset = 9;
constexpr int SoftInSyncOffset = 10;
constexpr int LevelOffset = 12;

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
    state.writableData()[EditableOffset] = 1;
    state.writableData()[SoftInSyncOffset] = 1;
    return state;
}

unsigned char MeterTranslator::levelToByte(float level)
{
    // Written as !(level > 0) so that NaN lands on silence as well.
    if (!(level > 0.0f))
        return 0;
    if (level >= 1.0f)
        return 255;
    return static_cast<unsigned char>(level * 255.0f + 0.5f);
}

State MeterTranslator::modifyState(State current, const State& change)
{
    const int code = change.type();
    if (code != MeterUtils::ChangeValue && code != MeterUtils::Flashing)
        return current;
    if (current.size() < PayloadSize || change.size() < 1) {
        qWarning() << Q_FUNC_INFO << "Change" << code << "refused: value size" << current.size()
                   << "message size" << change.size();
        return current;
    }
    State next = current.clone();
    if (code == MeterUtils::ChangeValue)
        next.writableData()[LevelOffset] = change.data()[0];
    else
        next.writableData()[FlashingOffset] = char(change.data()[0] & 1);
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
    if (state.size() < PayloadSize) {
        qWarning() << Q_FUNC_INFO << "Damaged meter value treated as silence, size" << state.size();
        return 0.0f;
    }
    return float(static_cast<unsigned char>(state.data()[LevelOffset])) / 255.0f;
}

void MeterTranslator::setFlashing(bool flashing)
{
    sendStateModify(MeterUtils::makeFlashing(flashing));
}

bool MeterTranslator::flashing()
{
    const State state = propertyState();
    if (state.size() < PayloadSize) {
        qWarning() << Q_FUNC_INFO << "Damaged meter value treated as unset, size" << state.size();
        return false;
    }
    return (state.data()[FlashingOffset] & 1) != 0;
}

float MeterTranslator::defaultValue()
{
    return 0.0f;
}

void MeterTranslator::setValueToDefault()
{
    sendStateModify(MeterUtils::makeChangeValue(0));
}

void MeterTranslator::storeState()
{
}

void MeterTranslator::restoreState()
{
}

void MeterTranslator::incValue(float, float, float, bool)
{
}

void MeterTranslator::decValue(float, float, float, bool)
{
}

const char* MeterTranslator::getType() const
{
    return "Meter";
}

QString MeterTranslator::getText()
{
    return QString();
}

void MeterTranslator::resetSoftTakeOver()
{
}

int MeterTranslator::lastChangeType()
{
    return 0;
}

bool MeterTranslator::editable()
{
    return true;
}

void MeterTranslator::setEditable(bool)
{
}

void MeterTranslator::setShowSoft(bool)
{
}

float MeterTranslator::unnormalized()
{
    return value();
}

namespace MeterUtils {

State makeChangeValue(unsigned char level)
{
    State message(ChangeValue, 1);
    message.writableData()[0] = char(level);
    return message;
}

State makeFlashing(bool flashing)
{
    State message(Flashing, 1);
    message.writableData()[0] = flashing ? 1 : 0;
    return message;
}

} // namespace MeterUtils
