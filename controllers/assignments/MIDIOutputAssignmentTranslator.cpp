/*
 * Turns the stored MIDI output record into typed values and editor menus, and turns edits back
 * into change messages. A setter builds a message and sends it; modifyState applies such a message
 * to a State, and the getters read the fields afresh from the current State on each call. Field
 * changes touch the record alone, while other codes go through the common block's handling. The
 * message-kind menu depends on the translator of the source property, so msgType_index,
 * setMsgType_index and entriesMsgType must agree on the same three source cases.
 */
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"

#include "foundation/state/Property.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TimeTranslator.h"

namespace outrec = MIDIOutputAssignmentRecord;

namespace {

// Stored message kinds that the code tests for. Kind 7 lies past the seven entries of the general
// kind menu (0 to 6), so the editor can pick it only through the time menu.
constexpr int kMidiOutTimeKind = 7;
constexpr int kMidiOutTextKind = 5;
constexpr int kMidiOutRangeKind = 2;
constexpr int kMidiOutPitchKind = 4;

/** The editor's fixed menus; their positions are the record's values. */
struct MidiOutMenus
{
    QStringList mode {"Show value", "Flash on action", "Flash on increment", "Flash on decrement", "Flash on reset"};
    QStringList kinds {"Note On", "Note On/Off", "Note Range", "Control Change", "Pitch Wheel", "Text", "Number"};
    QStringList timeKinds {"Text", "Time"};
    QStringList textKinds {"Text"};
    QStringList channel;
    QStringList zeroTo127;
    QStringList noteRange;

    MidiOutMenus()
    {
        // The text is one above the position: the initial channel 0 shows as "1", and 16 sits at
        // position 15.
        for (int i = 1; i <= 16; ++i)
            channel << QString::number(i);
        for (int i = 0; i <= 127; ++i)
            zeroTo127 << QString::number(i);
        // In this menu the position is not the stored value: the initial range 12 sits at position
        // 10. setNoteRangeText therefore takes the entry's text.
        for (int i = 2; i <= 128; ++i)
            noteRange << QString::number(i);
    }
};

// A function-local static is filled exactly once even by concurrent first constructions.
const MidiOutMenus& midiOutMenus()
{
    static const MidiOutMenus menus;
    return menus;
}

/** The 0-127 menu entry of a level; a record read from outside may hold any float. */
int midiOutLevelIndex(float level)
{
    // Written as a negated comparison so that NaN also lands here; converting NaN to int below
    // would be undefined.
    if (!(level > 0.0f))
        return 0;
    if (level >= 1.0f)
        return 127;
    // Adding 0.5 rounds to the nearest step, which makes this the inverse of setMin_index: 64 is
    // stored as about 0.503937, and times 127 that returns to 64 even if the float fell slightly
    // short.
    return int(double(level) * 127.0 + 0.5);
}

} // namespace

MIDIOutputAssignmentTranslator::MIDIOutputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, RecordSize)
{
    // Builds the shared menus at the first construction instead of at the first menu read.
    midiOutMenus();
}

MIDIOutputAssignmentTranslator::~MIDIOutputAssignmentTranslator() = default;

const char* MIDIOutputAssignmentTranslator::layoutProblem(const State& state)
{
    return recordLayoutProblem(state, RecordSize);
}

State MIDIOutputAssignmentTranslator::createInitialState()
{
    State state = AssignmentTranslator::createInitialState(RecordSize);
    // Rebuilds the same bytes under type code 17. The common block is already laid out behind the
    // first 36 bytes, so the record fields can then be written in front of it.
    State typed(TypeCode, state.size(), state.data());
    outrec::writeInitialFields(typed);
    return typed;
}

State MIDIOutputAssignmentTranslator::modifyState(State current, const State& change)
{
    const std::int32_t code = change.type();
    // Checked before the code is looked at, since both paths below rely on the record and common
    // block being complete.
    if (!hasRecordLayout(current))
        return current.clone();
    if (outrec::isFieldChange(code))
        return outrec::applyFieldChange(current, change);
    // Without the kind's handling a new path would turn the record into a bare type-15 block.
    State result = modifyKindState(current, change, TypeCode);
    // The reset code passes through the common handling first and the record is overwritten
    // afterwards. The layout is tested again because result is a different State from the one
    // checked above.
    if (code == outrec::ResetChange && hasRecordLayout(result))
        outrec::writeInitialFields(result);
    return result;
}

void MIDIOutputAssignmentTranslator::onStateChanged()
{
    AssignmentTranslator::onStateChanged();
}

void MIDIOutputAssignmentTranslator::notifyTranslatorValid()
{
    // The entries are worked out on each read, so this signal is what tells a bound menu to fetch
    // them again.
    emit menusChanged();
    AssignmentTranslator::notifyTranslatorValid();
}

QString MIDIOutputAssignmentTranslator::path() const
{
    return AssignmentTranslator::path();
}

void MIDIOutputAssignmentTranslator::setPath(const QString& path)
{
    // The path is sent before the signal, so that menus reread because of it look up the source
    // after the change has been sent.
    AssignmentTranslator::setPath(path);
    emit menusChanged();
}

int MIDIOutputAssignmentTranslator::autoDeckSwitch() const
{
    return AssignmentTranslator::autoDeckSwitch();
}

void MIDIOutputAssignmentTranslator::setAutoDeckSwitch(int side)
{
    AssignmentTranslator::setAutoDeckSwitch(side);
}

template <typename T>
T MIDIOutputAssignmentTranslator::field(int offset) const
{
    // The local State keeps the bytes alive while record points into them. T must match the field
    // at offset, as nothing here checks it.
    const State state = currentState();
    // A State too short for the record reads as a fresh record.
    const char* record = hasRecordLayout(state) ? state.data() : outrec::initialBytes();
    return PayloadFields::read<T>(record + offset);
}

bool MIDIOutputAssignmentTranslator::flagField(int offset) const
{
    // Only bit 0 counts, the same bit that a flag change stores: a byte of 3 reads as on, 2 as
    // off.
    return (field<unsigned char>(offset) & 1u) != 0;
}

int MIDIOutputAssignmentTranslator::msgType() const
{
    return field<std::int32_t>(outrec::MsgTypeOffset);
}
int MIDIOutputAssignmentTranslator::msgChannel() const
{
    return field<std::int32_t>(outrec::MsgChannelOffset);
}
int MIDIOutputAssignmentTranslator::msgIndex() const
{
    return field<std::int32_t>(outrec::MsgIndexOffset);
}
int MIDIOutputAssignmentTranslator::mode() const
{
    return field<std::int32_t>(outrec::ModeOffset);
}
int MIDIOutputAssignmentTranslator::noteRange() const
{
    return field<std::int32_t>(outrec::NoteRangeOffset);
}
float MIDIOutputAssignmentTranslator::minValue() const
{
    return field<float>(outrec::MinValueOffset);
}
float MIDIOutputAssignmentTranslator::maxValue() const
{
    return field<float>(outrec::MaxValueOffset);
}
float MIDIOutputAssignmentTranslator::pulseLength() const
{
    return field<float>(outrec::PulseLengthOffset);
}
bool MIDIOutputAssignmentTranslator::invert() const
{
    return flagField(outrec::InvertOffset);
}
bool MIDIOutputAssignmentTranslator::flashInBeatSpeed() const
{
    return flagField(outrec::FlashInBeatSpeedOffset);
}

void MIDIOutputAssignmentTranslator::setMsgType(int value)
{
    sendStateModify(MIDIOutASSUtils::makeChangeMsgType(value));
}
void MIDIOutputAssignmentTranslator::setMsgChannel(int value)
{
    sendStateModify(MIDIOutASSUtils::makeChangeMsgChannel(value));
}
void MIDIOutputAssignmentTranslator::setMsgIndex(int value)
{
    sendStateModify(MIDIOutASSUtils::makeChangeMsgIndex(value));
}
void MIDIOutputAssignmentTranslator::setMode(int value)
{
    sendStateModify(MIDIOutASSUtils::makeChangeMode(value));
}
void MIDIOutputAssignmentTranslator::setNoteRange(int value)
{
    sendStateModify(MIDIOutASSUtils::makeChangeNoteRange(value));
}
void MIDIOutputAssignmentTranslator::setMinValue(float value)
{
    sendStateModify(MIDIOutASSUtils::makeChangeMinValue(value));
}
void MIDIOutputAssignmentTranslator::setMaxValue(float value)
{
    sendStateModify(MIDIOutASSUtils::makeChangeMaxValue(value));
}
void MIDIOutputAssignmentTranslator::setPulseLength(float value)
{
    sendStateModify(MIDIOutASSUtils::makeChangePulseLength(value));
}
void MIDIOutputAssignmentTranslator::setInvert(bool on)
{
    sendStateModify(MIDIOutASSUtils::makeChangeInvert(on));
}
void MIDIOutputAssignmentTranslator::setFlashInBeatSpeed(bool on)
{
    sendStateModify(MIDIOutASSUtils::makeChangeFlashInBeatSpeed(on));
}
void MIDIOutputAssignmentTranslator::reset()
{
    sendStateModify(MIDIOutASSUtils::makeChangeReset());
}

MIDIOutputAssignmentTranslator::SourceKind MIDIOutputAssignmentTranslator::sourceKind()
{
    // No source, or a source that has no translator yet, fails both casts and counts as Value.
    // Time is tested first, so it would win for a translator that is both.
    Property* source = getAssignedProperty();
    Translator* translator = source != nullptr ? source->translator() : nullptr;
    if (dynamic_cast<TimeTranslator*>(translator) != nullptr)
        return SourceKind::Time;
    if (dynamic_cast<StringTranslator*>(translator) != nullptr)
        return SourceKind::Text;
    return SourceKind::Value;
}

int MIDIOutputAssignmentTranslator::msgType_index()
{
    switch (sourceKind()) {
    // With a time source every stored kind but 7 shows as "Text"; a stored 3 gives position 0, and
    // the record itself stays as it is.
    case SourceKind::Time: return msgType() == kMidiOutTimeKind ? 1 : 0;
    case SourceKind::Text: return 0;
    case SourceKind::Value: break;
    }
    return msgType();
}

void MIDIOutputAssignmentTranslator::setMsgType_index(int index)
{
    // The reverse of msgType_index: with a time source position 1 stores 7 and position 0 stores
    // 5, with a text source any position stores 5, and otherwise the position is the kind.
    int kind = index;
    switch (sourceKind()) {
    case SourceKind::Time: kind = index != 0 ? kMidiOutTimeKind : kMidiOutTextKind; break;
    case SourceKind::Text: kind = kMidiOutTextKind; break;
    case SourceKind::Value: break;
    }
    setMsgType(kind);
}

QStringList MIDIOutputAssignmentTranslator::entriesMsgType()
{
    switch (sourceKind()) {
    case SourceKind::Time: return midiOutMenus().timeKinds;
    case SourceKind::Text: return midiOutMenus().textKinds;
    case SourceKind::Value: break;
    }
    return midiOutMenus().kinds;
}

QStringList MIDIOutputAssignmentTranslator::entriesMsgChannel() const
{
    return midiOutMenus().channel;
}
QStringList MIDIOutputAssignmentTranslator::entriesMsgIndex() const
{
    return midiOutMenus().zeroTo127;
}
QStringList MIDIOutputAssignmentTranslator::entriesNoteRange() const
{
    return midiOutMenus().noteRange;
}
QStringList MIDIOutputAssignmentTranslator::entriesMode() const
{
    return midiOutMenus().mode;
}
QStringList MIDIOutputAssignmentTranslator::entriesValue() const
{
    return midiOutMenus().zeroTo127;
}

QString MIDIOutputAssignmentTranslator::msgIndexText() const
{
    return QString::number(msgIndex());
}

void MIDIOutputAssignmentTranslator::setMsgIndexText(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // The ok test is needed because toInt returns 0 on failure, and 0 is a valid index: "abc" and
    // "128" both resend the stored index.
    setMsgIndex(ok && value >= 0 && value <= 127 ? value : msgIndex());
}

QString MIDIOutputAssignmentTranslator::noteRangeText() const
{
    return QString::number(noteRange());
}

void MIDIOutputAssignmentTranslator::setNoteRangeText(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // The limits are those of the noteRange menu. The fallback is not checked, so a stored range
    // outside 2 to 128 is sent again unchanged.
    setNoteRange(ok && value >= 2 && value <= 128 ? value : noteRange());
}

int MIDIOutputAssignmentTranslator::min_index() const
{
    return midiOutLevelIndex(minValue());
}
int MIDIOutputAssignmentTranslator::max_index() const
{
    return midiOutLevelIndex(maxValue());
}
void MIDIOutputAssignmentTranslator::setMin_index(int index)
{
    // Dividing by 127.0 avoids integer division: 0 gives 0.0, 127 gives exactly 1.0. The index is
    // not clamped here; midiOutLevelIndex limits the level when it is read back.
    setMinValue(float(index / 127.0));
}
void MIDIOutputAssignmentTranslator::setMax_index(int index)
{
    setMaxValue(float(index / 127.0));
}

QString MIDIOutputAssignmentTranslator::pulseLength_string() const
{
    return QString::number(double(pulseLength()), 'f', 2) + QStringLiteral(" s");
}

bool MIDIOutputAssignmentTranslator::show_noteRange() const
{
    return msgType() == kMidiOutRangeKind;
}
bool MIDIOutputAssignmentTranslator::show_index() const
{
    // Only kind 4, "Pitch Wheel", hides the index.
    return msgType() != kMidiOutPitchKind;
}
int MIDIOutputAssignmentTranslator::minMax_type() const
{
    const int kind = msgType();
    // Kinds 0 and 3 are "Note On" and "Control Change" in the general menu.
    return kind == 0 || kind == 3 ? 2 : 0;
}
bool MIDIOutputAssignmentTranslator::show_invert() const
{
    // Invert applies to kinds 0 to 4 in mode 0. A fresh record (mode 0, kind 3) therefore shows
    // invert and the beat flash option, and hides the pulse length.
    return mode() == 0 && msgType() < kMidiOutTextKind;
}
bool MIDIOutputAssignmentTranslator::show_flashInBeatSpeed() const
{
    return mode() == 0;
}
bool MIDIOutputAssignmentTranslator::show_pulseLength() const
{
    return mode() != 0;
}
