/*
 * Treats a 16-byte payload as the latest movement of a relative control, with no position being
 * added up. Setters that have an effect send a small message, and modifyState() folds it into a
 * copy of the payload. It also records the kind of change, which is how observers tell a movement
 * from a flag change. Most getters go through currentPayload(), which checks the size before a
 * field is read and leaves them a neutral result if it fails.
 */
#include "foundation/translators/DeltaActionTranslator.h"

#include "foundation/translators/PayloadFields.h"

#include <cstdint>

using namespace PayloadFields;

namespace {

// The delta follows the controller header.
constexpr int DeltaValueOffset = ControllerHeaderSize;

// The payload size each change message needs.
int deltaMessageSize(int code)
{
    // ChangeValue carries three 4-byte fields, a step two floats and a flag message one byte. The
    // remaining codes act by their code alone and need no payload.
    switch (code) {
    case DAUtils::ChangeValue: return 12;
    case DAUtils::IncValue:
    case DAUtils::DecValue: return 8;
    case DAUtils::Flashing:
    case DAUtils::Editable:
    case DAUtils::ShowSoft: return 1;
    default: return 0;
    }
}

} // namespace

DeltaActionTranslator::DeltaActionTranslator() = default;

DeltaActionTranslator::DeltaActionTranslator(Property* property)
    : Translator(property)
{
}

DeltaActionTranslator::~DeltaActionTranslator() = default;

// Sets only the controller header; the delta is not written and relies on the new payload being
// zeroed.
State DeltaActionTranslator::createInitialState()
{
    State state(TypeCode, PayloadSize);
    initControllerHeader(state);
    return state;
}

const char* DeltaActionTranslator::layoutProblem(const State& state)
{
    return sizeProblem(state, PayloadSize);
}

// Edits the given State in place, unlike modifyState(), which works on a clone.
void DeltaActionTranslator::cleanSerializedState(State* state)
{
    // A damaged value is left as read; its readers refuse it.
    if (state != nullptr && hasLayout(*state, PayloadSize, Q_FUNC_INFO))
        clearControllerSituation(*state);
}

// Fills out even when the check fails, so callers may read fields from it only after a true
// result. where is the calling function's name for the log line.
bool DeltaActionTranslator::currentPayload(State& out, const char* where) const
{
    out = propertyState();
    return hasLayout(out, PayloadSize, where);
}

State DeltaActionTranslator::modifyState(State current, const State& change)
{
    const int code = change.type();
    // The codes from 1019 to 1027 have no gaps and each has a case below, so the switch needs no
    // default. A new code outside this range would be dropped here.
    if (code < DAUtils::ChangeValue || code > DAUtils::ResetNonValueRelated)
        return current;
    // Both payloads are checked before the clone, so the fixed offsets read and written below lie
    // inside them.
    if (!hasLayout(current, PayloadSize, Q_FUNC_INFO) || !hasMessageLayout(change, deltaMessageSize(code), Q_FUNC_INFO))
        return current;

    State next = current.clone();
    switch (code) {
    case DAUtils::ChangeValue:
        // The value comes last in the message, behind change type and source. All three are stored
        // as sent, so here the sender decides what kind of change is recorded.
        write(next, DeltaValueOffset, read<float>(change, 8));
        write(next, LastChangeTypeOffset, read<std::int32_t>(change, 0));
        write(next, SourceOffset, read<std::uint32_t>(change, 4));
        break;
    case DAUtils::IncValue:
    case DAUtils::DecValue: {
        // The movement replaces the last one; zero and NaN count as down.
        const float delta = read<float>(change, 0);
        // The sign alone decides the direction, not the message code: an IncValue of -2 is
        // recorded as Decrement. The limit at offset 4 of the message is not read.
        write(next, DeltaValueOffset, delta);
        write<std::int32_t>(next, LastChangeTypeOffset, delta > 0.0f ? Increment : Decrement);
        write<std::uint32_t>(next, SourceOffset, ProgramSource);
        break;
    }
    case DAUtils::Flashing:
        // As with the two flags below, delta and source keep their old values. Only the last
        // change type shows that this was no movement.
        setFlag(next, FlashingOffset, flag(change, 0));
        write<std::int32_t>(next, LastChangeTypeOffset, FlashingChanged);
        break;
    case DAUtils::Editable:
        setFlag(next, EditableOffset, flag(change, 0));
        write<std::int32_t>(next, LastChangeTypeOffset, EditableChanged);
        break;
    case DAUtils::ShowSoft:
        setFlag(next, ShowSoftOffset, flag(change, 0));
        write<std::int32_t>(next, LastChangeTypeOffset, ShowSoftChanged);
        break;
    case DAUtils::Restore:
        write(next, DeltaValueOffset, 0.0f);
        write<std::int32_t>(next, LastChangeTypeOffset, PlainChange);
        write<std::uint32_t>(next, SourceOffset, ProgramSource);
        break;
    case DAUtils::ResetSoftTakeOver:
        // Clearing comes first because it also resets the last change type, which would wipe out
        // the code written next. The case below depends on the same order.
        clearControllerSituation(next);
        write<std::int32_t>(next, LastChangeTypeOffset, ShowSoftChanged);
        break;
    case DAUtils::ResetNonValueRelated:
        clearControllerSituation(next);
        setFlag(next, EditableOffset, true);
        write<std::int32_t>(next, LastChangeTypeOffset, ShowSoftChanged);
        break;
    }
    return next;
}

QString DeltaActionTranslator::string()
{
    const State state = propertyState();
    if (!checkState(state, TypeCode) || !hasLayout(state, PayloadSize, Q_FUNC_INFO))
        return QString();
    // Six digits hide the noise of widening a float: 0.1f prints as "0.1". Large values switch to
    // an exponent, so 1234567 becomes "1.23457e+06".
    return QString::number(double(read<float>(state, DeltaValueOffset)), 'g', 6);
}

void DeltaActionTranslator::resetNonValueRelated()
{
    sendStateModify(State(DAUtils::ResetNonValueRelated, 0));
}

void DeltaActionTranslator::onStateChanged()
{
    emit valueChanged();
    emit stringChanged();
    emit flashChanged();
    Translator::onStateChanged();
}

void DeltaActionTranslator::setValue(float value, unsigned int source, unsigned int changeType)
{
    sendStateModify(DAUtils::makeChangeValue(value, source, int(changeType)));
}

// A damaged value reads as 0, the same as a zero movement.
float DeltaActionTranslator::value()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) ? read<float>(state, DeltaValueOffset) : 0.0f;
}

float DeltaActionTranslator::defaultValue()
{
    return 0.0f;
}

// The limit travels in the message but does not bound the step, since modifyState() ignores it.
void DeltaActionTranslator::incValue(float diff, float limit, float, bool)
{
    sendStateModify(DAUtils::makeIncValue(diff, limit));
}

// The sign is turned here because neither the builder nor modifyState() does it. A diff of 0.5 is
// stored as -0.5 with Decrement; a negative diff would count as a movement up.
void DeltaActionTranslator::decValue(float diff, float limit, float, bool)
{
    sendStateModify(DAUtils::makeDecValue(-diff, limit));
}

// Sent as a ChangeValue so that SetToDefault is recorded; a Restore would also zero the delta but
// record PlainChange.
void DeltaActionTranslator::setValueToDefault()
{
    sendStateModify(DAUtils::makeChangeValue(0.0f, ProgramSource, SetToDefault));
}

void DeltaActionTranslator::storeState() {}

// As storeState() keeps nothing, there is no earlier movement to bring back and the fold writes 0.
void DeltaActionTranslator::restoreState()
{
    sendStateModify(State(DAUtils::Restore, 0));
}

void DeltaActionTranslator::resetSoftTakeOver() {}

const char* DeltaActionTranslator::getType() const
{
    return "ContinuousValue";
}

QString DeltaActionTranslator::getText()
{
    return string();
}

// Gives 0 when the payload is too short to hold the field.
int DeltaActionTranslator::lastChangeType()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) ? read<std::int32_t>(state, LastChangeTypeOffset) : 0;
}

bool DeltaActionTranslator::flashing()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) && flag(state, FlashingOffset);
}

void DeltaActionTranslator::setFlashing(bool flashing)
{
    sendStateModify(DAUtils::makeFlashing(flashing));
}

// A damaged value counts as not editable.
bool DeltaActionTranslator::editable()
{
    State state;
    return currentPayload(state, Q_FUNC_INFO) && flag(state, EditableOffset);
}

void DeltaActionTranslator::setEditable(bool editable)
{
    sendStateModify(DAUtils::makeEditable(editable));
}

float DeltaActionTranslator::unnormalized()
{
    return value();
}

void DeltaActionTranslator::setShowSoft(bool show)
{
    sendStateModify(DAUtils::makeShowSoft(show));
}

void DeltaActionTranslator::setString(const QString&) {}

namespace DAUtils {

namespace {

// The order is fixed by modifyState(), which takes the delta from offset 0; the limit follows at
// 4.
State makeTwoFloats(int code, float first, float second)
{
    State message(code, 8);
    write(message, 0, first);
    write(message, 4, second);
    return message;
}

} // namespace

// The argument order differs from the layout, where value sits last, at offset 8.
State makeChangeValue(float value, unsigned int source, int changeType)
{
    return makeValueMessage(ChangeValue, value, source, changeType);
}

State makeIncValue(float delta, float limit)
{
    return makeTwoFloats(IncValue, delta, limit);
}

State makeDecValue(float delta, float limit)
{
    return makeTwoFloats(DecValue, delta, limit);
}

State makeFlashing(bool flashing)
{
    return makeFlagMessage(Flashing, flashing);
}

State makeEditable(bool editable)
{
    return makeFlagMessage(Editable, editable);
}

State makeShowSoft(bool showSoft)
{
    return makeFlagMessage(ShowSoft, showSoft);
}

} // namespace DAUtils
