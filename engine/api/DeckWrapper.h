#pragma once
// The command object of one deck: what the deck controls ask of the engine.
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"

#include <atomic>
#include <initializer_list>

class Device;
class SignalPath;

/**
    The commands of one deck, as the deck controls give them. Almost every command goes
    unchanged to the deck's channel in the render device; the synchronisation and
    time-code settings go to the render device itself, with this deck's index.

    A command runs on the calling thread; the deck channel moves what must run on the
    idle thread there itself. Once the render device is gone every command does nothing
    and the queries answer 0 or false.
*/
class DeckWrapper
{
public:
    /** The commands of deck `deck` (0 to 3) of the device, observed weakly. */
    DeckWrapper(Device* device, int deck);
    virtual ~DeckWrapper();
    DeckWrapper(const DeckWrapper&) = delete;
    DeckWrapper& operator=(const DeckWrapper&) = delete;

    /**
        Hears the commands a deck is given, on the commanding thread, before they run.
        Some commands leave no trace in the engine (switching on a loop that is already
        on), so what a control asked for is seen here. Covers play and pause, the quick
        cues and the loop.
    */
    class CommandWatcher
    {
    public:
        virtual ~CommandWatcher() = default;
        /** The command's name as declared here and its arguments in order, flags as 0 or 1. */
        virtual void deckCommand(int deck, const char* command, std::initializer_list<double> arguments) = 0;
    };

    /** Installs the watcher of this deck's commands, null for none. The watcher must stay
        alive until it is replaced and no command runs any more. */
    void setCommandWatcher(CommandWatcher* watcher);

    // Loading and transport.
    /** Loads the track at a UTF-8 path; a null path is refused. */
    void loadFile(const char* path, bool savePeakData);
    void play();
    void pause();
    void seekBackward(bool start);
    void seekForward(bool start);
    void forwardOffset(bool on);
    void backwardOffset(bool on);
    void setNextReadPosition(int position);
    /** This deck takes the other deck's position, tempo and bar phase. */
    void syncDeckInstantDouble(unsigned int otherDeck);

    // Jog and scratch wheel.
    void moveDeck(double amount);
    void nudgeDeck(bool on, double amount);
    void setPlatterScratch(bool on);
    void holdDeck(bool on);
    void releaseDeck();
    void xScratchRamp(bool on, double a, double b);
    void startNudge(bool up, bool b);
    void stopNudge();
    /** 0 normal, 1 CDJ scratch with cue repeat, 2 CDJ scratch without; others are refused. */
    void setControlMode(int mode);

    // Speed and tempo.
    /** true locks pitch and speed together (key lock off); false is key lock on. */
    void setLock(bool lock);
    /** Shifts the pitch by semitones (12 doubles the speed factor). */
    void setPitch(double semitones);
    /** Stores the speed range; no command reads it. */
    void setSpeedRange(double range);
    /** The speed factor, unchanged whatever the speed range. */
    void setSpeed(double speed, bool fromControl, bool flag);
    void setTempo(double tempo);
    void resetToInitialTempo();
    void tempoMultiplier(double factor);
    void setFlatTempo(bool on);

    // Beat grid.
    void setTempoAndBeatPosition(double bpm, int sample, bool flag);
    void setAnchorPosition(int from, int to);
    void setToAnchorAndPosition(int sample, int to);
    void setAnchor(int position, bool on);
    void setDownBeat(bool on);
    /** The markers come back through the notification interface. */
    void getBeatMarkersData(int a, int b);
    void offsetPhase(int amount);
    void resetPhase();
    /** The nearest beat's frame; 0 without a device. */
    int getNearestBeat();

    // Cues and loops.
    void setCuePosition(bool on);
    void cueIsBlinking(bool on);
    void clearAssignements(bool flag);
    void quickCuePressed(int index);
    void saveQuickCue(int index, bool set);
    void setLoopEnabled(bool on);
    void dropLoopInMarker(bool quantise);
    void dropLoopOutMarker(bool smart);
    void quickLoop(double beats, bool flag, bool quantise);
    void quickLoopBefore(double beats, bool a, bool b);

    // Peak data.
    void savePeakFile();
    /** Whether the peak data came back; false without a device. */
    bool restorePeakData();

    // Synchronisation and vinyl control.
    void suspendSynchronization();
    void resumeSynchronization();
    void setAbsoluteTCMode(bool on);
    void setTimecodeChannel(int channel);
    void setDeckTimecodeControlled(bool on, bool reset);
    void setDeckRelativeSpeedMode(bool on);
    void setRelativeSpeedModeCorr(bool on);

private:
    /** The deck's channel, held for one command; null once the device is gone. */
    zem::refptr<SignalPath> _signalPath() const;
    /** The device, held for one command; null once it is gone. */
    zem::refptr<Device> _device() const;
    /** Tells the watcher, if any, of a command. */
    void _tell(const char* command, std::initializer_list<double> arguments = {}) const;

    zem::weakptr<Device> m_device;
    int m_deck;
    double m_speedRange = 0.08;
    std::atomic<CommandWatcher*> m_watcher {nullptr};
};
