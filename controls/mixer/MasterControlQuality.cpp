// The master section's engine-wide settings: quality, time stretching, scratch power
// cut, equaliser crossovers and kills, effect tuning, triplets, metronome, deck layout.
// The frame already calls each step in its place; the steps are still empty.
#include "controls/mixer/MasterControl.h"

void MasterControl::_registerQualityProperties() {}

void MasterControl::_registerMetronomeAndModeProperties() {}

void MasterControl::_fetchQualityNeighbours() {}

bool MasterControl::_qualityBranch(Property*)
{
    return false;
}
