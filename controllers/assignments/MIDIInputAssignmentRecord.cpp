/*
 * Holds the starting bytes of a MIDI input assignment's record and the messages that change it.
 * The initial image is built once; it is copied into a fresh State and also serves as the stand-by
 * when a State is too short to read. A change travels as a small State of its own: a builder packs
 * a change code with one payload value, and applyFieldChange writes that payload into a copy of
 * the record. The codes and the field offsets run in the same order, so the two enums must be
 * extended together.
 */
#include "controllers/assignments/MIDIInputAssignmentRecord.h"

#include "controllers/assignments/RecordFieldChange.h"
#include "foundation/translators/PayloadFields.h"

#include <cstring>

namespace MIDIInputAssignmentRecord {

void writeInitialFields(State& state)
{
    // Just the first 80 bytes are overwritten, so whatever the State holds behind them, such as
    // the common assignment block, keeps its content.
    std::memcpy(state.writableData(), initialBytes(), Size);
}

const char* initialBytes()
{
    // Built once; a constant image needs no guard against a concurrent first reader.
    static const struct Image
    {
        // The zeroed array supplies the padding and the five flags that the constructor does not
        // write.
        char bytes[Size] = {};
        Image()
        {
            using PayloadFields::write;
            // The explicit type fixes the width at four bytes, which is the spacing of the offsets
            // up to the flags.
            write<std::int32_t>(bytes + MsgTypeOffset, 0);
            // A negative channel matches messages on every channel.
            write<std::int32_t>(bytes + MsgChannelOffset, -1);
            write<std::int32_t>(bytes + MsgIndexOffset, 36);
            // -1 stands for no fine index, because 0 is a real controller number.
            write<std::int32_t>(bytes + MsgIndexFineOffset, -1);
            write<std::int32_t>(bytes + ControllerTypeOffset, 0);
            write<std::int32_t>(bytes + ButtonInteractionTypeOffset, 1);
            write<std::int32_t>(bytes + JogInteractionTypeOffset, 0);
            write<std::int32_t>(bytes + DirectFeedbackIndexOffset, -1);
            write<std::int32_t>(bytes + JogTypeOffset, 0);
            write<std::int32_t>(bytes + NoteRangeOffset, 12);
            write<float>(bytes + JogSensivityOffset, 1.0f);
            write<float>(bytes + JogAccelerationOffset, 1.0f);
            write<float>(bytes + ButtonValue1Offset, 1.0f);
            write<float>(bytes + ButtonValue2Offset, 0.0f);
            write<float>(bytes + ResolutionOffset, 0.1f);
            write<float>(bytes + FineResolutionOffset, 0.01f);
            write<float>(bytes + RangeMinOffset, 0.0f);
            write<float>(bytes + RangeMaxOffset, 1.0f);
            // Flags take one byte each, and soft take-over is the one that starts switched on.
            bytes[SoftTakeOverOffset] = 1;
        }
    } image;
    return image.bytes;
}

State applyFieldChange(const State& current, const State& change)
{
    if (!isFieldChange(change.type()))
        return current.clone();
    // The two pairs mark where each run begins: four-byte fields from code 1053 at offset 0, flags
    // from code 1071 at offset 72. ResolutionChange is 1067, the fourteenth code after 1053, and
    // its field lies at 14 * 4 = 56.
    return AssignmentRecordFields::applyFieldChange(current, change,
                                                    {Size, MsgTypeChange, MsgTypeOffset, InvertChange, InvertOffset});
}

} // namespace MIDIInputAssignmentRecord

namespace MIDIInASSUtils {

using namespace MIDIInputAssignmentRecord;
using PayloadFields::makeFloatMessage;
using PayloadFields::makeIntMessage;

// The builders pass their value on without a range check, so limits have to be applied by the
// caller.
State makeChangeMsgType(int value)
{
    return makeIntMessage(MsgTypeChange, value);
}
State makeChangeMsgChannel(int value)
{
    return makeIntMessage(MsgChannelChange, value);
}
State makeChangeMsgIndex(int value)
{
    return makeIntMessage(MsgIndexChange, value);
}
State makeChangeMsgIndexFine(int value)
{
    return makeIntMessage(MsgIndexFineChange, value);
}
State makeChangeControllerType(int value)
{
    return makeIntMessage(ControllerTypeChange, value);
}
State makeChangeButtonInteractionType(int value)
{
    return makeIntMessage(ButtonInteractionTypeChange, value);
}
State makeChangeJogInteractionType(int value)
{
    return makeIntMessage(JogInteractionTypeChange, value);
}
State makeChangeDirectFeedbackIndex(int value)
{
    return makeIntMessage(DirectFeedbackIndexChange, value);
}
State makeChangeJogType(int value)
{
    return makeIntMessage(JogTypeChange, value);
}
State makeChangeNoteRange(int value)
{
    return makeIntMessage(NoteRangeChange, value);
}
State makeChangeJogSensivity(float value)
{
    return makeFloatMessage(JogSensivityChange, value);
}
State makeChangeJogAcceleration(float value)
{
    return makeFloatMessage(JogAccelerationChange, value);
}
State makeChangeButtonValue1(float value)
{
    return makeFloatMessage(ButtonValue1Change, value);
}
State makeChangeButtonValue2(float value)
{
    return makeFloatMessage(ButtonValue2Change, value);
}
State makeChangeResolution(float value)
{
    return makeFloatMessage(ResolutionChange, value);
}
State makeChangeFineResolution(float value)
{
    return makeFloatMessage(FineResolutionChange, value);
}
State makeChangeRangeMin(float value)
{
    return makeFloatMessage(RangeMinChange, value);
}
State makeChangeRangeMax(float value)
{
    return makeFloatMessage(RangeMaxChange, value);
}

// The payload byte goes as passed: the applier keeps only its lowest bit.
static State midiInFlagByteMessage(std::int32_t code, bool on)
{
    State message(code, 1);
    message.writableData()[0] = static_cast<char>(on);
    return message;
}

State makeChangeInvert(bool on)
{
    return midiInFlagByteMessage(InvertChange, on);
}
State makeChangeResetJogAfterUse(bool on)
{
    return midiInFlagByteMessage(ResetJogAfterUseChange, on);
}
State makeChangeAutoRepeat(bool on)
{
    return midiInFlagByteMessage(AutoRepeatChange, on);
}
State makeChangeSoftTakeOver(bool on)
{
    return midiInFlagByteMessage(SoftTakeOverChange, on);
}
State makeChangeResetOnDeckSwitch(bool on)
{
    return midiInFlagByteMessage(ResetOnDeckSwitchChange, on);
}
// This code is the upper bound that isFieldChange tests; a change added behind it needs that bound
// moved, or applyFieldChange returns an unchanged copy.
State makeChangeLearn(bool on)
{
    return midiInFlagByteMessage(LearnChange, on);
}

} // namespace MIDIInASSUtils
