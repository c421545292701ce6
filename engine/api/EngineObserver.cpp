/*
 * Gives the notifications of the interface bodies that do nothing, so a derived class overrides
 * just those it needs and a call to any other returns at once. The parameters are unnamed because
 * no body reads them. The bodies have to keep step with the declarations and with the notification
 * list: a virtual function that is declared but has no body here fails at link time.
 */
#include "engine/api/EngineObserver.h"

EngineObserver::~EngineObserver() = default;

void EngineObserver::setMasterSyncInfo(int, int, double, double) {}
void EngineObserver::setRelativeVinylMode(int, bool) {}
void EngineObserver::relativeSpeedMeasurementFailed(int) {}
void EngineObserver::setVinylSpeed(int, double) {}
// A second overload, raised under its own kind, SetVinylSpeedWithSource. A class that overrides
// just one of the two hides the other for calls made through its own type; calls through
// EngineObserver still find both.
void EngineObserver::setVinylSpeed(int, void*, double, double) {}
void EngineObserver::setNeedleState(int, bool) {}
void EngineObserver::setSpeed(int, double, bool, double) {}
void EngineObserver::setTempo(int, double, bool, double) {}
void EngineObserver::setFreewheel(int, bool) {}
void EngineObserver::skipProtection(int) {}
void EngineObserver::endOfFile(int) {}
void EngineObserver::enableBPMLabel(int, bool) {}
void EngineObserver::setNextReadPosition(int, int, double, double) {}
void EngineObserver::setwaveformInfo(int, int, double) {}
void EngineObserver::sendWaveformData(int, const float*, int) {}
// The last argument counts bytes, not markers: with four-byte ints, two markers of three ints each
// arrive as 24.
void EngineObserver::sendBeatMarkersData(int, const void*, int) {}
void EngineObserver::loadingFile(int, const char*, bool) {}
void EngineObserver::pendingAnalyse(int) {}
void EngineObserver::fileAnalyzed(const char*) {}
void EngineObserver::fileLoaded(int) {}
void EngineObserver::abortingFileLoading(int) {}
void EngineObserver::setLoopIn(int, int) {}
void EngineObserver::setLoopOut(int, int) {}
void EngineObserver::quickLoopAborted(int) {}
void EngineObserver::setQuickCuePosition(int, int, int, bool) {}
void EngineObserver::resetQuickCues(int) {}
void EngineObserver::setCuePosition(int, int, bool) {}
void EngineObserver::waitingForDownbeat(bool) {}
void EngineObserver::playStatus(int, bool) {}
void EngineObserver::setVolumeClipped(int, bool) {}
void EngineObserver::setDeckVolumeMeter(int, double) {}
void EngineObserver::setPrefader(int, int, bool) {}
void EngineObserver::setExtraParamValue(int, int, double) {}
void EngineObserver::setParameterKnobLabel(int, int, const std::string&) {}
void EngineObserver::setParameterKnobToolTip(int, int, const std::string&) {}
void EngineObserver::setParameterKnobValueLabel(int, int, const std::string&) {}
void EngineObserver::setParameterButtonLabel(int, int, const std::string&) {}
void EngineObserver::setParameterButtonToolTip(int, int, const std::string&) {}
void EngineObserver::setMasterVolumeMeter(double) {}
void EngineObserver::setCueVolumeMeter(double) {}
void EngineObserver::setMasterLimiterActive(bool) {}
void EngineObserver::setCueLimiterActive(bool) {}
void EngineObserver::abortingRecording() {}
void EngineObserver::setGranularity(int) {}
void EngineObserver::synchroChange(int, bool, bool) {}
void EngineObserver::setSyncMode(int) {}
void EngineObserver::sendSequencerSyncInfo(double, double) {}
void EngineObserver::quitPanel() {}
void EngineObserver::setMasterTempo(double) {}
// No length comes with the bytes, so an override has to tell it from the message itself.
void EngineObserver::sendMidiMessage(int, const unsigned char*) {}
void EngineObserver::midiStopReceived() {}
void EngineObserver::timecodeInfo(int, double, double, double) {}
void EngineObserver::setProgressValueWhileAnalysing(double) {}
void EngineObserver::markersChanged(int) {}
void EngineObserver::recordedSamples(unsigned int) {}
// Takes EDeck where the other notifications take an int; a derived version declared with int would
// be a separate function that calls through the interface never reach.
void EngineObserver::setMasterDeck(EDeck) {}
void EngineObserver::notifyAutoTransition(int, float) {}
