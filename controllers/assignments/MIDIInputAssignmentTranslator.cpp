/*
 * Gives an editor typed access to a MIDI input assignment's record and works out which of its
 * controls apply. Getters read the current State through field(); setters write nothing themselves
 * but send a change message, which modifyState turns into a new State. The text and index methods
 * convert between stored values and what a menu shows, some of them with the help of the assigned
 * target. The show and type methods derive their answer from the controller type, the interaction
 * and the kind of target. The fixed menus are built once and shared by all instances.
 */
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"

#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QtDebug>

#include <cstring>

using namespace MIDIInputAssignmentRecord;

namespace {

/** The learner's property naming the assignment the next MIDI message fills. */
constexpr const char* midiInLearnerPath = "/Engine/AssignmentLearner/LearnToDedicatedAssignment";

/** The editor's fixed menus; their positions are the record's values. */
struct MidiInMenus
{
    // The position equals the stored message type, from Note at 0 to Pitch Wheel at 3, so
    // reordering the entries would change what existing records mean.
    QStringList msgType {"Note", "Note Range", "Control Change", "Pitch Wheel"};
    QStringList channel {"Any"};
    QStringList cc;
    // The leading entry shifts the numbers by one, 0 standing at position 1, so the index is taken
    // from the text. The words do not parse as a number, which setMsgIndexFineText turns into -1.
    QStringList ccFine {"No Fine Index"};
    QStringList fbk {"No Feedback"};
    QStringList ctrl {"Button", "Fader/Knob", "Jog/Encoder", "Radio Buttons", "Keyboard Range", "On/Off Switch"};
    // Positions 6 and 7, the increment and the decrement, are the pair that the step size, range
    // and auto-repeat tests below look for.
    QStringList but {"Trigger Action", "Hold-Action", "Set To Value", "Toggle Values", "Toggle Def./Last",
                     "Hold Value",     "Inc. Value",  "Dec. Value",   "Reset Value"};
    QStringList jogInt {"Standard", "Set Deck Speed"};
    QStringList jogType {"Type A", "Type B", "Type C", "Type D"};
    QStringList noteRange;

    MidiInMenus()
    {
        for (int i = 1; i <= 16; ++i)
            channel << QString::number(i);
        for (int i = 0; i <= 127; ++i) {
            cc << QString::number(i);
            ccFine << QString::number(i);
            fbk << QString::number(i);
        }
        // The list starts at 2, so a position is not the range itself: the initial range of 12
        // stands at position 10.
        for (int i = 2; i <= 127; ++i)
            noteRange << QString::number(i);
    }
};

// A function-local static is filled exactly once even by concurrent first constructions.
const MidiInMenus& midiInMenus()
{
    static const MidiInMenus menus;
    return menus;
}

QString midiInTwoDecimals(float value)
{
    // Rounds for display only: 0.1 shows as "0.10", while a value below 0.005 shows as "0.00"
    // although the record keeps it.
    return QString::number(double(value), 'f', 2);
}

/** The number text parses as in base 10, or false in ok. */
int midiInParse(const QString& text, bool* ok)
{
    // A failed parse also returns 0, which is a valid index, so callers have to look at ok before
    // they use the number.
    return text.toInt(ok, 10);
}

} // namespace

MIDIInputAssignmentTranslator::MIDIInputAssignmentTranslator()
    : AssignmentTranslator(nullptr, RecordSize)
{
}

MIDIInputAssignmentTranslator::MIDIInputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, RecordSize)
{
    // Builds the shared menus now, so that the first request for an entry list does not have to;
    // the returned reference is not needed.
    midiInMenus();
}

MIDIInputAssignmentTranslator::~MIDIInputAssignmentTranslator() = default;

const char* MIDIInputAssignmentTranslator::layoutProblem(const State& state)
{
    return recordLayoutProblem(state, RecordSize);
}

State MIDIInputAssignmentTranslator::createInitialState()
{
    State state = AssignmentTranslator::createInitialState(RecordSize);
    // The base class supplies the bytes; they are wrapped again under type code 16, and then the
    // record in front is filled with its initial fields. The bytes behind the record stay as the
    // base class made them.
    State typed(TypeCode, state.size(), state.data());
    writeInitialFields(typed);
    return typed;
}

State MIDIInputAssignmentTranslator::modifyState(State current, const State& change)
{
    const std::int32_t code = change.type();
    // This test comes before the code is looked at, because a State without the record's layout
    // has no place for any field. The change is then dropped and the caller gets a plain copy.
    if (!hasRecordLayout(current))
        return current.clone();
    // The record's own codes, 1053 to 1076, end here and never reach the base class; the remaining
    // ones, the reset among them, go on to modifyKindState.
    if (isFieldChange(code))
        return applyFieldChange(current, change);
    State result = modifyKindState(current, change, TypeCode);
    // A reset works in two steps: the base class applies its part first, then the record's fields
    // return to their initial values. The layout is tested again because the result is a different
    // State from the one checked above.
    if (code == ResetChange && hasRecordLayout(result))
        writeInitialFields(result);
    return result;
}

void MIDIInputAssignmentTranslator::onStateChanged()
{
    AssignmentTranslator::onStateChanged();
}

void MIDIInputAssignmentTranslator::notifyTranslatorValid()
{
    // The value entries and several visibility answers depend on the assigned target, so listeners
    // are told to read them again.
    emit menusChanged();
    AssignmentTranslator::notifyTranslatorValid();
}

// T must have the width of the field at offset, since nothing here checks it: std::int32_t or
// float up to offset 68, and one byte from offset 72 on.
template <typename T>
T MIDIInputAssignmentTranslator::field(int offset) const
{
    // The State is held in a local so that the pointer taken from it stays valid until the value
    // has been read.
    const State state = currentState();
    // A State too short for the record reads as a fresh record.
    const char* record = hasRecordLayout(state) ? state.data() : initialBytes();
    return PayloadFields::read<T>(record + offset);
}

bool MIDIInputAssignmentTranslator::flagField(int offset) const
{
    // Only bit 0 counts, the same bit that a flag change stores: a byte of 3 reads as true, a byte
    // of 2 as false.
    return (field<unsigned char>(offset) & 1u) != 0;
}

// Each getter fetches the current State anew, so two calls in a row can see different States when
// a change arrives between them.
int MIDIInputAssignmentTranslator::msgType() const
{
    return field<std::int32_t>(MsgTypeOffset);
}
int MIDIInputAssignmentTranslator::msgChannel() const
{
    return field<std::int32_t>(MsgChannelOffset);
}
int MIDIInputAssignmentTranslator::msgIndex() const
{
    return field<std::int32_t>(MsgIndexOffset);
}
int MIDIInputAssignmentTranslator::msgIndexFine() const
{
    return field<std::int32_t>(MsgIndexFineOffset);
}
int MIDIInputAssignmentTranslator::controllerType() const
{
    return field<std::int32_t>(ControllerTypeOffset);
}
int MIDIInputAssignmentTranslator::buttonInteractionType() const
{
    return field<std::int32_t>(ButtonInteractionTypeOffset);
}
int MIDIInputAssignmentTranslator::jogInteractionType() const
{
    return field<std::int32_t>(JogInteractionTypeOffset);
}
int MIDIInputAssignmentTranslator::directFeedbackIndex() const
{
    return field<std::int32_t>(DirectFeedbackIndexOffset);
}
int MIDIInputAssignmentTranslator::jogType() const
{
    return field<std::int32_t>(JogTypeOffset);
}
int MIDIInputAssignmentTranslator::noteRange() const
{
    return field<std::int32_t>(NoteRangeOffset);
}
float MIDIInputAssignmentTranslator::jogSensivity() const
{
    return field<float>(JogSensivityOffset);
}
float MIDIInputAssignmentTranslator::jogAcceleration() const
{
    return field<float>(JogAccelerationOffset);
}
float MIDIInputAssignmentTranslator::buttonValue1() const
{
    return field<float>(ButtonValue1Offset);
}
float MIDIInputAssignmentTranslator::buttonValue2() const
{
    return field<float>(ButtonValue2Offset);
}
float MIDIInputAssignmentTranslator::resolution() const
{
    return field<float>(ResolutionOffset);
}
float MIDIInputAssignmentTranslator::fineResolution() const
{
    return field<float>(FineResolutionOffset);
}
float MIDIInputAssignmentTranslator::rangeMin() const
{
    return field<float>(RangeMinOffset);
}
float MIDIInputAssignmentTranslator::rangeMax() const
{
    return field<float>(RangeMaxOffset);
}
bool MIDIInputAssignmentTranslator::invert() const
{
    return flagField(InvertOffset);
}
bool MIDIInputAssignmentTranslator::resetJogAfterUse() const
{
    return flagField(ResetJogAfterUseOffset);
}
bool MIDIInputAssignmentTranslator::autoRepeat() const
{
    return flagField(AutoRepeatOffset);
}
bool MIDIInputAssignmentTranslator::softTakeOver() const
{
    return flagField(SoftTakeOverOffset);
}
bool MIDIInputAssignmentTranslator::resetOnDeckSwitch() const
{
    return flagField(ResetOnDeckSwitchOffset);
}
bool MIDIInputAssignmentTranslator::learn() const
{
    return flagField(LearnOffset);
}

// Like the other setters, this only sends a message; the getter shows the new value once the
// change has been applied to the State.
void MIDIInputAssignmentTranslator::setMsgType(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeMsgType(value));
}
void MIDIInputAssignmentTranslator::setMsgChannel(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeMsgChannel(value));
}
void MIDIInputAssignmentTranslator::setMsgIndex(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeMsgIndex(value));
}
void MIDIInputAssignmentTranslator::setMsgIndexFine(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeMsgIndexFine(value));
}
void MIDIInputAssignmentTranslator::setControllerType(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeControllerType(value));
    // A fader selects entry 1 of the control state list and the other controller types entry 0.
    // This is a second change, sent after the type, so a listener can see the new type while the
    // old list index still stands.
    setControlStateListIndex(value == 1 ? 1 : 0);
}
void MIDIInputAssignmentTranslator::setButtonInteractionType(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeButtonInteractionType(value));
}
void MIDIInputAssignmentTranslator::setJogInteractionType(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeJogInteractionType(value));
}
void MIDIInputAssignmentTranslator::setDirectFeedbackIndex(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeDirectFeedbackIndex(value));
}
void MIDIInputAssignmentTranslator::setJogType(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeJogType(value));
}
void MIDIInputAssignmentTranslator::setNoteRange(int value)
{
    sendStateModify(MIDIInASSUtils::makeChangeNoteRange(value));
}
void MIDIInputAssignmentTranslator::setJogSensivity(float value)
{
    sendStateModify(MIDIInASSUtils::makeChangeJogSensivity(value));
}
void MIDIInputAssignmentTranslator::setJogAcceleration(float value)
{
    sendStateModify(MIDIInASSUtils::makeChangeJogAcceleration(value));
}
void MIDIInputAssignmentTranslator::setButtonValue1(float value)
{
    sendStateModify(MIDIInASSUtils::makeChangeButtonValue1(value));
}
void MIDIInputAssignmentTranslator::setButtonValue2(float value)
{
    sendStateModify(MIDIInASSUtils::makeChangeButtonValue2(value));
}
void MIDIInputAssignmentTranslator::setResolution(float value)
{
    sendStateModify(MIDIInASSUtils::makeChangeResolution(value));
}
void MIDIInputAssignmentTranslator::setFineResolution(float value)
{
    sendStateModify(MIDIInASSUtils::makeChangeFineResolution(value));
}
void MIDIInputAssignmentTranslator::setRangeMin(float value)
{
    sendStateModify(MIDIInASSUtils::makeChangeRangeMin(value));
}
void MIDIInputAssignmentTranslator::setRangeMax(float value)
{
    sendStateModify(MIDIInASSUtils::makeChangeRangeMax(value));
}
void MIDIInputAssignmentTranslator::setInvert(bool on)
{
    sendStateModify(MIDIInASSUtils::makeChangeInvert(on));
}
void MIDIInputAssignmentTranslator::setResetJogAfterUse(bool on)
{
    sendStateModify(MIDIInASSUtils::makeChangeResetJogAfterUse(on));
}
void MIDIInputAssignmentTranslator::setAutoRepeat(bool on)
{
    sendStateModify(MIDIInASSUtils::makeChangeAutoRepeat(on));
}
void MIDIInputAssignmentTranslator::setSoftTakeOver(bool on)
{
    sendStateModify(MIDIInASSUtils::makeChangeSoftTakeOver(on));
}
void MIDIInputAssignmentTranslator::setResetOnDeckSwitch(bool on)
{
    sendStateModify(MIDIInASSUtils::makeChangeResetOnDeckSwitch(on));
}

// Keeps two places in step: the learner property, which names one assignment by its path, and this
// record's learn flag. The learner can name just one assignment, so switching on here replaces the
// path that stood there before.
void MIDIInputAssignmentTranslator::setLearn(bool on)
{
    const QString ownPath = ownPropertyPath();
    qDebug() << "learn   " << (on ? "true" : "false") << ownPath;
    Property* self = property();
    // Each step passes a null on to the next, and a learner of another translator type also ends
    // as null, so a single test below covers these cases.
    StateMap* map = self != nullptr ? self->map() : nullptr;
    Property* learner = map != nullptr ? map->getProperty(midiInLearnerPath) : nullptr;
    auto* learnerText = learner != nullptr ? dynamic_cast<StringTranslator*>(learner->translator()) : nullptr;
    if (learnerText != nullptr) {
        if (on && !ownPath.isEmpty()) {
            learnerText->setString(ownPath);
        } else {
            // Another assignment may have taken the learner since: leave its name alone.
            if (learnerText->string() == ownPath)
                learnerText->setString(QString());
            // This also covers a request to switch on without a path of its own: the learner could
            // not name this assignment, so the flag must not claim that it is learning.
            on = false;
        }
    }
    // The flag goes out last, after the learner has been brought up to date. When no learner was
    // found, the request is sent as it came.
    sendStateModify(MIDIInASSUtils::makeChangeLearn(on));
}

void MIDIInputAssignmentTranslator::reset()
{
    // The message has no payload; modifyState recognises the code and restores the initial fields.
    sendStateModify(State(ResetChange, 0));
}

QString MIDIInputAssignmentTranslator::msgIndexText() const
{
    return QString::number(msgIndex());
}

QString MIDIInputAssignmentTranslator::msgIndexFineText() const
{
    const int index = msgIndexFine();
    // Any negative index shows as the words of the first menu entry, which setMsgIndexFineText
    // maps back to -1.
    return index < 0 ? QStringLiteral("No Fine Index") : QString::number(index);
}

QString MIDIInputAssignmentTranslator::directFeedbackIndexText() const
{
    const int index = directFeedbackIndex();
    return index < 0 ? QStringLiteral("No Feedback") : QString::number(index);
}

QString MIDIInputAssignmentTranslator::noteRangeText() const
{
    return QString::number(noteRange());
}

void MIDIInputAssignmentTranslator::setMsgIndexText(const QString& text)
{
    bool ok = false;
    const int value = midiInParse(text, &ok);
    // A text that is no number, or a number outside 0 to 127, sends the present index again: with
    // 36 stored, both "abc" and "200" leave 36.
    setMsgIndex(ok && value >= 0 && value <= 127 ? value : msgIndex());
}

void MIDIInputAssignmentTranslator::setMsgIndexFineText(const QString& text)
{
    bool ok = false;
    const int value = midiInParse(text, &ok);
    // There are three outcomes: a text that is no number, such as the first menu entry, gives -1;
    // "12" gives 12; and "200" keeps the present index. Unlike in setMsgIndexText, a failed parse
    // is a meaningful choice here.
    setMsgIndexFine(!ok ? -1 : value >= 0 && value <= 127 ? value : msgIndexFine());
}

void MIDIInputAssignmentTranslator::setDirectFeedbackIndexText(const QString& text)
{
    bool ok = false;
    const int value = midiInParse(text, &ok);
    // Follows the fine index: words switch the feedback off with -1, while a number out of range
    // keeps the present one.
    setDirectFeedbackIndex(!ok ? -1 : value >= 0 && value <= 127 ? value : directFeedbackIndex());
}

void MIDIInputAssignmentTranslator::setNoteRangeText(const QString& text)
{
    bool ok = false;
    const int value = midiInParse(text, &ok);
    // A range needs at least two notes, so "1" sends the stored range again, as does a text that
    // is no number.
    setNoteRange(ok && value >= 2 && value <= 128 ? value : noteRange());
}

QString MIDIInputAssignmentTranslator::path() const
{
    return AssignmentTranslator::path();
}

void MIDIInputAssignmentTranslator::setPath(const QString& path)
{
    AssignmentTranslator::setPath(path);
    // Sent after the base class has the new path, because the value entries come from the assigned
    // target and a listener may ask for them at once.
    emit menusChanged();
}

// Offers the choices of a target that has a list of them. A continuous target, or none at all,
// gives an empty list; the casts accept a null target, so no separate test is needed.
QStringList MIDIInputAssignmentTranslator::entriesValue()
{
    ExternalControllerTranslator* target = getAssignedTranslator();
    if (auto* list = dynamic_cast<StringListTranslator*>(target))
        return list->getQStringList();
    if (auto* twoState = dynamic_cast<TwoStateTranslator*>(target))
        return twoState->getQStringList();
    return {};
}

QStringList MIDIInputAssignmentTranslator::entriesMsgType() const
{
    return midiInMenus().msgType;
}
QStringList MIDIInputAssignmentTranslator::entriesMsgChannel() const
{
    return midiInMenus().channel;
}
QStringList MIDIInputAssignmentTranslator::entriesMsgIndex() const
{
    return midiInMenus().cc;
}
QStringList MIDIInputAssignmentTranslator::entriesMsgIndexFine() const
{
    return midiInMenus().ccFine;
}
QStringList MIDIInputAssignmentTranslator::entriesDirectFeedbackIndex() const
{
    return midiInMenus().fbk;
}
QStringList MIDIInputAssignmentTranslator::entriesControllerType() const
{
    return midiInMenus().ctrl;
}
QStringList MIDIInputAssignmentTranslator::entriesButtonInteractionType() const
{
    return midiInMenus().but;
}
QStringList MIDIInputAssignmentTranslator::entriesJogInteractionType() const
{
    return midiInMenus().jogInt;
}
QStringList MIDIInputAssignmentTranslator::entriesJogType() const
{
    return midiInMenus().jogType;
}
QStringList MIDIInputAssignmentTranslator::entriesNoteRange() const
{
    return midiInMenus().noteRange;
}

// The text is made by a helper that works from the target, so the same stored number can read
// differently after the path changes. The resolution and jog texts further down are plain numbers
// with two decimals.
QString MIDIInputAssignmentTranslator::value1_string()
{
    return targetValueText(buttonValue1());
}
QString MIDIInputAssignmentTranslator::value2_string()
{
    return targetValueText(buttonValue2());
}
QString MIDIInputAssignmentTranslator::min_string()
{
    return targetValueText(rangeMin());
}
QString MIDIInputAssignmentTranslator::max_string()
{
    return targetValueText(rangeMax());
}
QString MIDIInputAssignmentTranslator::resolution_string() const
{
    return midiInTwoDecimals(resolution());
}
QString MIDIInputAssignmentTranslator::fineResolution_string() const
{
    return midiInTwoDecimals(fineResolution());
}
QString MIDIInputAssignmentTranslator::jogSensivity_string() const
{
    return midiInTwoDecimals(jogSensivity());
}
QString MIDIInputAssignmentTranslator::jogAcceleration_string() const
{
    return midiInTwoDecimals(jogAcceleration());
}

// Returns 0 for no editor, 1 for a continuous target and 2 for other targets. The first value
// belongs to the interactions Set To Value (2), Toggle Values (3) and Hold Value (5), the second
// to Toggle Values alone. With Hold Value on a continuous target the first value gives 1 and the
// second 0.
int MIDIInputAssignmentTranslator::valueEditorType(bool secondValue)
{
    ExternalControllerTranslator* target = getAssignedTranslator();
    if (target == nullptr || controllerType() != 0)
        return 0;
    const int interaction = buttonInteractionType();
    const bool shown = secondValue ? interaction == 3 : (interaction == 2 || interaction == 3 || interaction == 5);
    if (!shown)
        return 0;
    // getType returns characters, so the text has to be compared; comparing the pointers would not
    // tell whether the names are equal.
    return std::strcmp(target->getType(), "ContinuousValue") == 0 ? 1 : 2;
}

int MIDIInputAssignmentTranslator::value1_type()
{
    return valueEditorType(false);
}
int MIDIInputAssignmentTranslator::value2_type()
{
    return valueEditorType(true);
}

// The record stores the value and not a list position, so the position is worked out from the
// target on each call.
int MIDIInputAssignmentTranslator::value1_index()
{
    return targetValueIndex(buttonValue1());
}
int MIDIInputAssignmentTranslator::value2_index()
{
    return targetValueIndex(buttonValue2());
}
int MIDIInputAssignmentTranslator::min_index()
{
    return targetValueIndex(rangeMin());
}
int MIDIInputAssignmentTranslator::max_index()
{
    return targetValueIndex(rangeMax());
}
// The reverse of value1_index: the position becomes a value for the present target before it is
// sent, so the record never holds a bare position.
void MIDIInputAssignmentTranslator::setValue1_index(int index)
{
    setButtonValue1(targetIndexValue(index));
}
void MIDIInputAssignmentTranslator::setValue2_index(int index)
{
    setButtonValue2(targetIndexValue(index));
}
void MIDIInputAssignmentTranslator::setMin_index(int index)
{
    setRangeMin(targetIndexValue(index));
}
void MIDIInputAssignmentTranslator::setMax_index(int index)
{
    setRangeMax(targetIndexValue(index));
}

// Uses the same codes as valueEditorType, 0 for none, 1 for a continuous editor and 2 for a list,
// but under other conditions. A button has limits only when it increments or decrements, while
// relative controls, on/off switches and unknown controller types have none.
int MIDIInputAssignmentTranslator::minMax_type()
{
    const int ct = controllerType();
    const int bi = buttonInteractionType();
    if (ct == 0 && bi != 6 && bi != 7)
        return 0;
    if (ct == 2 || ct == 5 || ct < 0 || ct > 5)
        return 0;
    ExternalControllerTranslator* target = getAssignedTranslator();
    // Without a target the limits still show as a continuous editor, whereas valueEditorType shows
    // nothing in that case.
    if (target == nullptr)
        return 1;
    const char* type = target->getType();
    if (std::strcmp(type, "DiscreteValue") == 0)
        return 2;
    // A two-state target offers no range to narrow, so it hides the limits; a kind that is neither
    // discrete nor two-state gets the continuous editor.
    return std::strcmp(type, "TwoStateValue") == 0 ? 0 : 1;
}

float MIDIInputAssignmentTranslator::maxReso()
{
    return targetRangePart(4.0f);
}

float MIDIInputAssignmentTranslator::maxFineReso()
{
    return targetRangePart(10.0f);
}

// A step size matters only to a button that increments or decrements a continuous target; with
// another kind of target the same button hides it.
bool MIDIInputAssignmentTranslator::show_resolution()
{
    ExternalControllerTranslator* target = getAssignedTranslator();
    const int bi = buttonInteractionType();
    return target != nullptr && std::strcmp(target->getType(), "ContinuousValue") == 0 && controllerType() == 0
        && (bi == 6 || bi == 7);
}

bool MIDIInputAssignmentTranslator::show_jog() const
{
    return controllerType() == 2;
}
bool MIDIInputAssignmentTranslator::show_noteRange() const
{
    return msgType() == 1;
}
bool MIDIInputAssignmentTranslator::show_jogInteractionType() const
{
    // Only a jog of type D (3) has a choice of interaction, so the other types hide this menu.
    return controllerType() == 2 && jogType() == 3;
}
bool MIDIInputAssignmentTranslator::show_jogType() const
{
    return controllerType() == 2;
}
bool MIDIInputAssignmentTranslator::show_jogParams() const
{
    // Both conditions are needed: a stored interaction of Set Deck Speed has no effect on
    // visibility once the type is A, B or C, so the parameters appear again without the
    // interaction being changed.
    return controllerType() == 2 && !(jogInteractionType() == 1 && jogType() == 3);
}
bool MIDIInputAssignmentTranslator::show_fdbk() const
{
    return msgType() != 3;
}

bool MIDIInputAssignmentTranslator::show_resetOnDeckSwitch() const
{
    const QString target = path();
    // The match must not be at the very start: "/Engine/Deck1/Volume" matches at 7, a path that
    // begins with "/Deck" does not. A path naming the deck switch is excluded, and the option also
    // needs automatic deck switching turned on.
    return target.indexOf(QLatin1String("/Deck")) >= 1 && !target.contains(QLatin1String("DeckSwitch"))
        && autoDeckSwitch() != 0;
}

// Repeating makes sense only for a held button that steps its value, so this tests the same two
// interactions as show_resolution, but for every kind of target.
bool MIDIInputAssignmentTranslator::show_autorepeat() const
{
    const int bi = buttonInteractionType();
    return controllerType() == 0 && (bi == 6 || bi == 7);
}

bool MIDIInputAssignmentTranslator::show_invert() const
{
    const int ct = controllerType();
    if (ct == 0)
        return false;
    // Answered before the jog fields are looked at, so a relative control offers inversion even as
    // type D with Set Deck Speed.
    if (ct == 2)
        return true;
    return !(jogInteractionType() == 1 && jogType() == 3);
}

bool MIDIInputAssignmentTranslator::show_index() const
{
    // The pitch wheel (3) is a single control on its channel and carries no index, so there is
    // none to edit.
    return msgType() != 3;
}
bool MIDIInputAssignmentTranslator::show_indexFine() const
{
    // Only a control change can pair a second controller number with the first to form a 14-bit
    // value.
    return msgType() == 2;
}
bool MIDIInputAssignmentTranslator::show_buttonInteraction() const
{
    return controllerType() == 0;
}

bool MIDIInputAssignmentTranslator::show_softTakeOver()
{
    // The cast gives null both for a missing target and for one that is not a normalised float, so
    // either case hides the option. The controller must also be a fader, since other controls have
    // no position that could differ from the target's.
    return dynamic_cast<NormalizedFloatTranslator*>(getAssignedTranslator()) != nullptr && controllerType() == 1;
}
