#pragma once
// The one list of engine notifications: EngineListener's wrappers, the notification kinds
// and the replay of queued notifications are all expanded from it.

/**
    ZORVANE_ENGINE_NOTIFICATIONS(X) calls X(Kind, name, (parameters), (arguments)) once
    per notification: Kind names it in the Notification enum, name is the EngineListener
    and EngineObserver operation, parameters its exact parameter list and arguments the
    same names, to pass on.

    A new notification is one line here plus its EngineObserver operation. How each
    argument crosses the deferred queue follows from its type alone (see
    DeferredNotification.h): a parameter type the record cannot carry, or more arguments
    than it holds, fails to compile rather than being lost.
*/
// clang-format off
#define ZORVANE_ENGINE_NOTIFICATIONS(X) \
    X(SetMasterSyncInfo, setMasterSyncInfo, (int masterDeck, int beat, double tempo, double barPhase), (masterDeck, beat, tempo, barPhase)) \
    X(SetRelativeVinylMode, setRelativeVinylMode, (int deck, bool on), (deck, on)) \
    X(RelativeSpeedMeasurementFailed, relativeSpeedMeasurementFailed, (int deck), (deck)) \
    X(SetVinylSpeed, setVinylSpeed, (int deck, double speed), (deck, speed)) \
    X(SetVinylSpeedWithSource, setVinylSpeed, (int deck, void* source, double speed, double normalSpeed), (deck, source, speed, normalSpeed)) \
    X(SetNeedleState, setNeedleState, (int deck, bool down), (deck, down)) \
    X(SetSpeed, setSpeed, (int deck, double speed, bool flag, double value), (deck, speed, flag, value)) \
    X(SetTempo, setTempo, (int deck, double tempo, bool flag, double value), (deck, tempo, flag, value)) \
    X(SetFreewheel, setFreewheel, (int deck, bool on), (deck, on)) \
    X(SkipProtection, skipProtection, (int deck), (deck)) \
    X(EndOfFile, endOfFile, (int deck), (deck)) \
    X(EnableBPMLabel, enableBPMLabel, (int deck, bool lineIn), (deck, lineIn)) \
    X(SetNextReadPosition, setNextReadPosition, (int deck, int position, double barPhase, double beatLength), (deck, position, barPhase, beatLength)) \
    X(SetwaveformInfo, setwaveformInfo, (int deck, int frames, double sampleRate), (deck, frames, sampleRate)) \
    X(SendWaveformData, sendWaveformData, (int deck, const float* data, int count), (deck, data, count)) \
    X(SendBeatMarkersData, sendBeatMarkersData, (int deck, const void* data, int size), (deck, data, size)) \
    X(LoadingFile, loadingFile, (int deck, const char* path, bool loopActive), (deck, path, loopActive)) \
    X(PendingAnalyse, pendingAnalyse, (int deck), (deck)) \
    X(FileAnalyzed, fileAnalyzed, (const char* path), (path)) \
    X(FileLoaded, fileLoaded, (int deck), (deck)) \
    X(AbortingFileLoading, abortingFileLoading, (int deck), (deck)) \
    X(SetLoopIn, setLoopIn, (int deck, int position), (deck, position)) \
    X(SetLoopOut, setLoopOut, (int deck, int position), (deck, position)) \
    X(QuickLoopAborted, quickLoopAborted, (int deck), (deck)) \
    X(SetQuickCuePosition, setQuickCuePosition, (int deck, int index, int position, bool set), (deck, index, position, set)) \
    X(ResetQuickCues, resetQuickCues, (int deck), (deck)) \
    X(SetCuePosition, setCuePosition, (int deck, int position, bool set), (deck, position, set)) \
    X(WaitingForDownbeat, waitingForDownbeat, (bool waiting), (waiting)) \
    X(PlayStatus, playStatus, (int deck, bool playing), (deck, playing)) \
    X(SetVolumeClipped, setVolumeClipped, (int deck, bool clipped), (deck, clipped)) \
    X(SetDeckVolumeMeter, setDeckVolumeMeter, (int deck, double level), (deck, level)) \
    X(SetPrefader, setPrefader, (int deck, int slot, bool on), (deck, slot, on)) \
    X(SetExtraParamValue, setExtraParamValue, (int deck, int slot, double value), (deck, slot, value)) \
    X(SetParameterKnobLabel, setParameterKnobLabel, (int deck, int slot, const std::string& text), (deck, slot, text)) \
    X(SetParameterKnobToolTip, setParameterKnobToolTip, (int deck, int slot, const std::string& text), (deck, slot, text)) \
    X(SetParameterKnobValueLabel, setParameterKnobValueLabel, (int deck, int slot, const std::string& text), (deck, slot, text)) \
    X(SetParameterButtonLabel, setParameterButtonLabel, (int deck, int slot, const std::string& text), (deck, slot, text)) \
    X(SetParameterButtonToolTip, setParameterButtonToolTip, (int deck, int slot, const std::string& text), (deck, slot, text)) \
    X(SetMasterVolumeMeter, setMasterVolumeMeter, (double level), (level)) \
    X(SetCueVolumeMeter, setCueVolumeMeter, (double level), (level)) \
    X(SetMasterLimiterActive, setMasterLimiterActive, (bool active), (active)) \
    X(SetCueLimiterActive, setCueLimiterActive, (bool active), (active)) \
    X(AbortingRecording, abortingRecording, (), ()) \
    X(RecordedSamples, recordedSamples, (unsigned int frames), (frames)) \
    X(SetGranularity, setGranularity, (int granularity), (granularity)) \
    X(SynchroChange, synchroChange, (int deck, bool a, bool b), (deck, a, b)) \
    X(SetSyncMode, setSyncMode, (int mode), (mode)) \
    X(SendSequencerSyncInfo, sendSequencerSyncInfo, (double a, double b), (a, b)) \
    X(QuitPanel, quitPanel, (), ()) \
    X(SetMasterTempo, setMasterTempo, (double tempo), (tempo)) \
    X(SendMidiMessage, sendMidiMessage, (int port, const unsigned char* bytes), (port, bytes)) \
    X(TimecodeInfo, timecodeInfo, (int channel, double speed, double position, double value), (channel, speed, position, value)) \
    X(MidiStopReceived, midiStopReceived, (), ()) \
    X(SetProgressValueWhileAnalysing, setProgressValueWhileAnalysing, (double progress), (progress)) \
    X(MarkersChanged, markersChanged, (int deck), (deck)) \
    X(SetMasterDeck, setMasterDeck, (EDeck deck), (deck)) \
    X(NotifyAutoTransition, notifyAutoTransition, (int deck, float value), (deck, value))
// clang-format on
