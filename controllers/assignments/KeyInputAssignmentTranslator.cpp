/*
 * Edits and reads the key record of one assignment, which sits at the start of its property's
 * state, ahead of the block common to assignments and the destination path. A setter never writes
 * the record: it builds a small change message and sends it, and modifyState() answers with a new
 * state that has the one field replaced. Getters go through recordState(), which substitutes
 * defaults for a state too short to read. The remaining methods turn record and destination into
 * texts, list positions and field kinds for an editor, and the two signals tell it when to read
 * them again.
 */
#include "controllers/assignments/KeyInputAssignmentTranslator.h"

#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QKeySequence>

#include <cstring>

namespace KeyInASSUtils {

State makeChangeKey(int key)
{
    return PayloadFields::makeIntMessage(ChangeKey, key);
}

// The number is carried as it is, with no limit to 0 to 8. Neither this nor modifyState() turns
// down a number outside the enumeration.
State makeChangeKeyInteractionType(int interaction)
{
    return PayloadFields::makeIntMessage(ChangeKeyInteractionType, interaction);
}

State makeChangeKeyValue1(float value)
{
    return PayloadFields::makeFloatMessage(ChangeKeyValue1, value);
}

State makeChangeKeyValue2(float value)
{
    return PayloadFields::makeFloatMessage(ChangeKeyValue2, value);
}

State makeChangeResolution(float value)
{
    return PayloadFields::makeFloatMessage(ChangeResolution, value);
}

State makeChangeFineResolution(float value)
{
    return PayloadFields::makeFloatMessage(ChangeFineResolution, value);
}

State makeChangeRangeMin(float value)
{
    return PayloadFields::makeFloatMessage(ChangeRangeMin, value);
}

State makeChangeRangeMax(float value)
{
    return PayloadFields::makeFloatMessage(ChangeRangeMax, value);
}

// A flag travels differently from the numbers above: modifyState() asks for a single payload byte
// and keeps only its lowest bit.
State makeChangeAutoRepeat(bool on)
{
    return PayloadFields::makeFlagMessage(ChangeAutoRepeat, on);
}

State makeChangeUseScanCode(bool on)
{
    return PayloadFields::makeFlagMessage(ChangeUseScanCode, on);
}

State makeChangeResetOnDeckSwitch(bool on)
{
    return PayloadFields::makeFlagMessage(ChangeResetOnDeckSwitch, on);
}

State makeChangeLearnKey(bool on)
{
    return PayloadFields::makeFlagMessage(ChangeLearnKey, on);
}

State makeChangeLearnCode(bool on)
{
    return PayloadFields::makeFlagMessage(ChangeLearnCode, on);
}

} // namespace KeyInASSUtils

namespace {

// State type that marks a key assignment's record. Fresh, reset and commonly modified states are
// all given it.
constexpr std::int32_t KeyInputTypeCode = 18;
// The record, the common block and at least the NUL of an empty path.
constexpr int KeyInputLayoutSize = KeyInputAssignmentTranslator::RecordSize + AssignmentTranslator::CommonBlockSize + 1;
// Bytes the reset writes: everything but the padding.
constexpr int KeyRecordFieldBytes = KeyInputAssignmentTranslator::LearnCodeOffset + 1;

// Fills the record part with its defaults in place; record must have room for at least
// KeyRecordFieldBytes. Bytes behind the fields are left alone, so a caller that passes a full
// state keeps its common block and path.
void writeInitialKeyRecord(char* record)
{
    using F = KeyInputAssignmentTranslator;
    // Must come before the writes below, as it would wipe them. It is also what turns off the
    // flags, which get no write of their own.
    std::memset(record, 0, std::size_t(KeyRecordFieldBytes));
    PayloadFields::write<std::int32_t>(record + F::KeyOffset, 0);
    // 1 is HoldAction, so a fresh or reset record holds an action rather than setting a value.
    PayloadFields::write<std::int32_t>(record + F::InteractionOffset, 1);
    PayloadFields::write<float>(record + F::Value1Offset, 0.0f);
    PayloadFields::write<float>(record + F::Value2Offset, 1.0f);
    PayloadFields::write<float>(record + F::ResolutionOffset, 0.1f);
    PayloadFields::write<float>(record + F::FineResolutionOffset, 0.01f);
    PayloadFields::write<float>(record + F::RangeMinOffset, 0.0f);
    PayloadFields::write<float>(record + F::RangeMaxOffset, 1.0f);
}

// Where a change code of the key record writes, and how many payload bytes it needs.
struct KeyField
{
    // Counted from the start of the record, which is also the start of the state's data.
    int offset;
    int width; // 4: a number copied whole, 1: a flag
};

// Finds the field a change code edits. For a code that is not one of the key record's own it
// returns false and leaves field untouched, and modifyState() then hands the change to the common
// handling. A new field needs its case here, or its message never reaches the record.
bool keyFieldOf(std::int32_t code, KeyField& field)
{
    using F = KeyInputAssignmentTranslator;
    switch (code) {
    case KeyInASSUtils::ChangeKey: field = {F::KeyOffset, 4}; return true;
    case KeyInASSUtils::ChangeKeyInteractionType: field = {F::InteractionOffset, 4}; return true;
    case KeyInASSUtils::ChangeKeyValue1: field = {F::Value1Offset, 4}; return true;
    case KeyInASSUtils::ChangeKeyValue2: field = {F::Value2Offset, 4}; return true;
    case KeyInASSUtils::ChangeResolution: field = {F::ResolutionOffset, 4}; return true;
    case KeyInASSUtils::ChangeFineResolution: field = {F::FineResolutionOffset, 4}; return true;
    case KeyInASSUtils::ChangeRangeMin: field = {F::RangeMinOffset, 4}; return true;
    case KeyInASSUtils::ChangeRangeMax: field = {F::RangeMaxOffset, 4}; return true;
    case KeyInASSUtils::ChangeAutoRepeat: field = {F::AutoRepeatOffset, 1}; return true;
    case KeyInASSUtils::ChangeUseScanCode: field = {F::UseScanCodeOffset, 1}; return true;
    case KeyInASSUtils::ChangeResetOnDeckSwitch: field = {F::ResetOnDeckSwitchOffset, 1}; return true;
    case KeyInASSUtils::ChangeLearnKey: field = {F::LearnKeyOffset, 1}; return true;
    case KeyInASSUtils::ChangeLearnCode: field = {F::LearnCodeOffset, 1}; return true;
    default: return false;
    }
}

// The position of a text is its interaction number, for example 6 for "Inc. Value" and IncValue.
// Reordering the list would therefore give stored records another meaning in the editor.
const QStringList& keyInteractionTexts()
{
    static const QStringList texts = {"Trigger Action", "Hold-Action",      "Set To Value",
                                      "Toggle Values",  "Toggle Def./Last", "Hold Value",
                                      "Inc. Value",     "Dec. Value",       "Reset Value"};
    return texts;
}

} // namespace

KeyInputAssignmentTranslator::KeyInputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, RecordSize)
{
}

KeyInputAssignmentTranslator::~KeyInputAssignmentTranslator() = default;

const char* KeyInputAssignmentTranslator::layoutProblem(const State& state)
{
    return recordLayoutProblem(state, RecordSize);
}

// The base lays out the whole state first, leaving RecordSize bytes in front for the key record.
// Its bytes are then copied into a state of type 18, and only the key fields are overwritten.
State KeyInputAssignmentTranslator::createInitialState()
{
    const State common = AssignmentTranslator::createInitialState(RecordSize);
    State state(KeyInputTypeCode, common.size(), common.data());
    writeInitialKeyRecord(state.writableData());
    return state;
}

// Returns the state that follows from applying change to old. The tests run from the special to
// the general: a reset, then a single key field, then whatever the common block understands. The
// layout check has to come first, since the later steps write at fixed offsets without looking at
// the size again.
State KeyInputAssignmentTranslator::modifyState(State old, const State& change)
{
    // A record too short for the layout cannot be edited safely; keep it as it is.
    if (!PayloadFields::hasLayout(old, KeyInputLayoutSize, "KeyInputAssignmentTranslator::modifyState"))
        return old.clone();

    if (change.type() == KeyInASSUtils::ResetKeyRecord) {
        // Copying the old bytes first is what lets the common block and the path survive a reset.
        // Only the key fields return to their defaults.
        State result(KeyInputTypeCode, old.size(), old.data());
        writeInitialKeyRecord(result.writableData());
        return result;
    }

    KeyField field {0, 0};
    if (keyFieldOf(change.type(), field)) {
        // The copy is made before the payload is checked, so a message that is too short yields
        // the old contents unchanged.
        State result = old.clone();
        if (!PayloadFields::hasMessageLayout(change, field.width, "KeyInputAssignmentTranslator::modifyState"))
            return result;
        // Only the lowest bit counts: a payload byte of 3 stores 1, a byte of 2 stores 0.
        if (field.width == 1)
            result.writableData()[field.offset] = char(change.data()[0] & 1);
        else
            std::memcpy(result.writableData() + field.offset, change.data(), std::size_t(field.width));
        return result;
    }

    return modifyKindState(old, change, KeyInputTypeCode);
}

// The message needs no payload, because its type alone selects the reset branch of modifyState().
void KeyInputAssignmentTranslator::reset()
{
    sendStateModify(State(KeyInASSUtils::ResetKeyRecord, 0));
}

// The state that getters may read at fixed offsets. Anything shorter than KeyInputLayoutSize, such
// as an empty state, is replaced by a fresh default one for this read only; the property is not
// changed. In that case key() gives 0 and keyValue2() gives 1.
State KeyInputAssignmentTranslator::recordState() const
{
    const State state = propertyState();
    if (state.size() >= KeyInputLayoutSize && state.data() != nullptr)
        return state;
    return createInitialState();
}

int KeyInputAssignmentTranslator::key() const
{
    return PayloadFields::read<std::int32_t>(recordState(), KeyOffset);
}

int KeyInputAssignmentTranslator::keyInteractionType() const
{
    return PayloadFields::read<std::int32_t>(recordState(), InteractionOffset);
}

float KeyInputAssignmentTranslator::keyValue1() const
{
    return PayloadFields::read<float>(recordState(), Value1Offset);
}

float KeyInputAssignmentTranslator::keyValue2() const
{
    return PayloadFields::read<float>(recordState(), Value2Offset);
}

float KeyInputAssignmentTranslator::resolution() const
{
    return PayloadFields::read<float>(recordState(), ResolutionOffset);
}

float KeyInputAssignmentTranslator::fineResolution() const
{
    return PayloadFields::read<float>(recordState(), FineResolutionOffset);
}

float KeyInputAssignmentTranslator::rangeMin() const
{
    return PayloadFields::read<float>(recordState(), RangeMinOffset);
}

float KeyInputAssignmentTranslator::rangeMax() const
{
    return PayloadFields::read<float>(recordState(), RangeMaxOffset);
}

bool KeyInputAssignmentTranslator::autoRepeat() const
{
    return PayloadFields::flag(recordState(), AutoRepeatOffset);
}

bool KeyInputAssignmentTranslator::useScanCode() const
{
    return PayloadFields::flag(recordState(), UseScanCodeOffset);
}

bool KeyInputAssignmentTranslator::resetOnDeckSwitch() const
{
    return PayloadFields::flag(recordState(), ResetOnDeckSwitchOffset);
}

bool KeyInputAssignmentTranslator::learnKey() const
{
    return PayloadFields::flag(recordState(), LearnKeyOffset);
}

bool KeyInputAssignmentTranslator::learnCode() const
{
    return PayloadFields::flag(recordState(), LearnCodeOffset);
}

void KeyInputAssignmentTranslator::setKey(int key)
{
    sendStateModify(KeyInASSUtils::makeChangeKey(key));
}

void KeyInputAssignmentTranslator::setKeyInteractionType(int interaction)
{
    sendStateModify(KeyInASSUtils::makeChangeKeyInteractionType(interaction));
}

void KeyInputAssignmentTranslator::setKeyValue1(float value)
{
    sendStateModify(KeyInASSUtils::makeChangeKeyValue1(value));
}

void KeyInputAssignmentTranslator::setKeyValue2(float value)
{
    sendStateModify(KeyInASSUtils::makeChangeKeyValue2(value));
}

void KeyInputAssignmentTranslator::setResolution(float value)
{
    sendStateModify(KeyInASSUtils::makeChangeResolution(value));
}

void KeyInputAssignmentTranslator::setFineResolution(float value)
{
    sendStateModify(KeyInASSUtils::makeChangeFineResolution(value));
}

void KeyInputAssignmentTranslator::setRangeMin(float value)
{
    sendStateModify(KeyInASSUtils::makeChangeRangeMin(value));
}

void KeyInputAssignmentTranslator::setRangeMax(float value)
{
    sendStateModify(KeyInASSUtils::makeChangeRangeMax(value));
}

void KeyInputAssignmentTranslator::setAutoRepeat(bool on)
{
    sendStateModify(KeyInASSUtils::makeChangeAutoRepeat(on));
}

void KeyInputAssignmentTranslator::setUseScanCode(bool on)
{
    sendStateModify(KeyInASSUtils::makeChangeUseScanCode(on));
}

void KeyInputAssignmentTranslator::setResetOnDeckSwitch(bool on)
{
    sendStateModify(KeyInASSUtils::makeChangeResetOnDeckSwitch(on));
}

void KeyInputAssignmentTranslator::setLearnKey(bool on)
{
    setLearn(on, false);
}

void KeyInputAssignmentTranslator::setLearnCode(bool on)
{
    setLearn(on, true);
}

// Starts or ends waiting for a key (code false) or a scan code (code true). Two places are kept in
// step: the shared learner string, which names the one waiting assignment by its path, and the
// flag in this record. Starting a scan code learn while a key learn is pending empties the string
// at LearnKeyPath, clears this record's key flag, writes the own path to LearnCodePath and then
// sets the code flag. Without a map only the flag changes.
void KeyInputAssignmentTranslator::setLearn(bool on, bool code)
{
    Property* own = property();
    StateMap* map = own != nullptr ? own->map() : nullptr;
    if (map != nullptr) {
        const QString ownPath = QString::fromStdString(own->path());
        if (on) {
            // One learn at a time: a pending learn of the other kind, whichever
            // assignment it names, is withdrawn together with this record's flag.
            auto* other =
                dynamic_cast<StringTranslator*>(map->getProperty(code ? LearnKeyPath : LearnCodePath)->translator());
            if (other != nullptr && !other->string().isEmpty()) {
                other->setString(QString());
                sendStateModify(code ? KeyInASSUtils::makeChangeLearnKey(false)
                                     : KeyInASSUtils::makeChangeLearnCode(false));
            }
        }
        auto* learner =
            dynamic_cast<StringTranslator*>(map->getProperty(code ? LearnCodePath : LearnKeyPath)->translator());
        if (learner != nullptr) {
            if (on)
                learner->setString(ownPath);
            else if (learner->string() == ownPath) // another assignment's learn stays
                learner->setString(QString());
        }
    }
    sendStateModify(code ? KeyInASSUtils::makeChangeLearnCode(on) : KeyInASSUtils::makeChangeLearnKey(on));
}

QStringList KeyInputAssignmentTranslator::entriesKeyInteractionType() const
{
    return keyInteractionTexts();
}

QString KeyInputAssignmentTranslator::resolution_string() const
{
    // Rounded for display only: a step of 0.004 reads "0.00" while the record keeps the full
    // value.
    return QString::number(double(resolution()), 'f', 2);
}

QString KeyInputAssignmentTranslator::fineResolution_string() const
{
    return QString::number(double(fineResolution()), 'f', 2);
}

QString KeyInputAssignmentTranslator::keyText() const
{
    // Number and flag are taken from one state, so the text cannot mix a key number with the scan
    // code flag of another moment.
    const State state = recordState();
    return keyTextFor(PayloadFields::read<std::int32_t>(state, KeyOffset),
                      PayloadFields::flag(state, UseScanCodeOffset));
}

// Names a key for display. Zero and negative numbers read "Unassigned" in both modes, so that test
// comes first. The same number means different things by mode: 65 gives "Key: A" as a Qt key but
// "Scan Code: 65" as a scan code. PortableText keeps the names independent of platform.
QString KeyInputAssignmentTranslator::keyTextFor(int key, bool scanCode)
{
    if (key <= 0)
        return QStringLiteral("Unassigned");
    if (scanCode)
        return QStringLiteral("Scan Code: ") + QString::number(key);
    switch (key) {
    case Qt::Key_Alt: return QStringLiteral("Key: Alt");
    case Qt::Key_Control: return QStringLiteral("Key: Cntrl/Cmnd");
    case Qt::Key_Shift: return QStringLiteral("Key: Shift");
    default: return QStringLiteral("Key: ") + QKeySequence(key).toString(QKeySequence::PortableText);
    }
}

QString KeyInputAssignmentTranslator::path() const
{
    return AssignmentTranslator::path();
}

void KeyInputAssignmentTranslator::setPath(const QString& path)
{
    AssignmentTranslator::setPath(path);
    // Another destination can bring other value entries and other field kinds, so the menus have
    // to be rebuilt as well.
    emit menusChanged();
}

// Kind of editor field for a stored value: 0 when none is offered, 1 for a continuous destination,
// 2 for any other. The first value serves SetToValue (2), ToggleValues (3) and HoldValue (5); the
// second, asked for with onlyToggle, serves ToggleValues alone. HoldValue on a continuous
// destination thus gives 1 for the first value and 0 for the second.
int KeyInputAssignmentTranslator::valueFieldType(bool onlyToggle)
{
    ExternalControllerTranslator* target = getAssignedTranslator();
    if (target == nullptr)
        return 0;
    const int interaction = keyInteractionType();
    const bool offered = onlyToggle ? interaction == 3 : (interaction == 2 || interaction == 3 || interaction == 5);
    if (!offered)
        return 0;
    return std::strcmp(target->getType(), "ContinuousValue") == 0 ? 1 : 2;
}

// A destination without a list of its own, or none at all, gives one empty entry rather than an
// empty list. A null target needs no test, because dynamic_cast passes null through.
QStringList KeyInputAssignmentTranslator::entriesValue()
{
    ExternalControllerTranslator* target = getAssignedTranslator();
    if (auto* list = dynamic_cast<StringListTranslator*>(target))
        return list->getQStringList();
    if (auto* twoState = dynamic_cast<TwoStateTranslator*>(target))
        return twoState->getQStringList();
    return QStringList {QString()};
}

QString KeyInputAssignmentTranslator::value1_string()
{
    return targetValueText(keyValue1());
}

QString KeyInputAssignmentTranslator::value2_string()
{
    return targetValueText(keyValue2());
}

QString KeyInputAssignmentTranslator::min_string()
{
    return targetValueText(rangeMin());
}

QString KeyInputAssignmentTranslator::max_string()
{
    return targetValueText(rangeMax());
}

float KeyInputAssignmentTranslator::maxReso()
{
    return targetRangePart(4.0f);
}

float KeyInputAssignmentTranslator::maxFineReso()
{
    return targetRangePart(10.0f);
}

// Field kind for the range limits, which only IncValue (6) and DecValue (7) have. Unlike
// valueFieldType(), a missing destination gives 1 here, not 0. A two-state destination gets no
// limits.
int KeyInputAssignmentTranslator::minMax_type()
{
    const int interaction = keyInteractionType();
    if (interaction != 6 && interaction != 7)
        return 0;
    ExternalControllerTranslator* target = getAssignedTranslator();
    if (target == nullptr)
        return 1;
    if (std::strcmp(target->getType(), "DiscreteValue") == 0)
        return 2;
    if (std::strcmp(target->getType(), "TwoStateValue") == 0)
        return 0;
    return 1;
}

int KeyInputAssignmentTranslator::value1_type()
{
    return valueFieldType(false);
}

int KeyInputAssignmentTranslator::value2_type()
{
    return valueFieldType(true);
}

int KeyInputAssignmentTranslator::value1_index()
{
    return targetValueIndex(keyValue1());
}

int KeyInputAssignmentTranslator::value2_index()
{
    return targetValueIndex(keyValue2());
}

int KeyInputAssignmentTranslator::min_index()
{
    return targetValueIndex(rangeMin());
}

int KeyInputAssignmentTranslator::max_index()
{
    return targetValueIndex(rangeMax());
}

// The record stores the destination's value, not the list position, so the index is converted
// before it is sent. value1_index() goes the opposite way.
void KeyInputAssignmentTranslator::setValue1_index(int index)
{
    setKeyValue1(targetIndexValue(index));
}

void KeyInputAssignmentTranslator::setValue2_index(int index)
{
    setKeyValue2(targetIndexValue(index));
}

void KeyInputAssignmentTranslator::setMin_index(int index)
{
    setRangeMin(targetIndexValue(index));
}

void KeyInputAssignmentTranslator::setMax_index(int index)
{
    setRangeMax(targetIndexValue(index));
}

// A step size is offered only when stepping a continuous destination, so the other destination
// types hide it even for IncValue and DecValue.
bool KeyInputAssignmentTranslator::show_resolution()
{
    const int interaction = keyInteractionType();
    if (interaction != 6 && interaction != 7)
        return false;
    ExternalControllerTranslator* target = getAssignedTranslator();
    return target != nullptr && std::strcmp(target->getType(), "ContinuousValue") == 0;
}

bool KeyInputAssignmentTranslator::show_resetOnDeckSwitch() const
{
    const QString target = path();
    // The match must lie behind at least one character: "/Engine/Deck1/Volume" has it at 7 and
    // passes, while a path that begins with "/Deck" has it at 0 and does not. "/Engine/DeckSwitch"
    // would pass this test too, which is why that name is excluded separately.
    return target.indexOf(QLatin1String("/Deck")) >= 1 && !target.contains(QLatin1String("DeckSwitch"))
        && autoDeckSwitch() != 0;
}

// Offered for IncValue and DecValue alone. Hiding the option does not clear the flag in the
// record.
bool KeyInputAssignmentTranslator::show_autorepeat() const
{
    const int interaction = keyInteractionType();
    return interaction == 6 || interaction == 7;
}

void KeyInputAssignmentTranslator::onStateChanged()
{
    emit changed();
    AssignmentTranslator::onStateChanged();
}

// Emits both signals, since values read before the translator became valid and menus built from
// them may both be out of date.
void KeyInputAssignmentTranslator::notifyTranslatorValid()
{
    emit changed();
    emit menusChanged();
    AssignmentTranslator::notifyTranslatorValid();
}
