/*
 * Supplies the initial bytes of the record, applies single-field changes to it and builds the
 * messages that carry those changes. One constant image serves both for filling a State and for
 * reading in place of a State that is too short. A builder packs a change code with an int, float
 * or one-byte payload, and applyFieldChange later takes that message and returns a changed copy.
 * The reset message carries no field, so its receiver has to handle it by calling
 * writeInitialFields.
 */
#include "controllers/assignments/MIDIOutputAssignmentRecord.h"

#include "controllers/assignments/RecordFieldChange.h"
#include "foundation/translators/PayloadFields.h"

#include <cstring>

namespace MIDIOutputAssignmentRecord {

void writeInitialFields(State& state)
{
    // Copying stops at byte 36, so a common block behind the record survives a reset.
    std::memcpy(state.writableData(), initialBytes(), Size);
}

const char* initialBytes()
{
    // Built once; a constant image needs no guard against a concurrent first reader.
    static const struct Image
    {
        // Zeroing first gives the invert flag (byte 32) its initial off and clears reserved bytes
        // 34 and 35, none of which the constructor writes.
        char bytes[Size] = {};
        Image()
        {
            using PayloadFields::write;
            write<std::int32_t>(bytes + MsgTypeOffset, InitialMsgType);
            write<std::int32_t>(bytes + MsgChannelOffset, 0);
            write<std::int32_t>(bytes + MsgIndexOffset, 0);
            write<std::int32_t>(bytes + ModeOffset, 0);
            write<std::int32_t>(bytes + NoteRangeOffset, 12);
            write<float>(bytes + MinValueOffset, 0.0f);
            write<float>(bytes + MaxValueOffset, 1.0f);
            write<float>(bytes + PulseLengthOffset, 0.1f);
            bytes[FlashInBeatSpeedOffset] = 1;
        }
    } image;
    return image.bytes;
}

State applyFieldChange(const State& current, const State& change)
{
    if (!isFieldChange(change.type()))
        return current.clone();
    // Only the first code and offset of the four-byte run and of the flag run are passed, so codes
    // and offsets must keep the same order: 1098 is six fields after 1092, at 6 * 4 = 24, and 1101
    // is one byte after 1100, at 33.
    return AssignmentRecordFields::applyFieldChange(current, change,
                                                    {Size, MsgTypeChange, MsgTypeOffset, InvertChange, InvertOffset});
}

} // namespace MIDIOutputAssignmentRecord

namespace MIDIOutASSUtils {

namespace rec = MIDIOutputAssignmentRecord;
using PayloadFields::makeFloatMessage;
using PayloadFields::makeIntMessage;

State makeChangeMsgType(int value)
{
    return makeIntMessage(rec::MsgTypeChange, value);
}
State makeChangeMsgChannel(int value)
{
    return makeIntMessage(rec::MsgChannelChange, value);
}
State makeChangeMsgIndex(int value)
{
    return makeIntMessage(rec::MsgIndexChange, value);
}
State makeChangeMode(int value)
{
    return makeIntMessage(rec::ModeChange, value);
}
State makeChangeNoteRange(int value)
{
    return makeIntMessage(rec::NoteRangeChange, value);
}
State makeChangeMinValue(float value)
{
    return makeFloatMessage(rec::MinValueChange, value);
}
State makeChangeMaxValue(float value)
{
    return makeFloatMessage(rec::MaxValueChange, value);
}
State makeChangePulseLength(float value)
{
    return makeFloatMessage(rec::PulseLengthChange, value);
}

// The payload byte goes as passed: the applier keeps only its lowest bit.
static State midiOutFlagByteMessage(std::int32_t code, bool on)
{
    State message(code, 1);
    message.writableData()[0] = static_cast<char>(on);
    return message;
}

State makeChangeInvert(bool on)
{
    return midiOutFlagByteMessage(rec::InvertChange, on);
}
State makeChangeFlashInBeatSpeed(bool on)
{
    return midiOutFlagByteMessage(rec::FlashInBeatSpeedChange, on);
}
State makeChangeReset()
{
    return State(rec::ResetChange, 0);
}

} // namespace MIDIOutASSUtils
