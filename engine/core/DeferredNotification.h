#pragma once
// One engine notification raised on the audio thread, kept until the idle thread delivers it.
#include <cstddef>
#include <cstdint>

/** The engine notifications, one per EngineObserver operation. */
enum class Notification : std::uint8_t
{
    /** A claimed record whose arguments did not fit: delivered to nobody. */
    Skipped,
    SetMasterSyncInfo,
    SetRelativeVinylMode,
    RelativeSpeedMeasurementFailed,
    SetVinylSpeed,
    SetVinylSpeedWithSource,
    SetNeedleState,
    SetSpeed,
    SetTempo,
    SetFreewheel,
    SkipProtection,
    EndOfFile,
    EnableBPMLabel,
    SetNextReadPosition,
    SetwaveformInfo,
    SendWaveformData,
    SendBeatMarkersData,
    LoadingFile,
    PendingAnalyse,
    FileAnalyzed,
    FileLoaded,
    AbortingFileLoading,
    SetLoopIn,
    SetLoopOut,
    QuickLoopAborted,
    SetQuickCuePosition,
    ResetQuickCues,
    SetCuePosition,
    WaitingForDownbeat,
    PlayStatus,
    SetVolumeClipped,
    SetDeckVolumeMeter,
    SetPrefader,
    SetExtraParamValue,
    SetParameterKnobLabel,
    SetParameterKnobToolTip,
    SetParameterKnobValueLabel,
    SetParameterButtonLabel,
    SetParameterButtonToolTip,
    SetMasterVolumeMeter,
    SetCueVolumeMeter,
    SetMasterLimiterActive,
    SetCueLimiterActive,
    AbortingRecording,
    SetGranularity,
    SynchroChange,
    SetSyncMode,
    SendSequencerSyncInfo,
    QuitPanel,
    SetMasterTempo,
    SendMidiMessage,
    MidiStopReceived,
    TimecodeInfo,
    SetProgressValueWhileAnalysing,
    MarkersChanged,
    RecordedSamples,
    SetMasterDeck,
    NotifyAutoTransition,};

/**
    The arguments of one notification, copied: integers and flags in ints, floating
    point values in doubles, the one opaque pointer, and a text or an array in the
    fixed payload. Filling it never allocates.
*/
struct DeferredNotification
{
    /** Bytes of text or array one record carries. */
    static constexpr std::size_t payloadCapacity = 256;

    Notification kind = Notification::Skipped;
    std::int32_t ints[4] = {};
    double doubles[3] = {};
    void* pointer = nullptr;
    /** False when the text or array argument was a null pointer. */
    bool hasPayload = false;
    /** Bytes used in payload (for a text, without its terminating zero). */
    std::uint32_t payloadSize = 0;
    alignas(8) unsigned char payload[payloadCapacity];

    /** Copies a zero-terminated text; a longer one is cut at a character boundary. */
    bool setText(const char* text);
    /** Copies size bytes of UTF-8 text; a longer one is cut at a character boundary. */
    bool setText(const char* text, std::size_t size);
    /** Copies size bytes; false (nothing copied) when they do not fit. */
    bool setBytes(const void* data, std::size_t size);

    /** The text, zero-terminated, or null for a null text. */
    const char* text() const { return hasPayload ? reinterpret_cast<const char*>(payload) : nullptr; }
    /** The array, or null for a null array. */
    const void* bytes() const { return hasPayload ? payload : nullptr; }
    /** The array as floats, or null. */
    const float* floats() const { return hasPayload ? reinterpret_cast<const float*>(payload) : nullptr; }
};

/** Bytes of the MIDI message that starts at bytes, judged by its status byte (a
    system-exclusive message up to its end byte); more than the payload holds when a
    system-exclusive message does not end within it; 0 for null. */
std::size_t midiMessageLength(const unsigned char* bytes);
