#pragma once
// The engine clock and the queues through which other threads post work to the
// idle and audio threads.
#include "foundation/base/InplaceFunction.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"
#include "foundation/thread/HighPerformanceTimer.h"
#include "foundation/thread/MultipleProducerLockFreeQueue.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class QTimer;
class StateMap;

/**
    The engine's clock and the meeting point of its threads.

    The engine time is the number of seconds of audio rendered so far: the audio
    callback advances it after every block with updateTime(). Each idle tick
    (process(), on the main thread) first runs the closures posted for the idle thread,
    then ticks every registered TimeReceiver with the engine time and the time since the
    previous tick. Closures posted for the render thread run at the start of the next
    audio callback (processScheduledRealTimeCalls()). Posting never blocks; running the
    render queue and advancing the time neither lock, allocate nor free.

    When audio blocks get longer than 0.1 s (no audio device, a stalled device) an
    internal 100 ms Qt timer on the main thread takes over advancing the time until the
    blocks are short again.

    The timer also keeps the beat-synchronised flash states that blinking buttons and
    controller lights read: one per deck, on for the first half of each of its beats
    (at its tempo while it does not play), and a global one, on for the first half of
    each second of engine time. Advancing the time moves them on without touching a
    property; the idle tick writes the states that changed into their two-state
    properties, and a BeatAndTempoSyncedStateProxy answers with the state of the moment.

    There is one timer per process, held by counted references; receivers observe it
    through weak pointers.
*/
class PellorTimer : public QObject, public Property::Observer, public virtual zem::refcounted
{
    Q_OBJECT

public:
    /** What a closure posted to the timer is: it is kept inline, never on the heap. */
    using Call = zem::InplaceFunction<void()>;
    /** The queues of posted closures. */
    using CallQueue = zem::thread::MultipleProducerLockFreeQueue<Call>;

    /**
        Everything that wants ticks. A receiver sets m_timer from the timer it
        registers with; its destructor unregisters it while the timer lives.
        timeUpdate() always runs on the thread of the idle tick, never on the audio
        thread.
    */
    class TimeReceiver
    {
    public:
        TimeReceiver();
        virtual ~TimeReceiver();
        TimeReceiver(const TimeReceiver&) = delete;
        TimeReceiver& operator=(const TimeReceiver&) = delete;

        /** One idle tick: the engine time and the time since the previous tick, in seconds. */
        virtual void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) = 0;

    protected:
        /** The timer the receiver registered with. */
        zem::weakptr<PellorTimer> m_timer;
    };

    class BeatAndTempoSyncedStateProxy;

    /** The flash states: decks 1 to 4 at 0 to 3, the global state at 4. */
    static constexpr int deckFlashStateCount = 4;
    static constexpr int globalFlashStateIndex = 4;

    /** Takes a counted reference to the map; the internal timer is made, not started. */
    explicit PellorTimer(StateMap* map);
    /** As above, reading absolute time (seconds) from absoluteTime instead of the
        monotonic clock; for tests. */
    PellorTimer(StateMap* map, double (*absoluteTime)());
    /** Posted closures that never ran are destroyed without running. */
    ~PellorTimer() override;

    /** Once, on the main thread, before any other use: remembers the engine root (weakly),
        resets the time, the registry and the internal timer, and sets up the flash states
        on the decks' properties. */
    void setEngine(zem::refcounted* engine);

    /** The audio side's time step: the block's duration in seconds (audio thread). */
    void updateTime(double delta);
    /** The engine time interpolated to now, in seconds; any thread. */
    double getExactTime() const;

    /** Records the calling thread as the one that runs the idle ticks. */
    void captureOwnerThreadId();
    /** The idle tick (main thread); see the class description. */
    void process();

    /** Adds a receiver (once); null is ignored. Any thread: outside a tick on the owner
        thread it takes effect at once (after the requests still queued), otherwise at the
        start of the next tick's walk. Requests take effect in the order they were made. */
    void registerReceiver(TimeReceiver* receiver);
    /** Removes every entry of a receiver; null is ignored. Any thread, as registerReceiver. */
    void unregisterReceiver(TimeReceiver* receiver);

    /** Posts a closure to run at the start of the next idle tick; any thread, never blocks. */
    void scheduleCallForIdleThread(Call call);
    /** Whether the render queue takes a closure of type F: one whose destruction frees
        nothing (it captures plain values and raw pointers only), as the audio thread
        destroys it after the run. A Call, whose closure is not known, is refused. */
    template <typename F>
    static constexpr bool acceptsRenderCall = std::is_trivially_destructible<std::decay_t<F>>::value;
    /** Posts a closure to run at the start of the next audio callback; any thread. Only
        closures the render queue accepts compile (see acceptsRenderCall). */
    template <typename F>
    void scheduleCallForRenderThread(F&& call)
    {
        static_assert(acceptsRenderCall<F>,
                      "a closure for the render thread must capture only what needs no destructor "
                      "(plain values, raw pointers): it is destroyed on the audio thread");
        _scheduleCallForRenderThread(Call(std::forward<F>(call)));
    }
    /** Runs the closures posted for the render thread (the audio callback). */
    void processScheduledRealTimeCalls();
    /** Runs the closures posted for the idle thread alone (process() runs them itself). */
    void processScheduledIdleCalls();
    /** Runs and destroys, oldest first, the closures a queue holds when it is called
        (the queue's one consumer thread). Closures posted meanwhile wait for the next call. */
    void processScheduledCallsForQueue(CallQueue* queue);

    /** Takes a deck's tempo, play flag or phase from its property (any thread). */
    void stateChanged(Property* property) override;
    /** The flash state of an index (0 to 3 a deck, anything else the global state),
        computed now; any thread. */
    bool getBeatAndTempoSyncedToggleState(int index) const;
    /** The proxy for a property path and a deck index (-1 when the caller has none):
        an empty path, or one that names no deck after its first character, gives the
        global state's. The proxy stays owned by the timer and goes with it. */
    BeatAndTempoSyncedStateProxy* getBeatAndTempoSyncedStateProxy(const QString& path, int index) const;

public slots:
    /** Advances the engine time by the internal interval (the internal timer's tick). */
    void internalUpdateTime();

private:
    /** A registration made where it could not be applied at once. */
    struct RegistrationCommand
    {
        enum Operation : std::uint8_t
        {
            Add = 0,
            Remove = 1
        };
        Operation operation;
        TimeReceiver* receiver;
    };

    void _scheduleCallForRenderThread(Call call);
    void _updateTime(double delta);
    void _setupInternalTimer(bool on);
    void _applyRegistration(RegistrationCommand::Operation operation, TimeReceiver* receiver);
    void _register(RegistrationCommand::Operation operation, TimeReceiver* receiver);
    double _now() const;
    void _storeTime(double total, double instant);
    void _loadTime(double& total, double& instant) const;
    double _totalTime() const;
    void _setupFlashStates();
    void _advanceFlashStates(double delta);
    void _publishFlashStates();

    zem::weakptr<zem::refcounted> m_engine;
    HighPerformanceTimer m_clock;
    double (*m_absoluteTime)() = nullptr;
    zem::refptr<StateMap> m_stateMap;
    std::vector<TimeReceiver*> m_registry;
    std::vector<TimeReceiver*> m_snapshot;
    double m_lastTickTime = 0.0;
    // The engine time and the clock instant it last advanced, written together by one
    // thread at a time and read anywhere; the version makes readers see a matching pair.
    std::atomic<std::uint32_t> m_timeVersion {0};
    std::atomic<double> m_totalTime {0.0};
    std::atomic<double> m_lastUpdateInstant {0.0};
    std::unique_ptr<QTimer> m_internalTimer;
    double m_internalInterval;
    std::atomic<bool> m_internalTimerActive {false};
    std::atomic<bool> m_internalTimerRequested {false};
    std::atomic<Qt::HANDLE> m_ownerThread {nullptr};
    bool m_inTick = false;
    std::atomic<std::uint32_t> m_failedRealTimeCalls {0};
    zem::thread::MultipleProducerLockFreeQueue<RegistrationCommand> m_pendingRegistrations;
    CallQueue m_idleCalls;
    CallQueue m_renderCalls;

    // Flash states. The deck values arrive on the threads that change the deck
    // properties; the phases move on the thread that advances the time and are kept
    // within [0, 1) in double precision, so the lights keep their rhythm however long
    // the engine runs.
    std::array<std::unique_ptr<BeatAndTempoSyncedStateProxy>, deckFlashStateCount + 1> m_flashStateProxies;
    std::array<zem::refptr<Property>, deckFlashStateCount> m_tempoProperties;
    std::array<zem::refptr<Property>, deckFlashStateCount> m_playProperties;
    std::array<zem::refptr<Property>, deckFlashStateCount> m_phaseProperties;
    std::array<zem::refptr<Property>, deckFlashStateCount> m_flashProperties;
    zem::refptr<Property> m_globalFlashProperty;
    std::array<std::atomic<double>, deckFlashStateCount> m_deckTempo {};
    std::array<std::atomic<bool>, deckFlashStateCount> m_deckPlaying {};
    std::array<std::atomic<double>, deckFlashStateCount> m_deckPhase {};
    std::array<std::atomic<double>, deckFlashStateCount> m_freePhase {};
    std::atomic<double> m_globalPhase {0.0};
};
