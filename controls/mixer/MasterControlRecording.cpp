// The master section's recording of the master output to a WAV file: the file choice,
// the numbered follow-up takes, the running time and the engine's abort.
// The frame already calls each step in its place; the steps are still empty.
#include "controls/mixer/MasterControl.h"

void MasterControl::_registerRecordingProperties() {}

bool MasterControl::_recordingBranch(Property*)
{
    return false;
}

void MasterControl::abortingRecording() {}

void MasterControl::recordedSamples(unsigned int) {}
