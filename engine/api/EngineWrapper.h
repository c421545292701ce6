#pragma once
// The engine's command interface: the one entry through which everything outside the
// engine commands it.
#include "engine/core/EngineTypes.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"

#include <array>
#include <atomic>

class DeckWrapper;
class Device;
class MasterSectionWrapper;
class MixerChannelWrapper;
class Sequencer;

/**
    The one entry through which everything outside the engine commands it: the control
    objects and the engine root. It owns one command object per deck, one per mixer
    channel and one for the master section, and passes the engine-wide commands on to the
    render device or the sequencer. The EngineListener carries it to every engine part
    and control object.

    The engine root completes it while it builds the engine: setDevice() once, then
    setSequencer(), both before commands arrive from other threads. Each command runs on
    the caller's thread; the engine root calls setup(), setMasterSyncInfo() and
    resyncToMaster() on the audio thread (where nothing here allocates or locks) and
    idle() on the idle thread. A command that finds no device (or no sequencer) does
    nothing, and a query answers as noted.
*/
class EngineWrapper : public zem::refcounted
{
public:
    static constexpr int deckCount = 4;
    static constexpr int channelCount = 4;

    /** No device, no sequencer, no command objects yet. */
    EngineWrapper();
    ~EngineWrapper() override;
    EngineWrapper(const EngineWrapper&) = delete;
    EngineWrapper& operator=(const EngineWrapper&) = delete;

    /** Observes the device weakly and makes the command objects of its decks, mixer
        channels and master section. Once only: a second call, or a null device, is refused. */
    void setDevice(Device* device);
    /** Replaces the sequencer (counted reference); not while its commands run. */
    void setSequencer(Sequencer* sequencer);

    /** The command object of deck i (0 to 3); null before setDevice() or out of range. */
    DeckWrapper* deck(int i) const;
    /** The command object of mixer channel i (0 to 3); null before setDevice() or out of range. */
    MixerChannelWrapper* mixerChannel(int i) const;
    /** The master section's command object; null before setDevice(). */
    MasterSectionWrapper* masterSection() const;
    /** Whether the render device is set and still alive; takes no reference (any thread). */
    bool hasDevice() const;

    // The render device.
    /** Sizes the device's buffers for blocks of blockSize frames at sampleRate. Audio thread. */
    void setup(double sampleRate, int blockSize);
    /** Takes the sequencer's tempo and bar phase and returns the master's (both unchanged
        without a device). Audio thread. */
    void setMasterSyncInfo(double& tempo, double& barPhase);
    /** Every slave deck re-aligns at the next block. Audio thread. */
    void resyncToMaster();
    /** Whether the decks are mixed inside the engine; false without a device. */
    bool internalMixerMode() const;
    /** The render device's output rate in Hz; 0 without a device. Any thread. */
    double outputSampleRate() const;
    /** The device's idle work. Idle thread. */
    void idle();
    void setMasterTempo(double tempo);
    void globalTempoFollowMBC(bool on);
    void setMBCSyncInfo(double a, double b);
    void setRelativeModeRotational(bool on);
    void setSkipProtection(bool on);
    void setSchaffelMode(bool on);
    /** 0 bar, 1 beat, 2 tempo only; others are refused. */
    void setSyncMode(int mode);
    void setEngineQuality(bool high);
    void useElastic(int mode);
    void sendMidiBeatClock(bool a, bool b);
    void enableEditAnchors(bool on);
    void setMidiNudgeSensitivity(int value);
    /** Whether the deck plays; false without a device or out of range. Any thread,
        the audio thread included. */
    bool deckIsPlaying(int deck) const;

    // The sequencer.
    void setMidiBeatClockOutputPhaseOffset(double offset);
    void setMidiBeatClockInputPhaseOffset(double offset);
    void setMBCFreeWheelMode(bool on);
    /** The deck the outgoing clock follows, -1 for none; others are refused. */
    void setMasterDeck(int deck);
    /** The sequencer's master deck; DeckNone without a sequencer. */
    EDeck getMasterDeck() const;
    void setTempo(double tempo);
    /** The sequencer's tempo; -1 without a sequencer. */
    double getTempo() const;
    /** A start request (start) or its cancellation; a and b are passed on. */
    void sendMidiBeatClock(bool start, double a, double b);
    /** Starts the outgoing MIDI clock on the next downbeat. */
    void sendMidiStartOnNextDownbeat();
    void sendMidiStop();
    void stopSequencer(bool flag);

private:
    /** The device, held for one command; null before setDevice() or once it is gone. */
    zem::refptr<Device> _device() const;
    /** The sequencer; null before setSequencer(). */
    Sequencer* _sequencer() const { return m_sequencerForCommands.load(std::memory_order_acquire); }

    zem::weakptr<Device> m_device;
    // Set once m_device and the command objects are in place: commands from other threads
    // read them only after this.
    std::atomic<bool> m_deviceSet {false};
    zem::refptr<Sequencer> m_sequencer;
    std::atomic<Sequencer*> m_sequencerForCommands {nullptr};
    std::array<std::atomic<DeckWrapper*>, deckCount> m_decks {};
    std::array<std::atomic<MixerChannelWrapper*>, channelCount> m_channels {};
    std::atomic<MasterSectionWrapper*> m_masterSection {nullptr};
};
