#pragma once
#include "foundation/state/State.h"

#include <cstdint>

/**
    The 36-byte record that a MIDI output assignment's State begins with, in
    front of the common assignment block: its field offsets, initial values
    and the change messages 1091 to 1101 that alter it.

    The offsets are a file format: they travel inside States wherever States
    are copied, stored or sent.
*/
namespace MIDIOutputAssignmentRecord {

/** Type code of a MIDI output assignment's State. */
constexpr std::int32_t TypeCode = 17;
/** Bytes of the record in front of the common block. */
constexpr int Size = 36;

/** Byte offsets of the record's fields; 34 and 35 are reserved (0). */
enum Offset : int
{
    MsgTypeOffset = 0,
    MsgChannelOffset = 4,
    MsgIndexOffset = 8,
    ModeOffset = 12,
    NoteRangeOffset = 16,
    MinValueOffset = 20,
    MaxValueOffset = 24,
    PulseLengthOffset = 28,
    InvertOffset = 32,
    FlashInBeatSpeedOffset = 33
};

/** Change codes of the record. */
enum Change : std::int32_t
{
    ResetChange = 1091,
    MsgTypeChange = 1092,
    MsgChannelChange,
    MsgIndexChange,
    ModeChange,
    NoteRangeChange,
    MinValueChange,
    MaxValueChange,
    PulseLengthChange,
    InvertChange,
    FlashInBeatSpeedChange = 1101
};

/** The message kind a fresh record holds, and the one a reset returns to. */
constexpr std::int32_t InitialMsgType = 3;

/** Writes every field's initial value into the first Size bytes of state
    (a State of at least Size bytes); the reserved bytes become 0. */
void writeInitialFields(State& state);

/** The first Size bytes of a fresh record, for reading a State too short to
    hold one. */
const char* initialBytes();

/** True for the codes whose payload a field takes (1092 to 1101). */
inline bool isFieldChange(std::int32_t code)
{
    return code >= MsgTypeChange && code <= FlashInBeatSpeedChange;
}

/** A copy of current with the field of code (1092 to 1101) set from change's
    payload; an unchanged copy when the payload is shorter than the field or
    current shorter than the record. A flag stores bit 0 of its byte. */
State applyFieldChange(const State& current, const State& change);

} // namespace MIDIOutputAssignmentRecord

/** Builders of the MIDI output record's change messages. */
namespace MIDIOutASSUtils {

State makeChangeMsgType(int value);
State makeChangeMsgChannel(int value);
State makeChangeMsgIndex(int value);
State makeChangeMode(int value);
State makeChangeNoteRange(int value);
State makeChangeMinValue(float value);
State makeChangeMaxValue(float value);
State makeChangePulseLength(float value);
State makeChangeInvert(bool on);
State makeChangeFlashInBeatSpeed(bool on);
/** 1091: no payload. */
State makeChangeReset();

} // namespace MIDIOutASSUtils
