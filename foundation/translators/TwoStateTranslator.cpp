/*
 * Keeps an on/off switch in a fixed 144-byte payload and presents it as a number, a text, a list
 * index and a set of flags. Most setters build a change message and send it, and modifyState()
 * applies such a message to a clone of the current value. Storing and restoring the state have no
 * message of their own and send a whole new value instead. Getters of payload fields cache
 * nothing: they read the property's State afresh, and onStateChanged() tells the bindings to do
 * so.
 */
#include "foundation/translators/TwoStateTranslator.h"

#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/TSUtils.h"
#include "foundation/base/FoundationLog.h"

#include <QCoreApplication>
#include <QtDebug>

#include <cstring>

namespace {

using TS = TwoStateTranslator;
namespace PF = PayloadFields;

/** Copies an off or on text into its field; a longer text is cut to 31 bytes
    at a UTF-8 character boundary, so the learned expression is never reached. */
void putText(State& state, int offset, const char* text)
{
    // The result is the number of bytes copied, so anything but a NUL at that index means text was
    // left over. A text of exactly 31 bytes fits whole: text[31] is its NUL and nothing is logged.
    const int copied = PF::writeText(state, offset, TS::TextSize, text);
    if (text != nullptr && text[copied] != '\0')
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Text longer than" << TS::TextSize - 1 << "bytes, cut to" << copied
                              << "bytes:" << QString::fromUtf8(text);
}

QString translated(const QByteArray& text)
{
    return QCoreApplication::translate("PropertyValue", text.constData());
}

/** Payload bytes each change message must carry. */
int twoStateMessageSize(int code)
{
    // -1 marks a code this class does not handle; it must differ from 0, which is a valid size for
    // a message without payload.
    switch (code) {
    // Four bytes of change type, one of source and one for the new state: 4 + 1 + 1 = 6.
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

// Hands on only the payload size, not the text offsets, so the NUL of each text is checked in
// layoutProblem() and not here.
bool TwoStateTranslator::hasLayout(const State& state, const char* where)
{
    return PF::hasLayout(state, PayloadSize, where);
}

State TwoStateTranslator::createInitialState(bool state, bool defaultState, const char* offText, const char* onText)
{
    State result(1, PayloadSize);
    PF::initControllerHeader(result);
    PF::setFlag(result, StateOffset, state);
    PF::setFlag(result, DefaultStateOffset, defaultState);
    putText(result, OffTextOffset, offText);
    putText(result, OnTextOffset, onText);
    static const char unassigned[] = "Unassigned";
    // sizeof counts the closing NUL, so 11 bytes are copied and the text ends inside its 65-byte
    // field.
    std::memcpy(result.writableData() + LearnedExpressionOffset, unassigned, sizeof(unassigned));
    return result;
}

const char* TwoStateTranslator::layoutProblem(const State& state)
{
    // The size comes first because the searches below read up to the last payload byte. The fields
    // lie end to end: 15 + 32 = 47, 47 + 32 = 79 and 79 + 65 = 144.
    if (const char* problem = PF::sizeProblem(state, PayloadSize))
        return problem;
    if (!PF::hasNul(state, OffTextOffset, OffTextOffset + TextSize)
        || !PF::hasNul(state, OnTextOffset, OnTextOffset + TextSize)
        || !PF::hasNul(state, LearnedExpressionOffset, LearnedExpressionOffset + LearnedExpressionSize))
        return "label text without its NUL";
    return nullptr;
}

void TwoStateTranslator::cleanSerializedState(State* state)
{
    if (state == nullptr || !hasLayout(*state, Q_FUNC_INFO))
        return;
    PF::clearControllerSituation(*state);
}

bool TwoStateTranslator::getStateFromState(const State& state)
{
    // With the type tested first, a value of another type, 2 and 3 included, gives false without a
    // logged line.
    if (state.type() != 1)
        return false;
    return hasLayout(state, Q_FUNC_INFO) && PF::flag(state, StateOffset);
}

State TwoStateTranslator::modifyState(State current, const State& change)
{
    const int code = change.type();
    const int needed = twoStateMessageSize(code);
    if (needed < 0)
        return current;
    // Both payloads are checked before anything is cloned, since the cases below read and write at
    // fixed offsets.
    if (!PF::hasMessageLayout(change, needed, Q_FUNC_INFO) || !hasLayout(current, Q_FUNC_INFO))
        return current;

    State p = current.clone();
    switch (code) {
    case TSUtils::ToggleValue:
        PF::setFlag(p, StateOffset, PF::flag(change, 5));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::read<std::int32_t>(change, 0));
        // Going through unsigned char keeps the source in 0 to 255: a byte of 0xC8 is stored as
        // 200, not as -56 where char is signed.
        PF::write<std::int32_t>(p, PF::SourceOffset, static_cast<unsigned char>(change.data()[4]));
        break;
    case TSUtils::ShowSoft:
        PF::setFlag(p, PF::ShowSoftOffset, PF::flag(change, 0));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::ShowSoftChanged);
        break;
    case TSUtils::Flashing:
        PF::setFlag(p, PF::FlashingOffset, PF::flag(change, 0));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::FlashingChanged);
        break;
    case TSUtils::ResetNonValueRelated: PF::clearControllerSituation(p); break;
    case TSUtils::Editable:
        PF::setFlag(p, PF::EditableOffset, PF::flag(change, 0));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::EditableChanged);
        break;
    case TSUtils::LearnedExpression:
        // The 65th byte stays 0, so the text always ends inside its field.
        std::memcpy(p.writableData() + LearnedExpressionOffset, change.data(),
                    size_t(TSUtils::LearnedExpressionMessageSize));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::LearnedExpressionChanged);
        break;
    // Not reached, since codes without a size returned above. A new message needs an entry in
    // twoStateMessageSize() as well as a case here.
    default: break;
    }
    return p;
}

// Two queued toggles can become one because each carries the complete new state: after on, then
// off, only off matters. later is left untouched, so its source and change type survive.
bool TwoStateTranslator::merge(const State& earlier, State& later)
{
    return earlier.type() == TSUtils::ToggleValue && later.type() == TSUtils::ToggleValue;
}

QString TwoStateTranslator::string()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return QString();
    const int offset = PF::flag(s, StateOffset) ? OnTextOffset : OffTextOffset;
    return QString::fromUtf8(PF::readText(s, offset, TextSize));
}

// The four signals go out whichever field changed, as nothing here compares old and new. The
// display text and the learned expression are announced through valueChanged().
void TwoStateTranslator::onStateChanged()
{
    emit valueChanged();
    emit toggled();
    emit flashChanged();
    emit editableChanged();
    Translator::onStateChanged();
}

// Reduces the number to on or off before sending: 0.25 and -1 both switch on, and value() then
// reads 1.0.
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
    return PF::flagChecked(propertyState(), PayloadSize, DefaultStateOffset, Q_FUNC_INFO) ? 1.0f : 0.0f;
}

// Travels as a toggle message instead of a copied byte, so modifyState() also records the program
// as source and SetToDefault as change type.
void TwoStateTranslator::setValueToDefault()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return;
    sendStateModify(TSUtils::makeToggleValue(PF::flag(s, DefaultStateOffset), PF::ProgramSource, PF::SetToDefault));
}

// Copies byte 12 to byte 14 in a clone; the on/off state and the controller header are sent on
// unchanged.
void TwoStateTranslator::storeState()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return;
    State next = s.clone();
    next.writableData()[StoredStateOffset] = s.data()[StateOffset];
    sendStateReplace(next);
}

// The reverse copy, byte 14 to byte 12. No toggle message is involved, so the header sent still
// holds the source and change type of an earlier change.
void TwoStateTranslator::restoreState()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return;
    State next = s.clone();
    next.writableData()[StateOffset] = s.data()[StoredStateOffset];
    sendStateReplace(next);
}

void TwoStateTranslator::resetSoftTakeOver() {}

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
    return PF::readChecked<std::int32_t>(propertyState(), PayloadSize, PF::LastChangeTypeOffset, Q_FUNC_INFO);
}

bool TwoStateTranslator::flashing()
{
    return PF::flagChecked(propertyState(), PayloadSize, PF::FlashingOffset, Q_FUNC_INFO);
}

void TwoStateTranslator::setFlashing(bool flashing)
{
    sendStateModify(TSUtils::makeFlashing(flashing));
}

bool TwoStateTranslator::editable()
{
    return PF::flagChecked(propertyState(), PayloadSize, PF::EditableOffset, Q_FUNC_INFO);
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
    sendStateModify(TSUtils::makeToggleValue(on, PF::ProgramSource, PF::PlainChange));
}

bool TwoStateTranslator::state()
{
    return PF::flagChecked(propertyState(), PayloadSize, StateOffset, Q_FUNC_INFO);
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
    return QString::fromUtf8(PF::readText(s, LearnedExpressionOffset, LearnedExpressionSize));
}

// Stepping up means on, not an inversion, so a second call leaves the switch on. Increment lets
// lastChangeType() tell it from a plain toggle.
void TwoStateTranslator::incValue(float, float, float, bool)
{
    sendStateModify(TSUtils::makeToggleValue(true, PF::ProgramSource, PF::Increment));
}

void TwoStateTranslator::decValue(float, float, float, bool)
{
    sendStateModify(TSUtils::makeToggleValue(false, PF::ProgramSource, PF::Decrement));
}

void TwoStateTranslator::resetNonValueRelated()
{
    sendStateModify(State(TSUtils::ResetNonValueRelated, 0));
}

// The stored label itself is the lookup key, so a label cut to 31 bytes is looked up in its cut
// form.
QString TwoStateTranslator::getTranslatedString()
{
    return translated(string().toUtf8());
}

// The order has to match index(), which is 0 for off and 1 for on and so picks the displayed
// entry.
QStringList TwoStateTranslator::getQStringList()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return QStringList();
    return {QString::fromUtf8(PF::readText(s, OffTextOffset, TextSize)),
            QString::fromUtf8(PF::readText(s, OnTextOffset, TextSize))};
}

QStringList TwoStateTranslator::getTranslatedQStringList()
{
    const State s = propertyState();
    if (!hasLayout(s, Q_FUNC_INFO))
        return QStringList();
    return {translated(PF::readText(s, OffTextOffset, TextSize)), translated(PF::readText(s, OnTextOffset, TextSize))};
}

int TwoStateTranslator::index()
{
    return state() ? 1 : 0;
}

void TwoStateTranslator::setIndex(int index)
{
    toggle(index != 0);
}
