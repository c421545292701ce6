#include "TwoStateTranslator.h"

#include "NFUtils.h"
#include "TSUtils.h"

#include <QCoreApplication>
#include <QtDebug>

#include <cstring>

namespace {

using TS = TwoStateTranslator;

std::int32_t getInt(const State& state, int offset)
{
    std::int32_t value;
    std::memcpy(&value, state.data() + offset, 4);
    return value;
}

void putInt(State& state, int offset, std::int32_t value)
{
    std::memcpy(state.writableData() + offset, &value, 4);
}

bool flag(const State& state, int offset)
{
    return (state.data()[offset] & 1) != 0;
}

void setFlag(State& state, int offset, bool on)
{
    state.writableData()[offset] = on ? 1 : 0;
}

/** The bytes of a NUL-padded text field, up to its first NUL or its end. */
QByteArray fieldBytes(const State& state, int offset, int size)
{
    const char* field = state.data() + offset;
    const void* end = std::memchr(field, '\0', size_t(size));
    return QByteArray(field, end != nullptr ? int(static_cast<const char*>(end) - field) : size);
}

/**
    Copies text into a fixed field of TextSize bytes, keeping its NUL: a longer
    text is cut to 31 bytes at a UTF-8 character boundary, so neither the field
    nor the learned expression behind it is overrun.
*/
void putText(State& state, int offset, const char* text)
{
    if (text == nullptr)
        return;
    const size_t maxLength = size_t(TS::TextSize - 1);
    size_t length = std::strlen(text);
    if (length > maxLength) {
        length = maxLength;
        // Back up while the first byte left out continues a multi-byte character.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
        qDebug() << Q_FUNC_INFO << "Text longer than" << maxLength << "bytes, cut to" << length << "bytes:"
                 << QString::fromUtf8(text);
    }
    std::memcpy(state.writableData() + offset, text, length);
}

QString translated(const QByteArray& text)
{
    return QCoreApplication::translate("PropertyValue", text.constData());
}

/** Payload bytes each change message must carry. */
int messageSize(int code)
{
    switch (code) {
    case TSUtils::ToggleValue: return 6;
    case TSUtils::ShowSoft:
    case TSUtils::Flashing:
    case TSUtils::Editable: return 1;
    case TSUtils::ResetNonValueRelated: return 0;
    case TSUtils::LearnedExpression: return TSUtils::LearnedExpressionMessageSize;
    default: return -1;
    }
}

} // namespace

TwoStateTranslator::TwoStateTranslator() = default;

TwoStateTranslator::TwoStateTranslator(Property* property)
    : Translator(property)
{
}

TwoStateTranslator::~TwoStateTranslator() = default;

bool TwoStateTranslator::hasLayout(const State& state, const char* where)
{
    if (state.size() >= PayloadSize && state.data() != nullptr)
        return true;
    qDebug() << where << "Value shorter than its layout, read as unset: type" << state.type() << "size"
             << state.size();
    return false;
}

State TwoStateTranslator::createInitialState(bool state, bool defaultState, const char* offText, const char* onText)
{
    State result(1, PayloadSize);
    setFlag(result, EditableOffset, true);
    setFlag(result, SoftInSyncOffset, true);
    setFlag(result, StateOffset, state);
    setFlag(result, DefaultStateOffset, defaultState);
    putText(result, OffTextOffset, offText);
    putText(result, OnTextOffset, onText);
    static const char unassigned[] = "Unassigned";
    std::memcpy(result.writableData() + LearnedExpressionOffset, unassigned, sizeof(unassigned));
    return result;
}

void TwoStateTranslator::cleanSerializedState(State* state)
{
    if (state == nullptr || !hasLayout(*state, Q_FUNC_INFO))
        return;
    putInt(*state, LastChangeTypeOffset, 0);
    putInt(*state, SourceOffset, 0);
    setFlag(*state, SoftInSyncOffset, true);
    setFlag(*state, ShowSoftOffset, false);
}

bool TwoStateTranslator::getStateFromState(const State& state)
{
    if (state.type() != 1)
        return false;
    return hasLayout(state, Q_FUNC_INFO) && flag(state, StateOffset);
}

State TwoStateTranslator::modifyState(State current, const State& change)
{
    const int code = change.type();
    const int needed = messageSize(code);
    if (needed < 0)
        return current;
    if (change.size() < needed || (needed > 0 && change.data() == nullptr)) {
        qDebug() << Q_FUNC_INFO << "Change message shorter than its layout, refused: code" << code << "size"
                 << change.size();
        return current;
    }
    if (!hasLayout(current, Q_FUNC_INFO))
        return current;

    State p = current.clone();
    switch (code) {
    case TSUtils::ToggleValue:
        setFlag(p, StateOffset, (change.data()[5] & 1) != 0);
        putInt(p, LastChangeTypeOffset, getInt(change, 0));
        putInt(p, SourceOffset, static_cast<unsigned char>(change.data()[4]));
        break;
    case TSUtils::ShowSoft:
        setFlag(p, ShowSoftOffset, (change.data()[0] & 1) != 0);
        putInt(p, LastChangeTypeOffset, NFUtils::ShowSoftChanged);
        break;
    case TSUtils::Flashing:
        setFlag(p, FlashingOffset, (change.data()[0] & 1) != 0);
        putInt(p, LastChangeTypeOffset, NFUtils::FlashingChanged);
        break;
    case TSUtils::ResetNonValueRelated:
        putInt(p, LastChangeTypeOffset, NFUtils::PlainChange);
        putInt(p, SourceOffset, 0);
        setFlag(p, SoftInSyncOffset, true);
        setFlag(p, ShowSoftOffset, false);
        break;
    case TSUtils::Editable:
        setFlag(p, EditableOffset, (change.data()[0] & 1) != 0);
        putInt(p, LastChangeTypeOffset, NFUtils::EditableChanged);
        break;
    case TSUtils::LearnedExpression:
        // The 65th byte stays 0, so the text always ends inside its field.
        std::memcpy(p.writableData() + LearnedExpressionOffset, change.data(),
                    size_t(TSUtils::LearnedExpressionMessageSize));
        putInt(p, LastChangeTypeOffset, NFUtils::LearnedExpressionChanged);
        break;
    default:
        break;
    }
    return p;
}

bool TwoStateTranslator::merge(const State& earlier, State& later)
{
    return earlier.type() == TSUtils::ToggleValue && later.type() == TSUtils::ToggleValue;
}

QString TwoStateTranslator::string()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return QString();
    const int offset = flag(s, StateOffset) ? OnTextOffset : OffTextOffset;
    return QString::fromUtf8(fieldBytes(s, offset, TextSize));
}

void TwoStateTranslator::onStateChanged()
{
    emit valueChanged();
    emit toggled();
    emit flashChanged();
    emit editableChanged();
    Translator::onStateChanged();
}

void TwoStateTranslator::setValue(float value, unsigned int source, unsigned int changeType)
{
    // NaN compares unequal to 0 and so switches on.
    sendStateModify(TSUtils::makeToggleValue(value != 0.0f, source, int(changeType)));
}

float TwoStateTranslator::value()
{
    return state() ? 1.0f : 0.0f;
}

float TwoStateTranslator::defaultValue()
{
    const State s = propertyState();
    return hasLayout(s, Q_FUNC_INFO) && flag(s, DefaultStateOffset) ? 1.0f : 0.0f;
}

void TwoStateTranslator::setValueToDefault()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return;
    sendStateModify(TSUtils::makeToggleValue(flag(s, DefaultStateOffset), NFUtils::ProgramSource, NFUtils::SetToDefault));
}

void TwoStateTranslator::storeState()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return;
    State next = s.clone();
    next.writableData()[StoredStateOffset] = s.data()[StateOffset];
    sendStateReplace(next);
}

void TwoStateTranslator::restoreState()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return;
    State next = s.clone();
    next.writableData()[StateOffset] = s.data()[StoredStateOffset];
    sendStateReplace(next);
}

void TwoStateTranslator::resetSoftTakeOver()
{
}

const char* TwoStateTranslator::getType() const
{
    return "TwoStateValue";
}

QString TwoStateTranslator::getText()
{
    return string();
}

int TwoStateTranslator::lastChangeType()
{
    const State s = propertyState();
    return hasLayout(s, Q_FUNC_INFO) ? getInt(s, LastChangeTypeOffset) : 0;
}

bool TwoStateTranslator::flashing()
{
    const State s = propertyState();
    return hasLayout(s, Q_FUNC_INFO) && flag(s, FlashingOffset);
}

void TwoStateTranslator::setFlashing(bool flashing)
{
    sendStateModify(TSUtils::makeFlashing(flashing));
}

bool TwoStateTranslator::editable()
{
    const State s = propertyState();
    return hasLayout(s, Q_FUNC_INFO) && flag(s, EditableOffset);
}

void TwoStateTranslator::setEditable(bool editable)
{
    sendStateModify(TSUtils::makeEditable(editable));
}

float TwoStateTranslator::unnormalized()
{
    return value();
}

void TwoStateTranslator::toggle(bool on)
{
    sendStateModify(TSUtils::makeToggleValue(on, NFUtils::ProgramSource, NFUtils::PlainChange));
}

bool TwoStateTranslator::state()
{
    const State s = propertyState();
    return hasLayout(s, Q_FUNC_INFO) && flag(s, StateOffset);
}

void TwoStateTranslator::setShowSoft(bool show)
{
    sendStateModify(TSUtils::makeShowSoft(show));
}

void TwoStateTranslator::setLearnedExpression(const QString& expression)
{
    sendStateModify(TSUtils::makeLearnedExpression(expression));
}

QString TwoStateTranslator::learnedExpression()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return QString();
    return QString::fromUtf8(fieldBytes(s, LearnedExpressionOffset, LearnedExpressionSize));
}

void TwoStateTranslator::incValue(float, float, float, bool)
{
    sendStateModify(TSUtils::makeToggleValue(true, NFUtils::ProgramSource, NFUtils::Increment));
}

void TwoStateTranslator::decValue(float, float, float, bool)
{
    sendStateModify(TSUtils::makeToggleValue(false, NFUtils::ProgramSource, NFUtils::Decrement));
}

void TwoStateTranslator::resetNonValueRelated()
{
    sendStateModify(State(TSUtils::ResetNonValueRelated, 0));
}

QString TwoStateTranslator::getTranslatedString()
{
    return translated(string().toUtf8());
}

QStringList TwoStateTranslator::getQStringList()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return QStringList();
    return {QString::fromUtf8(fieldBytes(s, OffTextOffset, TextSize)),
            QString::fromUtf8(fieldBytes(s, OnTextOffset, TextSize))};
}

QStringList TwoStateTranslator::getTranslatedQStringList()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return QStringList();
    return {translated(fieldBytes(s, OffTextOffset, TextSize)), translated(fieldBytes(s, OnTextOffset, TextSize))};
}

int TwoStateTranslator::index()
{
    return state() ? 1 : 0;
}

void TwoStateTranslator::setIndex(int index)
{
    toggle(index != 0);
}
