// The output assignment upkeep of a MIDI device.
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/devices/MIDIDevice.h"

#include <algorithm>
#include <vector>

namespace {

/** The output kind of a MIDI message for an output control of a device file. */
bool outputKindOfControl(int messageType, MIDIOutputAssignment::MIDI_ASSIGNMENT_TYPE* kind)
{
    using Info = ControllerDeviceHandler::MessageInfo;
    switch (messageType) {
    case Info::CC: *kind = MIDIOutputAssignment::ControlChange; return true;
    case Info::Note: *kind = MIDIOutputAssignment::NoteOnNoteOff; return true;
    case Info::Pitch: *kind = MIDIOutputAssignment::PitchWheel; return true;
    case Info::Number: *kind = MIDIOutputAssignment::Number; return true;
    case Info::Text: *kind = MIDIOutputAssignment::Text; return true;
    case Info::Time: *kind = MIDIOutputAssignment::Time; return true;
    default: return false;
    }
}

struct OutputSourceRange
{
    int kind;
    int first;
    int last;
};

/** The message an output sends (the three note kinds alike) and its numbers. */
OutputSourceRange outputSourceRange(MIDIOutputAssignment* assignment)
{
    int kind = int(assignment->getAssignmentType());
    const int index = assignment->getAssignmentIndex();
    if (kind == MIDIOutputAssignment::NoteOnRange)
        return {MIDIOutputAssignment::NoteVelocity, index, index + assignment->getNoteRange() - 1};
    if (kind == MIDIOutputAssignment::NoteOnNoteOff)
        kind = MIDIOutputAssignment::NoteVelocity;
    return {kind, index, index};
}

/** The record's own channel: the copy reads a negative one as 0. */
int outputRecordChannel(MIDIOutputAssignment* assignment)
{
    MIDIOutputAssignmentTranslator* record = assignment->recordTranslator();
    return record != nullptr ? record->msgChannel() : assignment->getAssignmentChannel();
}

/** Whether the output shows a snapshot's state. */
bool outputShowsSnapshot(MIDIOutputAssignment* assignment)
{
    return assignment->getSourcePath().indexOf(QLatin1String("Snapshots"), 1) >= 1;
}

} // namespace

MIDIOutputAssignment* MIDIDevice::createOutputAssignment(int id, ControllerDeviceHandler::MessageInfo* control)
{
    auto* assignment = new MIDIOutputAssignment(m_deviceIndex, id, m_name, m_map.get(), this, m_pellorTimer.get());
    MIDIOutputAssignment::MIDI_ASSIGNMENT_TYPE kind = MIDIOutputAssignment::ControlChange;
    // The control's default set-up comes from the learner.
    if (control != nullptr && outputKindOfControl(control->msgType, &kind))
        assignment->setOutputMessage(kind, control->index, control->channel);
    std::lock_guard<std::mutex> lock(m_outputAssignmentsMutex);
    m_outputAssignments.append(assignment);
    return assignment;
}

bool MIDIDevice::_removeOutputAssignment(MIDIOutputAssignment* assignment)
{
    std::lock_guard<std::mutex> lock(m_outputAssignmentsMutex);
    return m_outputAssignments.removeOne(assignment);
}

void MIDIDevice::deleteOutputAssignment(MIDIOutputAssignment* assignment)
{
    if (assignment != nullptr && _removeOutputAssignment(assignment))
        delete assignment;
}

MIDIDevice::OutputAssignmentList MIDIDevice::getOutputAssignmentList()
{
    std::lock_guard<std::mutex> lock(m_outputAssignmentsMutex);
    return m_outputAssignments;
}

bool MIDIDevice::_deleteOutputAssignment(const QString& path)
{
    for (MIDIOutputAssignment* assignment : getOutputAssignmentList()) {
        if (assignment->getPathToProperty() != path)
            continue;
        deleteOutputAssignment(assignment);
        return true;
    }
    return false;
}

void MIDIDevice::_deleteAllOutputAssignments(bool includeSnapshots)
{
    OutputAssignmentList doomed;
    {
        std::lock_guard<std::mutex> lock(m_outputAssignmentsMutex);
        OutputAssignmentList kept;
        for (MIDIOutputAssignment* assignment : m_outputAssignments) {
            if (includeSnapshots || !assignment->isSnapshotAssignment())
                doomed.append(assignment);
            else
                kept.append(assignment);
        }
        m_outputAssignments.swap(kept);
    }
    qDeleteAll(doomed);
}

void MIDIDevice::_deleteOutputAssignmentsWithSameSource(MIDIOutputAssignment* reference, int mode)
{
    if (mode < 0 || mode > 3)
        return;
    const OutputSourceRange source = outputSourceRange(reference);
    const int channel = reference->getAssignmentChannel();
    std::vector<MIDIOutputAssignment*> doomed;
    for (MIDIOutputAssignment* other : getOutputAssignmentList()) {
        if (other == reference)
            continue;
        const OutputSourceRange range = outputSourceRange(other);
        if (range.kind != source.kind || range.last < source.first || range.first > source.last)
            continue;
        const int otherChannel = outputRecordChannel(other);
        if (otherChannel != channel && otherChannel != -1)
            continue;
        const bool snapshot = outputShowsSnapshot(other);
        bool remove = false;
        switch (mode) {
        case 0: remove = true; break;
        case 1: remove = Assignment::equalConditionLists(other, reference); break;
        case 2: remove = !snapshot || Assignment::equalConditionLists(other, reference); break;
        case 3: remove = snapshot && Assignment::equalConditionLists(other, reference); break;
        default: break;
        }
        if (remove)
            doomed.push_back(other);
    }
    for (MIDIOutputAssignment* assignment : doomed)
        deleteOutputAssignment(assignment);
}
