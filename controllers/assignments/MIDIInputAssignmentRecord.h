#pragma once
#include "foundation/state/State.h"

#include <cstdint>

/**
    The 80-byte record that a MIDI input assignment's State begins with, in
    front of the common assignment block: its field offsets, initial values
    and the change messages 1052 to 1076 that alter it.

    The offsets are a file format: they travel inside States wherever States
    are copied, stored or sent.
*/
namespace MIDIInputAssignmentRecord {

/** Type code of a MIDI input assignment's State. */
constexpr std::int32_t TypeCode = 16;
/** Bytes of the record in front of the common block. */
constexpr int Size = 80;

/** Byte offsets of the record's fields; 78 and 79 are padding. */
enum Offset : int
{
    MsgTypeOffset = 0,
    MsgChannelOffset = 4,
    MsgIndexOffset = 8,
    MsgIndexFineOffset = 12,
    ControllerTypeOffset = 16,
    ButtonInteractionTypeOffset = 20,
    JogInteractionTypeOffset = 24,
    DirectFeedbackIndexOffset = 28,
    JogTypeOffset = 32,
    NoteRangeOffset = 36,
    JogSensivityOffset = 40,
    JogAccelerationOffset = 44,
    ButtonValue1Offset = 48,
    ButtonValue2Offset = 52,
    ResolutionOffset = 56,
    FineResolutionOffset = 60,
    RangeMinOffset = 64,
    RangeMaxOffset = 68,
    InvertOffset = 72,
    ResetJogAfterUseOffset = 73,
    AutoRepeatOffset = 74,
    SoftTakeOverOffset = 75,
    ResetOnDeckSwitchOffset = 76,
    LearnOffset = 77
};

/** Change codes of the record. */
enum Change : std::int32_t
{
    ResetChange = 1052,
    MsgTypeChange = 1053,
    MsgChannelChange,
    MsgIndexChange,
    MsgIndexFineChange,
    ControllerTypeChange,
    ButtonInteractionTypeChange,
    JogInteractionTypeChange,
    DirectFeedbackIndexChange,
    JogTypeChange,
    NoteRangeChange,
    JogSensivityChange,
    JogAccelerationChange,
    ButtonValue1Change,
    ButtonValue2Change,
    ResolutionChange,
    FineResolutionChange,
    RangeMinChange,
    RangeMaxChange,
    InvertChange,
    ResetJogAfterUseChange,
    AutoRepeatChange,
    SoftTakeOverChange,
    ResetOnDeckSwitchChange,
    LearnChange = 1076
};

/** Writes every field's initial value into the first Size bytes of state
    (a fresh State of at least Size bytes); the padding becomes 0. */
void writeInitialFields(State& state);

/** The first Size bytes of a fresh record, for reading a State too short to
    hold one. */
const char* initialBytes();

/** True for the codes whose payload a field takes (1053 to 1076). */
inline bool isFieldChange(std::int32_t code)
{
    return code >= MsgTypeChange && code <= LearnChange;
}

/** A copy of current with the field of code (1053 to 1076) set from change's
    payload; an unchanged copy when the payload is shorter than the field or
    current shorter than the record. A flag stores bit 0 of its byte. */
State applyFieldChange(const State& current, const State& change);

} // namespace MIDIInputAssignmentRecord

/** Builders of the MIDI input record's change messages. */
namespace MIDIInASSUtils {

State makeChangeMsgType(int value);
State makeChangeMsgChannel(int value);
State makeChangeMsgIndex(int value);
State makeChangeMsgIndexFine(int value);
State makeChangeControllerType(int value);
State makeChangeButtonInteractionType(int value);
State makeChangeJogInteractionType(int value);
State makeChangeDirectFeedbackIndex(int value);
State makeChangeJogType(int value);
State makeChangeNoteRange(int value);
State makeChangeJogSensivity(float value);
State makeChangeJogAcceleration(float value);
State makeChangeButtonValue1(float value);
State makeChangeButtonValue2(float value);
State makeChangeResolution(float value);
State makeChangeFineResolution(float value);
State makeChangeRangeMin(float value);
State makeChangeRangeMax(float value);
State makeChangeInvert(bool on);
State makeChangeResetJogAfterUse(bool on);
State makeChangeAutoRepeat(bool on);
State makeChangeSoftTakeOver(bool on);
State makeChangeResetOnDeckSwitch(bool on);
State makeChangeLearn(bool on);

} // namespace MIDIInASSUtils
