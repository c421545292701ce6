// The output assignment upkeep of a MIDI device.
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/MIDISourceRange.h"

#include <algorithm>
#include <vector>

namespace {

/** The message an output sends (the three note kinds alike) and its numbers. */
MidiSourceRange outputSourceRange(MIDIOutputAssignment* assignment)
{
    const int kind = int(assignment->getAssignmentType());
    const bool range = kind == MIDIOutputAssignment::NoteOnRange;
    const bool note = range || kind == MIDIOutputAssignment::NoteOnNoteOff;
    return midiSourceRange(note ? int(MIDIOutputAssignment::NoteVelocity) : kind, assignment->getAssignmentIndex(),
                           range, assignment->getNoteRange());
}

/** The record's own channel: the copy reads a negative one as 0. */
int outputRecordChannel(MIDIOutputAssignment* assignment)
{
    // _sameSourceOutputs needs the raw value, because a -1 in the record matches any channel
    // there, while 0 would match just the first.
    MIDIOutputAssignmentTranslator* record = assignment->recordTranslator();
    return record != nullptr ? record->msgChannel() : assignment->getAssignmentChannel();
}

/** Whether the output shows a snapshot's state. */
bool outputShowsSnapshot(MIDIOutputAssignment* assignment)
{
    // The search starts at 1, so a path that begins with the word itself does not count.
    return assignment->getSourcePath().indexOf(QLatin1String("Snapshots"), 1) >= 1;
}

} // namespace

// An unlisted type returns false and leaves *kind untouched; the callers then set no message.
bool MIDIDevice::_outputKindOfControl(int msgType, int* kind)
{
    using Info = ControllerDeviceHandler::MessageInfo;
    switch (msgType) {
    case Info::CC: *kind = MIDIOutputAssignment::ControlChange; return true;
    case Info::Note: *kind = MIDIOutputAssignment::NoteOnNoteOff; return true;
    case Info::Pitch: *kind = MIDIOutputAssignment::PitchWheel; return true;
    case Info::Number: *kind = MIDIOutputAssignment::Number; return true;
    case Info::Text: *kind = MIDIOutputAssignment::Text; return true;
    case Info::Time: *kind = MIDIOutputAssignment::Time; return true;
    default: return false;
    }
}

// Creates an output and files it with the device under one lock. With a null control it keeps the
// message it was constructed with.
MIDIOutputAssignment* MIDIDevice::createOutputAssignment(int id, ControllerDeviceHandler::MessageInfo* control)
{
    AssignmentsLock lock(this);
    auto* assignment = new MIDIOutputAssignment(m_deviceIndex, id, m_name, m_map.get(), this, m_pellorTimer.get());
    int kind = MIDIOutputAssignment::ControlChange;
    if (control != nullptr) {
        // The settings first: an output element always names a message, the control's wins.
        if (m_learner && !control->defSetup.isEmpty())
            m_learner->setupAssignmentControlSpecific(assignment, control->defSetup);
        if (_outputKindOfControl(control->msgType, &kind))
            assignment->setOutputMessage(MIDIOutputAssignment::MIDI_ASSIGNMENT_TYPE(kind), control->index,
                                         control->channel);
    }
    _appendAssignments(nullptr, assignment);
    return assignment;
}

// Points a feedback output at the first listed output control of the same type and number, and
// takes the channel from that entry. If note 36 is listed on channel 5, the output sends note 36
// on channel 5, whatever channel the control uses. Without a match the output is left as it was.
void MIDIDevice::_configureFeedbackOutput(MIDIOutputAssignment* output, int msgType, int feedbackIndex)
{
    using Info = ControllerDeviceHandler::MessageInfo;
    // A light may listen on another channel than its control sends on: found by number alone.
    const int index = msgType == Info::Pitch ? -1 : feedbackIndex;
    const auto found = std::find_if(m_outputControls.begin(), m_outputControls.end(),
                                    [&](const MessageInfo& c) { return c.msgType == msgType && c.index == index; });
    if (found == m_outputControls.end())
        return;
    const MessageInfo* control = &*found;
    if (m_learner && !control->defSetup.isEmpty())
        m_learner->setupAssignmentControlSpecific(output, control->defSetup);
    int kind = MIDIOutputAssignment::ControlChange;
    if (_outputKindOfControl(control->msgType, &kind))
        output->setOutputMessage(MIDIOutputAssignment::MIDI_ASSIGNMENT_TYPE(kind), feedbackIndex, control->channel);
}

// Removes the outputs that pick accepts and returns them in list order. Nothing is deleted, so the
// caller becomes responsible for them. The AssignmentsLock comes before m_outputAssignmentsMutex,
// and code needing both must keep that order. As pick runs with the mutex held, it must not call
// getOutputAssignmentList, which locks it again.
MIDIDevice::OutputAssignmentList MIDIDevice::_takeOutputs(const OutputPick& pick, bool firstOnly)
{
    OutputAssignmentList taken;
    AssignmentsLock lock(this);
    std::lock_guard<std::mutex> outputs(m_outputAssignmentsMutex);
    for (auto it = m_outputAssignments.begin(); it != m_outputAssignments.end();) {
        if (!pick(*it)) {
            ++it;
            continue;
        }
        taken.append(*it);
        it = m_outputAssignments.erase(it);
        if (firstOnly)
            break;
    }
    return taken;
}

// The pointer is compared and not followed, so one that is no longer listed just gives false.
bool MIDIDevice::_removeOutputAssignment(MIDIOutputAssignment* assignment)
{
    return !_takeOutputs([assignment](MIDIOutputAssignment* a) { return a == assignment; }, true).isEmpty();
}

// The output leaves the list before it is deleted, under the lock that
// _syncronizeOutputAssignments holds while using its copy. _takeOutputs takes that lock again, so
// this relies on it being re-entrant.
void MIDIDevice::deleteOutputAssignment(MIDIOutputAssignment* assignment)
{
    AssignmentsLock lock(this);
    if (assignment != nullptr && _removeOutputAssignment(assignment))
        delete assignment;
}

// The copy can be walked without the mutex, but it does not keep the outputs alive; that takes an
// AssignmentsLock.
MIDIDevice::OutputAssignmentList MIDIDevice::getOutputAssignmentList()
{
    std::lock_guard<std::mutex> lock(m_outputAssignmentsMutex);
    return m_outputAssignments;
}

// Builds a test for other outputs that send the same message as the reference. Its range and
// channel are fixed here, but its conditions are read when the test runs, so the reference must
// outlive the returned pick.
MIDIDevice::OutputPick MIDIDevice::_sameSourceOutputs(MIDIOutputAssignment* reference, int mode)
{
    const MidiSourceRange source = outputSourceRange(reference);
    const int channel = reference->getAssignmentChannel();
    return [=](MIDIOutputAssignment* other) {
        if (other == reference)
            return false;
        const MidiSourceRange range = outputSourceRange(other);
        // Overlap is enough: notes 36 to 40 and 40 to 47 share note 40 and match, while 36 to 40
        // and 41 to 47 do not.
        if (range.kind != source.kind || range.last < source.first || range.first > source.last)
            return false;
        const int otherChannel = outputRecordChannel(other);
        if (otherChannel != channel && otherChannel != -1)
            return false;
        const bool snapshot = outputShowsSnapshot(other);
        // Mode 0 accepts whatever got this far, 1 asks for equal conditions, 2 asks for them from
        // snapshot outputs alone, and 3 accepts just snapshot outputs with equal conditions.
        switch (mode) {
        case 0: return true;
        case 1: return Assignment::equalConditionLists(other, reference);
        case 2: return !snapshot || Assignment::equalConditionLists(other, reference);
        case 3: return snapshot && Assignment::equalConditionLists(other, reference);
        default: return false;
        }
    };
}
