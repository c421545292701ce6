// The master section's monitoring: master and headphone levels, cue mix and split,
// exclusive and combined pre-fader listening, the meters and the limiter indicators.
// The frame already calls each step in its place; the steps are still empty.
#include "controls/mixer/MasterControl.h"

void MasterControl::_fetchDeckMonitoringProperties(int) {}

void MasterControl::_registerHeadphoneProperties() {}

void MasterControl::_registerLevelProperties() {}

bool MasterControl::_monitoringBranch(Property*)
{
    return false;
}

void MasterControl::setMasterVolumeMeter(double) {}

void MasterControl::setCueVolumeMeter(double) {}

void MasterControl::setMasterLimiterActive(bool) {}

void MasterControl::setCueLimiterActive(bool) {}
