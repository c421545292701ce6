// The master section's master deck, master tempo and sync: the phase-alignment meters,
// the master-deck choice, the tempo buttons and tap tempo, MIDI clock start and stop.
// The frame already calls each step in its place; the steps are still empty.
#include "controls/mixer/MasterControl.h"

void MasterControl::_fetchDeckTempoProperties(int) {}

void MasterControl::_registerPhaseAlignmentProperties() {}

void MasterControl::_registerMasterDeckAndTempoProperties() {}

void MasterControl::_fetchClockInputAndMixerMode() {}

bool MasterControl::_tempoBranch(Property*)
{
    return false;
}

void MasterControl::tapping(double, int, bool) {}

void MasterControl::timeUpdate(double, double, PellorTimer*) {}

void MasterControl::setMasterTempo(double) {}

void MasterControl::setMasterDeck(EDeck) {}

void MasterControl::setMasterSyncInfo(int, int, double, double) {}

void MasterControl::waitingForDownbeat(bool) {}
