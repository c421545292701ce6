#pragma once
// The engine's broadcaster: every engine part reports through it to the observers.
#include "engine/core/DeferredNotificationQueue.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <atomic>
#include <memory>
#include <mutex>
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

    The observers form one published list that is never changed: adding or removing one
    publishes a new list, so a notification walks the list it started with while other
    threads change it, and the audio thread only asks whether there is any observer. A
    replaced list is freed by a later change once no walk is under way, else with the
    listener; never on the audio thread.
*/
class EngineListener : public zem::refcounted
{
public:
    /** Counted reference to the map; no command interface, no observers, not muted. */
    explicit EngineListener(StateMap* map);
    ~EngineListener() override;
    EngineListener(const EngineListener&) = delete;
    EngineListener& operator=(const EngineListener&) = delete;

    /** Appends an observer; the same observer added twice is called twice. Any thread but
        the audio thread; a notification already under way does not reach it. */
    void addObserver(EngineObserver* observer);
    /** Removes the first entry of the observer, if any. As addObserver: a notification
        already under way on another thread may still reach it. */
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

    using ObserverList = std::vector<EngineObserver*>;

    /** Holds the published observer list for one walk: the list stays while the walk lasts. */
    class ObserverWalk
    {
    public:
        explicit ObserverWalk(const EngineListener& owner);
        ~ObserverWalk();
        ObserverWalk(const ObserverWalk&) = delete;
        ObserverWalk& operator=(const ObserverWalk&) = delete;
        const ObserverList& observers() const { return *m_list; }

    private:
        const EngineListener& m_owner;
        const ObserverList* m_list;
    };

    bool _muted() const { return m_muted.load(std::memory_order_relaxed); }
    /** Publishes list in place of the current one (under m_observersLock). */
    void _publish(ObserverList list);
    template <typename Fill, typename Call>
    void _notify(Notification kind, Fill&& fill, Call&& call);
    void _replay(const DeferredNotification& record);

    zem::refptr<EngineWrapper> m_wrapper;
    // The published list, its length for the audio thread, the walks under way and the
    // lists replaced while a walk might still hold them. Seq_cst throughout: a change that
    // sees no walk after publishing knows that no walk holds a replaced list.
    std::atomic<const ObserverList*> m_observers{nullptr};
    std::atomic<std::size_t> m_observerCount{0};
    mutable std::atomic<int> m_walks{0};
    std::mutex m_observersLock;
    std::unique_ptr<const ObserverList> m_currentObservers;
    std::vector<std::unique_ptr<const ObserverList>> m_replacedObservers;
    zem::refptr<StateMap> m_stateMap;
    std::atomic<bool> m_muted{false};
    DeferredNotificationQueue m_deferred;
    DeferredDelivery m_delivery{*this};
};
