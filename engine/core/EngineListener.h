#pragma once
// The engine's broadcaster: every engine part reports through it to the observers.
#include "engine/core/DeferredNotificationQueue.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <atomic>
#include <string>
#include <vector>

class EngineWrapper;
class StateMap;

/**
    Calls every registered EngineObserver, in registration order, with each
    notification an engine part raises, and carries the process's StateMap and the
    engine's command interface to whoever is given the listener.

    A notification raised on a thread other than the audio thread reaches the observers
    at once, on that thread. One raised on the audio thread (marked with
    zem::thread::RealTimeThread) must not reach a property or a Qt object there: its
    arguments are copied into a preallocated queue, without lock or allocation, and the
    idle tick delivers the queued notifications in the order they were raised (see
    attachTimer() and deliverDeferredNotifications()). Should the queue ever fill up,
    the surplus is dropped and the idle thread logs how many.

    While muted, every notification is dropped, queued ones included.
*/
class EngineListener : public zem::refcounted
{
public:
    /** Counted reference to the map; no command interface, no observers, not muted. */
    explicit EngineListener(StateMap* map);
    ~EngineListener() override;
    EngineListener(const EngineListener&) = delete;
    EngineListener& operator=(const EngineListener&) = delete;

    /** Appends an observer; the same observer added twice is called twice. Not while
        notifications run on another thread. */
    void addObserver(EngineObserver* observer);
    /** Removes the first entry of the observer, if any. */
    void removeObserver(EngineObserver* observer);

    /** Replaces the command interface the listener carries (counted reference). */
    void setEngineWrapper(EngineWrapper* wrapper);
    /** The command interface, not counted; null until setEngineWrapper. */
    EngineWrapper* engineWrapper() const;
    /** The process's property map, not counted. */
    StateMap* stateMap() const;

    /** Drops every notification from now on (set first when the engine root goes). */
    void setMuted(bool muted);
    /** Whether notifications are dropped. */
    bool isMuted() const;

    /** Has every idle tick of the timer deliver the notifications queued on the audio
        thread. */
    void attachTimer(PellorTimer* timer);
    /** Delivers the notifications queued on the audio thread, oldest first (idle
        thread); logs how many were dropped since the last call, if any. */
    void deliverDeferredNotifications();

    // The notifications, each passed on to EngineObserver's operation of the same name.
    virtual void setMasterSyncInfo(int masterDeck, int beat, double tempo, double barPhase);
    virtual void setRelativeVinylMode(int deck, bool on);
    virtual void relativeSpeedMeasurementFailed(int deck);
    virtual void setVinylSpeed(int deck, double speed);
    virtual void setVinylSpeed(int deck, void* source, double speed, double normalSpeed);
    virtual void setNeedleState(int deck, bool down);
    virtual void setSpeed(int deck, double speed, bool flag, double value);
    virtual void setTempo(int deck, double tempo, bool flag, double value);
    virtual void setFreewheel(int deck, bool on);
    virtual void skipProtection(int deck);
    virtual void endOfFile(int deck);
    virtual void enableBPMLabel(int deck, bool lineIn);
    virtual void setNextReadPosition(int deck, int position, double barPhase, double beatLength);
    virtual void setwaveformInfo(int deck, int frames, double sampleRate);
    virtual void sendWaveformData(int deck, const float* data, int count);
    virtual void sendBeatMarkersData(int deck, const void* data, int size);
    virtual void loadingFile(int deck, const char* path, bool loopActive);
    virtual void pendingAnalyse(int deck);
    virtual void fileAnalyzed(const char* path);
    virtual void fileLoaded(int deck);
    virtual void abortingFileLoading(int deck);
    virtual void setLoopIn(int deck, int position);
    virtual void setLoopOut(int deck, int position);
    virtual void quickLoopAborted(int deck);
    virtual void setQuickCuePosition(int deck, int index, int position, bool set);
    virtual void resetQuickCues(int deck);
    virtual void setCuePosition(int deck, int position, bool set);
    virtual void waitingForDownbeat(bool waiting);
    virtual void playStatus(int deck, bool playing);
    virtual void setVolumeClipped(int deck, bool clipped);
    virtual void setDeckVolumeMeter(int deck, double level);
    virtual void setPrefader(int deck, int slot, bool on);
    virtual void setExtraParamValue(int deck, int slot, double value);
    virtual void setParameterKnobLabel(int deck, int slot, const std::string& text);
    virtual void setParameterKnobToolTip(int deck, int slot, const std::string& text);
    virtual void setParameterKnobValueLabel(int deck, int slot, const std::string& text);
    virtual void setParameterButtonLabel(int deck, int slot, const std::string& text);
    virtual void setParameterButtonToolTip(int deck, int slot, const std::string& text);
    virtual void setMasterVolumeMeter(double level);
    virtual void setCueVolumeMeter(double level);
    virtual void setMasterLimiterActive(bool active);
    virtual void setCueLimiterActive(bool active);
    virtual void abortingRecording();
    virtual void recordedSamples(unsigned int frames);
    virtual void setGranularity(int granularity);
    virtual void synchroChange(int deck, bool a, bool b);
    virtual void setSyncMode(int mode);
    virtual void sendSequencerSyncInfo(double a, double b);
    virtual void quitPanel();
    virtual void setMasterTempo(double tempo);
    virtual void sendMidiMessage(int port, const unsigned char* bytes);
    virtual void timecodeInfo(int channel, double speed, double position, double value);
    virtual void midiStopReceived();
    virtual void setProgressValueWhileAnalysing(double progress);
    virtual void markersChanged(int deck);
    virtual void setMasterDeck(EDeck deck);
    virtual void notifyAutoTransition(int deck, float value);

private:
    /** Ticks deliver the queued notifications. */
    class DeferredDelivery : public PellorTimer::TimeReceiver
    {
    public:
        explicit DeferredDelivery(EngineListener& owner) : m_owner(owner) {}
        ~DeferredDelivery() override;
        void attach(PellorTimer* timer);
        void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;

    private:
        EngineListener& m_owner;
    };

    bool _muted() const { return m_muted.load(std::memory_order_relaxed); }
    template <typename Fill, typename Call>
    void _notify(Notification kind, Fill&& fill, Call&& call);
    void _replay(const DeferredNotification& record);

    zem::refptr<EngineWrapper> m_wrapper;
    std::vector<EngineObserver*> m_observers;
    zem::refptr<StateMap> m_stateMap;
    std::atomic<bool> m_muted{false};
    DeferredNotificationQueue m_deferred;
    DeferredDelivery m_delivery{*this};
};
