#pragma once
// The engine root: the node "/Engine" that builds, drives and tears down the whole engine.
#include "controls/base/PellorNode.h"
#include "devices/model/zemObserver.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"

#include <QBasicTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

class AssignmentLearner;
class BrowserControl;
class ControlCalibrationControl;
class ControllerDeviceHandler;
class DeckControl;
class Device;
class EngineListener;
class EngineWrapper;
class FxControl;
class FxRackControl;
class GigTimerControl;
class HyperFXControl;
class IProgressInterface;
class LocationControl;
class MasterControl;
class MixerControl;
class PreferencesControl;
class Property;
class QTimer;
class Sequencer;
class SequencerControl;
class SnapshotControl;
class StateMap;
class ToolBarControl;
class WaveFormControl;
class WaveformViewControl;
class zemDeviceManager;
class zemMidiInDevice;
class zemMidiMessage;
struct KeyPressEvent;
struct PellorAudioInfo;

namespace juce {
class MessageManager;
}

class PellorEngine;

/** The engine root's restartable one-shot timer for the window-activation state. */
class PellorEngineHandler : public QObject
{
    Q_OBJECT

public:
    explicit PellorEngineHandler(PellorEngine* engine);
    ~PellorEngineHandler() override;

    /** (Re)starts the one-shot timer. */
    void start(int ms);
    bool isActive() const { return m_timer.isActive(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    PellorEngine* m_engine;
    QBasicTimer m_timer;
};

/**
    The root of the engine's half of the property tree. It is built in three steps on the
    main thread (constructor, initEngine(), initControllerDeviceHandler()), then driven by
    the audio callback (audio()), the MIDI input (midi()), its 40 ms idle tick, the
    changes of its own properties and the device manager's list events.

    Threads: audio() runs on the audio device's thread and never allocates, locks or logs;
    the render device is set up on the main thread only, with rendering held off for the
    moment it takes (a callback meanwhile leaves the host's silence in its outputs). midi()
    runs on the MIDI input thread and is dropped while the MIDI clock stalls, while the
    controller layer is re-scanned and after prepareExit(). The re-scan runs on Qt's pool;
    prepareExit() and the destructor wait for it.
*/
class PellorEngine : public QObject, public PellorNode, public PellorTimer::TimeReceiver, public zemDeviceListObserver
{
    Q_OBJECT

public:
    /** The node "/Engine" on map, with its locations, browser keys, first properties and
        tuning constants; the saved engine state is attached until initEngine() ends. */
    PellorEngine(StateMap* map, PellorTimer* timer, zemDeviceManager* manager);
    ~PellorEngine() override;
    PellorEngine(const PellorEngine&) = delete;
    PellorEngine& operator=(const PellorEngine&) = delete;

    /** Builds every engine part, control and controller object in their fixed order,
        reporting to progress (may be null); control is the registry of the waveform stores. */
    void initEngine(IProgressInterface* progress, WaveformViewControl* control);
    /** One pass of keeping the application alive during assembly. */
    void compileDependentIdle();
    /** Identifies and activates the controllers; restores the keyboard mapping. */
    void initControllerDeviceHandler();
    /** Re-scans the controllers (any thread; serialised with other re-scans). */
    void refreshControllerDeviceHandler();

    /** One audio callback (audio thread): master pair, deck outputs, cue pair, deck
        inputs, device inputs, frames. */
    void audio(float** master, float** deckOutputs, float** cue, float** deckInputs, const float** deviceInputs,
               int frames);
    /** One batch of MIDI input of one port (MIDI thread). */
    void midi(zemMidiInDevice* device, zemMidiMessage* messages, int count);
    /** A key press or release from the GUI. */
    void processKeyboardData(const KeyPressEvent& event);
    /** The end of the program is coming: MIDI is dropped from now on and the controller
        layer stores its mapping files. Whether every mapping file was written;
        failedMappings (may be null) receives the paths of those that were not, whose old
        files stay. Only the first call does the work; later ones repeat its answer. */
    bool prepareExit(QStringList* failedMappings = nullptr);

    /** Whether the last write of the engine state ("SaveState") reached its file; true
        before any. */
    bool stateSaved() const { return m_stateSaved.load(); }

    /** The engine's broadcaster, for observers outside the engine root; null before
        initEngine(). Not counted. */
    EngineListener* engineListener() const { return m_engineListener.get(); }

    /** (Re)starts the window-activation timer; a negative ms means 120. */
    void checkGuiWindowActiveState(int ms);
    /** Reads the settled window-activation state. */
    void _handleGuiWindowActiveState();

    virtual void setAudioInfo(const PellorAudioInfo* info);
    virtual void setAudioDeviceManager(zemDeviceManager* manager);
    virtual void setDebugOutput(void* handler);
    void stateChanged(Property* property) override;
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;
    void notifyObserver(zemDeviceListObserverEventType event,
                        zemObservable<zemDeviceListObserverEventType>* source) override;

    /** The node of the folder locations. */
    LocationControl* locationControl() const { return m_locationControl.get(); }
    /** The controller layer; null before initEngine(). */
    ControllerDeviceHandler* controllerDeviceHandler() const { return m_controllerDeviceHandler.get(); }
    /** The command interface. */
    EngineWrapper* commandInterface() const { return m_engineWrapper.get(); }
    /** The application folder the locations derive from. */
    QString applicationPath() const { return m_applicationPath; }
    /** The exponential average of the clock's step between two idle ticks, in seconds. */
    double smoothedIdleInterval() const { return m_smoothedIdleInterval.load(std::memory_order_relaxed); }
    /** How many effect slots each deck got. */
    int effectsPerDeck() const;

public slots:
    /** The 40 ms idle tick (main thread); nothing before initEngine() ends. */
    virtual void idle();

private:
    zem::refptr<Property> _register(const char* name, const State& initial, bool observe, bool force, bool persistent);
    void _progress(IProgressInterface* progress, float value, const char* text, int number = -1);
    void _loadConstants(StateMap* map);
    /** Sets the render device up for a rate and block size with rendering held off;
        false when the callback did not leave the render in time (tried again later). */
    bool _setupHeldOff(double sampleRate, int blockSize);
    /** After m_setupPending was raised: waits (bounded) until no callback renders. */
    bool _waitUntilTheCallbackLeftTheRender();
    void _startControllerRefresh();
    void _waitForControllerRefreshes();
    void _waitUntilNoMidiCallIsInside();
    static void _silence(float** pair, int channels, int frames);

    zemDeviceManager* m_deviceManager = nullptr;
    PellorEngineHandler* m_engineHandler = nullptr;
    zem::refptr<LocationControl> m_locationControl;
    zem::refptr<BrowserControl> m_browserControl;
    zem::refptr<EngineWrapper> m_engineWrapper;
    zem::refptr<EngineListener> m_engineListener;
    std::atomic<bool> m_stateSaved {true};
    bool m_exitPrepared = false;
    bool m_mappingsStored = true;
    QStringList m_failedMappings;
    zem::refptr<Device> m_device;
    zem::refptr<Sequencer> m_sequencer;
    zem::refptr<ControllerDeviceHandler> m_controllerDeviceHandler;
    zem::refptr<PellorTimer> m_clock;
    zem::refptr<RefcountedStateNode> m_controlStates;
    zem::refptr<RefcountedStateNode> m_controlStatesForFaders;
    zem::refptr<Property> m_guiWindowActiveState;
    zem::refptr<Property> m_guiPid;
    zem::refptr<Property> m_supportedFileTypes;
    zem::refptr<Property> m_pellorInitialized;
    zem::refptr<Property> m_mixerMode;
    zem::refptr<Property> m_saveState;
    zem::refptr<Property> m_midiPanic;
    zem::refptr<Property> m_writeMetaData;
    zem::refptr<Property> m_readMetaData;
    zem::refptr<WaveFormControl> m_waveFormControl;

    // Written on the main thread, read by the audio callback.
    std::atomic<double> m_sampleRate {44100.0};
    // The largest block seen or announced; the callback raises it and asks for a set-up.
    std::atomic<int> m_largestBlockSize {0};
    std::atomic<bool> m_exiting {false};
    bool m_initialized = false;

    juce::MessageManager* m_messageManager = nullptr;
    bool m_ownsMessageManager = false;
    QString m_applicationPath;

    zem::refptr<PreferencesControl> m_preferencesControl;
    zem::refptr<AssignmentLearner> m_assignmentLearner;
    std::vector<zem::refptr<PellorNode>> m_deckNodes;
    std::vector<zem::refptr<DeckControl>> m_deckControls;
    std::vector<zem::refptr<MixerControl>> m_mixerControls;
    std::vector<zem::refptr<FxRackControl>> m_fxRackControls;
    std::vector<zem::refptr<FxControl>> m_fxControls;
    std::vector<zem::refptr<ControlCalibrationControl>> m_calibrationControls;
    zem::refptr<MasterControl> m_masterControl;
    zem::refptr<HyperFXControl> m_hyperFxControl;
    zem::refptr<SequencerControl> m_sequencerControl;
    zem::refptr<ToolBarControl> m_toolBarControl;
    zem::refptr<SnapshotControl> m_snapshotControl;
    zem::refptr<GigTimerControl> m_gigTimerControl;

    QTimer* m_idleTimer = nullptr;
    // Read by the MIDI thread without a lock.
    std::atomic<double> m_smoothedIdleInterval {0.0};
    const double m_midiPanicThreshold = 5.0;
    // Audio thread only.
    double m_lastMasterTempo = 0.0;
    QMutex* m_refreshLock = nullptr;

    // Set-up hand-over between the main thread and the callback.
    std::atomic<bool> m_setupRequested {false};
    std::atomic<bool> m_setupPending {false};
    std::atomic<bool> m_inRender {false};
    // The block size the device was last set up for; 0 until the first set-up.
    std::atomic<int> m_preparedBlockSize {0};

    // MIDI hand-over: the handler the MIDI thread may call, the calls inside it, and the
    // re-scans that keep it out.
    std::atomic<ControllerDeviceHandler*> m_midiTarget {nullptr};
    std::atomic<int> m_midiCallsInside {0};
    std::atomic<int> m_refreshesRunning {0};
    std::mutex m_refreshesLock;
    std::condition_variable m_refreshesDone;
    int m_refreshesQueued = 0;
};
