/*
 * Assembles the whole engine, drives it at run time and takes it apart again. The constructor
 * prepares properties, saved state and constants; initEngine() then builds controls, MIDI and the
 * render device, and starts the idle timer. Audio and MIDI calls may arrive while the main thread
 * changes what they use, so atomic flags and counters hold them off: the side making a change
 * raises a flag and waits for calls already inside to leave. Controller re-scans run on the thread
 * pool and are counted, so that shutdown can wait for them.
 */
#include "app/engine/PellorEngine.h"

#include "app/AppLog.h"
#include "app/engine/IProgressInterface.h"
#include "app/engine/PellorAudioInfo.h"
#include "app/resources/BuiltInResources.h"
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "audiofiles/metadata/IPodManagerImp.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyPressEvent.h"
#include "controls/app/BrowserControl.h"
#include "controls/app/GigTimerControl.h"
#include "controls/app/LocationControl.h"
#include "controls/app/PreferencesControl.h"
#include "controls/app/SequencerControl.h"
#include "controls/app/ToolBarControl.h"
#include "controls/base/ControlStates.h"
#include "controls/deck/CalibrationControl.h"
#include "controls/deck/DeckControl.h"
#include "controls/deck/SpeedControl.h"
#include "controls/effects/FxControl.h"
#include "controls/effects/FxRackControl.h"
#include "controls/effects/HyperFXControl.h"
#include "controls/mixer/MasterControl.h"
#include "controls/mixer/MixerControl.h"
#include "controls/snapshots/SnapshotControl.h"
#include "controls/waveform/WaveFormControl.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/api/MasterSectionWrapper.h"
#include "engine/clock/Sequencer.h"
#include "engine/mixer/Device.h"
#include "devices/manager/zemDeviceManager.h"
#include "engine/sources/CDPlayerImp.h"
#include "foundation/base/FatalError.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/files/SimpleLoader.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StatePreferences.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/HighPerformanceTimer.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/PingTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/SharedUtils.h"

#include <juce_events/juce_events.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace {

// Used both for restoring in the constructor and for saving in stateChanged(), so the two must go
// on sharing one name.
const char* const kStateFileName = "PellorEngineState.xml";
// Passed to the reader, the writer and the snapshot control alike. Changing it affects how
// existing state files are matched.
const char* const kStateRevision = "1.0.0";
const char* const kTeardown = "virtual PellorEngine::~PellorEngine()";
const char* const kProgressComment = "Splash screen progress message";
// One tick every 40 ms gives about 25 idle calls a second; a requested engine set-up therefore
// normally waits no longer than that.
const int kIdleIntervalMs = 40;
const int kWindowStateSettleMs = 120;
// How long a set-up waits for the callback to leave the render before trying again.
const int kRenderHoldOffMs = 1000;

// The fallback answers both for a missing property and for one whose translator is of another
// type, so callers need no null test of their own.
bool twoStateValue(const zem::refptr<Property>& property, bool fallback)
{
    auto* translator = property ? dynamic_cast<TwoStateTranslator*>(property->translator()) : nullptr;
    return translator ? translator->state() : fallback;
}

void waitBriefly()
{
    // In microseconds. The waiting loops sleep between polls instead of spinning on a core that
    // the awaited audio or MIDI thread may need.
    QThread::usleep(200);
}

} // namespace

// --- PellorEngineHandler ---------------------------------------------------------------

PellorEngineHandler::PellorEngineHandler(PellorEngine* engine)
    : m_engine(engine)
{
}

PellorEngineHandler::~PellorEngineHandler()
{
    if (m_timer.isActive())
        m_timer.stop();
}

void PellorEngineHandler::start(int ms)
{
    // Starting a running timer restarts it, so a burst of changes yields a single call. With 120
    // ms, changes at 0 and 100 ms lead to one call at about 220 ms.
    m_timer.start(ms, this);
}

void PellorEngineHandler::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // The basic timer repeats by nature; stopping it here makes each start() count for one call
    // only.
    m_timer.stop();
    m_engine->_handleGuiWindowActiveState();
}

// --- Construction ----------------------------------------------------------------------

PellorEngine::PellorEngine(StateMap* map, PellorTimer* timer, zemDeviceManager* manager)
    : QObject(nullptr)
    , PellorNode(nullptr, std::string(), nullptr, nullptr)
    , m_deviceManager(manager)
    , m_clock(timer)
{
    // The built-in constants are the fallback of the tuning constants below.
    Pellor::initBuiltInResources();

    m_idleTimer = new QTimer;
    m_refreshLock = new QMutex;
    // Has no QObject parent, like the idle timer, so the destructor deletes both explicitly.
    m_engineHandler = new PellorEngineHandler(this);

    QSettings settings(QStringLiteral("Brixel"), QStringLiteral("Zorvane"));
    connect(m_idleTimer, &QTimer::timeout, this, &PellorEngine::idle);

    QString applicationPath = settings.value(QStringLiteral("ApplicationPath")).toString();
    // Without a stored setting the directory of the running executable serves as the base path.
    if (applicationPath.isEmpty())
        applicationPath = QCoreApplication::applicationDirPath();
    m_applicationPath = QDir::cleanPath(applicationPath);

    // The id and the map come before any registration, because properties and child nodes are
    // addressed by paths below this node, such as /Engine/Preferences/AutoSetupKnownDevices.
    setId("Engine");
    setStateMap(map);

    // First of the child controls, because the state file and the constants file are both found
    // through the locations it provides.
    m_locationControl = new LocationControl(this, nullptr, map);
    addChildNode(m_locationControl.get());
    m_locationControl->initFirstStage();

    // Attached until initEngine() ends: every unforced persistent property registered
    // meanwhile takes its saved value.
    {
        const QString stateFile = LocationControl::getLocation(map, "StatePath").filePath(kStateFileName);
        zem::refptr<StateDeSerializer> restore(
            new StateDeSerializer(stateFile, map, QString::fromLatin1(kStateRevision), QString(), QString(), false));
    }

    Pellor::Singleton<FModImp>::create();

    // The list arrives separated by semicolons and is stored separated by commas: "*.wav;*.mp3"
    // becomes "*.wav,*.mp3".
    QStringList patterns = QString(getSupportedFilesList().toRawUTF8()).split(QLatin1Char(';'));
    m_supportedFileTypes =
        _register("SupportedFileTypes",
                  StringListTranslator::createInitialState(0, 0, patterns.join(QLatin1Char(',')).toStdString()),
                  controls::kNotObserved, controls::kForced, controls::kNotListed);
    m_pellorInitialized =
        _register("PellorInitialized", TwoStateTranslator::createInitialState(false, false, "No", "Yes"),
                  controls::kObserved, controls::kUnforced, controls::kListed);
    m_midiPanic = _register("MidiPanic", TwoStateTranslator::createInitialState(false, false, "No", "Yes"),
                            controls::kNotObserved, controls::kUnforced, controls::kNotListed);
    m_writeMetaData = _register("WriteMetaData", TwoStateTranslator::createInitialState(true, true, "No", "Yes"),
                                controls::kObserved, controls::kUnforced, controls::kNotListed);
    m_readMetaData = _register("ReadMetaData", TwoStateTranslator::createInitialState(true, true, "No", "Yes"),
                               controls::kObserved, controls::kUnforced, controls::kNotListed);
    _register("BlockEffectUpdates", TwoStateTranslator::createInitialState(false, false, "No", "Yes"),
              controls::kNotObserved, controls::kUnforced, controls::kNotListed);

    m_browserControl = new BrowserControl(this, map);
    addChildNode(m_browserControl.get());

    timer->setEngine(this);

    m_locationControl->setBasePath(m_applicationPath);

    // Must precede initEngine(), which reads the number of effects per deck from /Constants/.
    _loadConstants(map);

    // From here on the clock calls timeUpdate(), so the MidiPanic property that it switches has
    // been registered above.
    timer->registerReceiver(this);
    m_timer = zem::weakptr<PellorTimer>(timer);

    if (m_deviceManager)
        m_deviceManager->addObserver(this);
}

zem::refptr<Property> PellorEngine::_register(const char* name, const State& initial, bool observe, bool force,
                                              bool persistent)
{
    return registerProperty(name, initial, observe, force, persistent);
}

void PellorEngine::_loadConstants(StateMap* map)
{
    // A constants file on disk takes precedence over the built-in one. An empty path, a path that
    // is no regular file and a failed load all lead on to the built-in resource, and only when
    // that fails too is the error fatal.
    const QString path = LocationControl::getLocation(map, "ConstantsPath").path();
    if (!path.isEmpty() && QFileInfo(path).isFile() && SimpleLoader::load(path, map, QString())) {
        qCInfo(lcApp) << "Constants file loaded from" << path << "successfully !";
        return;
    }
    if (SimpleLoader::load(QStringLiteral(":/Constants/Constants.txt"), map, QString())) {
        qCInfo(lcApp) << "Constants loaded from qrc!";
        return;
    }
    Pellor::fatalError(QString::asprintf("Constants file could not be loaded from %s!", path.toUtf8().constData()));
}

int PellorEngine::effectsPerDeck() const
{
    // Effects are stored in one list for all decks: 16 effects on 4 decks give 4 per deck. The
    // test for no decks avoids a division by zero before initEngine() has run.
    return m_deckControls.empty() ? 0 : int(m_fxControls.size() / m_deckControls.size());
}

// --- Teardown --------------------------------------------------------------------------

PellorEngine::~PellorEngine()
{
    qCDebug(lcApp).noquote() << kTeardown;
    if (m_engineListener)
        m_engineListener->setMuted(true);

    // Nothing may reach the controller layer or the render device once they go: no more
    // ticks, no re-scan running, no MIDI call inside.
    m_idleTimer->stop();
    // Makes idle() return at once, should it still be called while members are being released.
    m_initialized = false;
    // Also raises the exiting flag for good, so a late device notification starts no new re-scan
    // on an engine that is going away.
    _waitForControllerRefreshes();
    // Cleared before the wait: calls arriving later find no target, and those that already took
    // the pointer are counted and waited for. In the opposite order a call could slip in between.
    m_midiTarget.store(nullptr);
    _waitUntilNoMidiCallIsInside();
    // A callback the client still makes from here on leaves silence and touches nothing
    // that goes below.
    m_setupPending.store(true);
    _waitUntilTheCallbackLeftTheRender();
    // A second barrier besides the pending flag: audio() takes a prepared size of 0 as not ready
    // and writes silence.
    m_preparedBlockSize.store(0);

    m_controllerDeviceHandler = nullptr;
    m_controlStates = nullptr;
    m_controlStatesForFaders = nullptr;
    // Loaders hold the device for a moment while they report: stopped first, the device
    // goes here and not on one of them.
    if (m_device)
        m_device->stopLoading();
    m_device = nullptr;

    // The controls, the sequencer and the command interface use the file services: they
    // go before the services do.
    m_gigTimerControl = nullptr;
    // Controls are released one by one instead of being left to the member destructors, whose
    // order would follow the declarations in the class and not these dependencies.
    m_snapshotControl = nullptr;
    m_toolBarControl = nullptr;
    m_sequencerControl = nullptr;
    m_hyperFxControl = nullptr;
    m_masterControl = nullptr;
    m_calibrationControls.clear();
    m_fxControls.clear();
    m_fxRackControls.clear();
    m_mixerControls.clear();
    m_deckControls.clear();
    m_deckNodes.clear();
    m_assignmentLearner = nullptr;
    m_preferencesControl = nullptr;
    m_waveFormControl = nullptr;
    m_sequencer = nullptr;
    // Goes after the controls and the sequencer, which were created with access to it directly or
    // through the listener.
    m_engineWrapper = nullptr;

    qCDebug(lcApp).noquote() << kTeardown << "Deleting singletons...";
    Pellor::Singleton<PeakFileManagerImp>::destroy();
    Pellor::Singleton<AudioFileManagerImp>::destroy();
    Pellor::Singleton<IPodManagerImp>::destroy();
    // Detached before it is deleted, so that JUCE does not log through a dangling pointer.
    if (juce::Logger* logger = juce::Logger::getCurrentLogger()) {
        juce::Logger::setCurrentLogger(nullptr);
        delete logger;
    }
    Pellor::Singleton<FModImp>::destroy();

    // The engine's workers stopped with the objects that own them above.
    qCDebug(lcApp).noquote() << kTeardown << "Stopping all threads ?!...";
    Pellor::Singleton<CDPlayerImp>::destroy();

    qCDebug(lcApp).noquote() << kTeardown << "Deallocating Manager...";
    // Only an instance that initEngine() caused to be created is deleted; one that the host
    // already had stays the host's.
    if (m_ownsMessageManager)
        juce::MessageManager::deleteInstance();
    m_messageManager = nullptr;
    m_ownsMessageManager = false;

    qCDebug(lcApp).noquote() << kTeardown << "Deleting EngineHandler...";
    delete m_engineHandler;
    m_engineHandler = nullptr;

    qCDebug(lcApp).noquote() << kTeardown << "Done.";
    // The local reference keeps the clock alive during the call. Unregistering ends the
    // timeUpdate() calls into this object.
    if (zem::refptr<PellorTimer> clock = m_clock)
        clock->unregisterReceiver(this);
    m_timer.reset();
    // No thread can hold or want this lock any more, because the re-scans were waited for above.
    delete m_refreshLock;
    m_refreshLock = nullptr;
    delete m_idleTimer;
    m_idleTimer = nullptr;

    m_guiWindowActiveState = nullptr;
    m_guiPid = nullptr;
    m_supportedFileTypes = nullptr;
    m_pellorInitialized = nullptr;
    m_mixerMode = nullptr;
    m_saveState = nullptr;
    m_midiPanic = nullptr;
    m_writeMetaData = nullptr;
    m_readMetaData = nullptr;
    m_clock = nullptr;
    m_engineListener = nullptr;
    m_browserControl = nullptr;
    m_locationControl = nullptr;
}

// --- Assembly --------------------------------------------------------------------------

void PellorEngine::_progress(IProgressInterface* progress, float value, const char* text, int number)
{
    // Progress reporting is optional, so a null interface just skips it.
    if (!progress)
        return;
    QString message = staticMetaObject.tr(text, kProgressComment);
    // A negative number means that the text has no placeholder; deck numbers from 0 upwards
    // replace %1.
    if (number >= 0)
        message = message.arg(number);
    progress->setProgress(value, message);
}

// Lets the splash screen repaint and queued events run between the steps of the assembly. As
// idle() does nothing until initEngine() has finished, this mostly pumps events. Handlers can
// therefore run while the engine is half built and must cope with members that are still null.
void PellorEngine::compileDependentIdle()
{
    idle();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PellorEngine::initEngine(IProgressInterface* progress, WaveformViewControl* control)
{
    StateMap* map = stateMap();
    HighPerformanceTimer stopwatch(QStringLiteral("PellorEngine::initEngine"));

    // 1. Services.
    m_messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // Decided before getInstance(), which creates a missing instance and would hide who was first.
    // The destructor relies on this flag.
    m_ownsMessageManager = m_messageManager == nullptr;
    m_messageManager = juce::MessageManager::getInstance();
    Pellor::Singleton<PeakFileManagerImp>::create();
    Pellor::Singleton<AudioFileManagerImp>::create();
    Pellor::Singleton<IPodManagerImp>::create();
    Pellor::Singleton<CDPlayerImp>::create();
    compileDependentIdle();

    // 2. Engine interfaces. The listener carries the command interface before any
    // control exists: controls look it up once, when they are made.
    m_engineListener = new EngineListener(map);
    m_engineWrapper = new EngineWrapper;
    // Connected here although the wrapper has no device yet; that follows in step 10 through
    // setDevice().
    m_engineListener->setEngineWrapper(m_engineWrapper.get());
    m_engineListener->attachTimer(m_clock.get());
    // A negative constant counts as no effects, which keeps the reserve and the loop below valid;
    // a missing one gives 4.
    const int numFx = std::max(0, StatePreferences(map, "/Constants/").intValue("NumFX", 4));
    stopwatch.endLap(QStringLiteral("Preinitialize"));

    // 3. Control layer.
    _progress(progress, 0.4f, QT_TRANSLATE_NOOP("PellorEngine", "Creating control layer ..."));
    compileDependentIdle();
    m_controlStates = new RefcountedStateNode(this, "ControlStates", map);
    m_controlStatesForFaders = new RefcountedStateNode(this, "ControlStatesForFaders", map);
    m_preferencesControl = new PreferencesControl(this, m_engineListener.get(), map);
    addChildNode(m_preferencesControl.get());
    stopwatch.endLap(QStringLiteral("Creating control layer ..."));

    // 4. Assignment system.
    _progress(progress, 0.4f, QT_TRANSLATE_NOOP("PellorEngine", "Initializing Assignment system ..."));
    compileDependentIdle();
    m_assignmentLearner = new AssignmentLearner(this, map);
    addChildNode(m_assignmentLearner.get());
    m_assignmentLearner->setRootPath(LocationControl::getLocation(map, "AssignmentPath").path());
    m_deckNodes.reserve(4);
    m_deckControls.reserve(4);
    m_mixerControls.reserve(4);
    m_fxRackControls.reserve(4);
    // Room for all decks at once, for example 4 effects times 4 decks, so the list does not
    // reallocate while it is filled.
    m_fxControls.reserve(size_t(numFx) * 4);
    stopwatch.endLap(QStringLiteral("Initializing Assignment system ..."));

    // 5. Decks.
    for (unsigned i = 0; i < 4; ++i) {
        _progress(progress, 0.45f, QT_TRANSLATE_NOOP("PellorEngine", "Creating deck ... %1"), int(i));
        compileDependentIdle();
        zem::refptr<PellorNode> deckNode(
            new PellorNode(this, zem::Node::numeratedNodeName("Deck", i), map, m_engineListener.get()));
        // The tree runs from the deck node to the deck control and the mixer, from the mixer to
        // the effect rack, and from the rack to the effects. The lists hold references to the same
        // objects for direct access by index.
        m_deckNodes.push_back(deckNode);
        addChildNode(deckNode.get());

        zem::refptr<DeckControl> deck(new DeckControl(deckNode.get(), i, m_engineListener.get(), map, m_clock.get()));
        m_deckControls.push_back(deck);
        deckNode->addChildNode(deck.get());

        zem::refptr<MixerControl> mixer(new MixerControl(deckNode.get(), int(i), m_engineListener.get(), map));
        m_mixerControls.push_back(mixer);

        zem::refptr<FxRackControl> rack(new FxRackControl(mixer.get(), i, m_engineListener.get(), map));
        m_fxRackControls.push_back(rack);
        mixer->addChildNode(rack.get());

        for (int j = 0; j < numFx; ++j) {
            zem::refptr<FxControl> effect(
                new FxControl(rack.get(), int(i), j, m_engineListener.get(), map, m_clock.get()));
            // Appended deck by deck, so effect j of deck i lies at i * numFx + j: with 4 effects
            // per deck, effect 1 of deck 2 is entry 9. Changing the loop order would break that
            // layout.
            m_fxControls.push_back(effect);
            rack->addChildNode(effect.get());
        }
        deckNode->addChildNode(mixer.get());
        stopwatch.endLap(QStringLiteral("Creating deck ... %1").arg(i));
    }

    // 6. Calibration.
    m_calibrationControls.reserve(4);
    for (int i = 0; i < 4; ++i) {
        // Calibration hangs below the preferences control and not below its deck, so its nodes are
        // made outside the deck loop.
        zem::refptr<ControlCalibrationControl> calibration(
            new ControlCalibrationControl(m_preferencesControl.get(), i, m_engineListener.get(), map));
        m_calibrationControls.push_back(calibration);
        m_preferencesControl->addChildNode(calibration.get());
    }
    stopwatch.endLap(QStringLiteral("ControlCalibrationControl"));
    compileDependentIdle();

    // 7. Master and application controls.
    m_masterControl = new MasterControl(this, m_engineListener.get(), map, m_clock.get());
    addChildNode(m_masterControl.get());
    m_hyperFxControl = new HyperFXControl(this, m_engineListener.get(), map);
    addChildNode(m_hyperFxControl.get());
    m_sequencerControl = new SequencerControl(this, m_engineListener.get(), map);
    addChildNode(m_sequencerControl.get());
    m_toolBarControl = new ToolBarControl(this, m_engineListener.get(), map);
    addChildNode(m_toolBarControl.get());
    m_waveFormControl = new WaveFormControl(this, m_engineListener.get(), map, control);
    addChildNode(m_waveFormControl.get());
    m_gigTimerControl = new GigTimerControl(m_clock.get(), this, m_engineListener.get(), map);
    addChildNode(m_gigTimerControl.get());
    stopwatch.endLap(QStringLiteral("Creating samplers ..."));

    // 8. Engine properties.
    _progress(progress, 0.5f, QT_TRANSLATE_NOOP("PellorEngine", "Creating assignments infrastructure ..."));
    compileDependentIdle();
    m_guiWindowActiveState =
        _register("GuiWindowActiveState", TwoStateTranslator::createInitialState(false, false, "Off", "On"),
                  controls::kObserved, controls::kUnforced, controls::kListed);
    m_guiPid = _register("GuiPid", StringTranslator::createInitialState(std::string(), false), controls::kObserved,
                         controls::kForced, controls::kListed);
    m_mixerMode = _register("MixerMode", TwoStateTranslator::createInitialState(true, true, "External", "Internal"),
                            controls::kObserved, controls::kUnforced, controls::kListed);
    m_saveState = _register("SaveState", ActionTriggerTranslator::createInitialState(false, false, "", ""),
                            controls::kObserved, controls::kForced, controls::kNotListed);

    // 9. MIDI.
    _progress(progress, 0.55f, QT_TRANSLATE_NOOP("PellorEngine", "Initializing MIDI subsystem ..."));
    compileDependentIdle();
    // Created after the decks but before the controller handler, which receives it as a
    // constructor argument.
    m_sequencer = new Sequencer(m_engineListener.get(), m_engineWrapper.get());
    m_controllerDeviceHandler = new ControllerDeviceHandler(this, map, m_assignmentLearner.get(), m_sequencer.get(),
                                                            m_clock.get(), m_deviceManager);
    addChildNode(m_controllerDeviceHandler.get());
    // The paths are set before the handler is published below, so no incoming message meets a
    // handler without them.
    m_controllerDeviceHandler->setAssignmentPath(LocationControl::getLocation(map, "AssignmentPath").path());
    m_controllerDeviceHandler->setUserAssignmentPath(LocationControl::getLocation(map, "UserAssignmentPath").path());
    m_controllerDeviceHandler->setMIDITranslatorPath(LocationControl::getLocation(map, "MIDITranslatorPath").path());
    m_masterControl->setControllerDeviceHandler(m_controllerDeviceHandler.get());
    if (Property* ping = map->getProperty("/Ping"))
        ping->replace(PingTranslator::createInitialState(), true);
    // This opens the door for MIDI: until now midi() found a null target and dropped its messages.
    // It comes last in the step so that the handler is complete.
    m_midiTarget.store(m_controllerDeviceHandler.get());
    compileDependentIdle();
    stopwatch.endLap(QStringLiteral("Creating assignments infrastructure ..."));

    // 10. Render device.
    _progress(progress, 0.6f, QT_TRANSLATE_NOOP("PellorEngine", "Creating DSP ..."));
    compileDependentIdle();
    m_device = new Device(m_engineListener.get(), m_locationControl.get(), m_clock.get());
    // From here on the wrapper reaches the render device. The audio callback still writes silence,
    // because no block size has been prepared before the first set-up.
    m_engineWrapper->setDevice(m_device.get());
    m_engineWrapper->setSequencer(m_sequencer.get());
    m_sequencer->stopSequencer(false);
    compileDependentIdle();
    // The wrapper may have no master section, in which case the metronome sample is not set.
    if (MasterSectionWrapper* master = m_engineWrapper->masterSection())
        master->setMetronomFilename(juce::String::fromUTF8(
            LocationControl::getLocation(map, "MetronomeSamplePath").path().toUtf8().constData()));
    m_snapshotControl = new SnapshotControl(m_clock.get(), QString::fromLatin1(kStateRevision), this, "Snapshots", map);
    addChildNode(m_snapshotControl.get());
    m_snapshotControl->setLocation(LocationControl::getLocation(map, "SnapshotPath"));
    m_snapshotControl->init();
    stopwatch.endLap(QStringLiteral("Creating DSP ..."));

    // 11.
    _progress(progress, 0.65f, QT_TRANSLATE_NOOP("PellorEngine", "Creating DSP ..."));
    for (int k = 0; k < 4; ++k)
        compileDependentIdle();

    // 12. Controller auto-setup.
    zem::refptr<Property> autoSetup(map->getProperty("/Engine/Preferences/AutoSetupKnownDevices"));
    if (autoSetup && dynamic_cast<TwoStateTranslator*>(autoSetup->translator()) && twoStateValue(autoSetup, false)) {
        zem::refptr<Property> autoDetect(map->getProperty("/Engine/ControllerDevicesControl/AutoDetect"));
        if (auto* translator = autoDetect ? dynamic_cast<TwoStateTranslator*>(autoDetect->translator()) : nullptr)
            translator->toggle(true);
    }

    // 13. Audio device manager.
    _progress(progress, 0.7f, QT_TRANSLATE_NOOP("PellorEngine", "Initializing audio device manager ..."));
    compileDependentIdle();
    setAudioDeviceManager(m_deviceManager);
    compileDependentIdle();
    compileDependentIdle();

    // 14. From here on properties start from their initial values.
    map->setStateDeSerializer(nullptr);
    stopwatch.endLap(QStringLiteral("Initializing audio device manager ..."));

    // 15. Every observer hears the restored values once.
    _progress(progress, 0.75f, QT_TRANSLATE_NOOP("PellorEngine", "Updating observers..."));
    qCDebug(lcApp) << "Updating observers";
    // Comes after the deserializer was detached and all controls exist, so that each observer
    // meets a complete engine and final values.
    map->updateObservers();
    stopwatch.endLap(QStringLiteral("Updating observers"));
    qCDebug(lcApp) << "Initialization done.";

    // 16.
    m_initialized = true;
    // The timer starts last. The first tick carries out a set-up that setAudioInfo() or the
    // callback requested while the engine was still being built.
    m_idleTimer->setInterval(kIdleIntervalMs);
    m_idleTimer->start();
}

void PellorEngine::initControllerDeviceHandler()
{
    // Does nothing before initEngine() has created the handler.
    if (m_controllerDeviceHandler)
        m_controllerDeviceHandler->init(true);
}

// --- Run time --------------------------------------------------------------------------

void PellorEngine::_silence(float** pair, int channels, int frames)
{
    // A missing channel array and a missing single channel are both allowed, as not every output
    // need be connected.
    if (!pair)
        return;
    for (int c = 0; c < channels; ++c)
        if (pair[c])
            std::fill(pair[c], pair[c] + frames, 0.0f);
}

void PellorEngine::audio(float** master, float** deckOutputs, float** cue, float** deckInputs,
                         const float** deviceInputs, int frames)
{
    StateMap* map = stateMap();
    // Records the audio thread's identity anew on every callback, since the device may switch
    // threads.
    if (map)
        map->captureRTThreadId();
    PellorTimer* clock = m_clock.get();
    // Runs even when the block ends up silent, so scheduled calls are not held up by a pending
    // set-up.
    clock->processScheduledRealTimeCalls();

    // Buffers grow on the main thread: a longer block than ever asks for a set-up at the
    // next idle tick and meanwhile renders in pieces of the present size.
    if (frames > m_largestBlockSize.load(std::memory_order_relaxed)) {
        // The size is stored before the request is released, so idle(), which acquires the
        // request, sees at least this size. A block of 1024 frames after a largest of 256 stores
        // 1024 and asks once; later blocks of 1024 no longer enter here.
        m_largestBlockSize.store(frames, std::memory_order_relaxed);
        m_setupRequested.store(true, std::memory_order_release);
    }

    // Raised before the pending flag is read, while _setupHeldOff() raises the pending flag before
    // it reads this one. With sequentially consistent access at least one side sees the other, so
    // rendering and set-up cannot overlap.
    m_inRender.store(true);
    // Acquiring the prepared size makes what the set-up wrote visible to this thread before it
    // renders.
    if (m_setupPending.load() || m_preparedBlockSize.load(std::memory_order_acquire) == 0 || !m_device) {
        m_inRender.store(false);
        // The buffers are cleared because the client plays whatever they hold. Two channels each
        // go to master and cue, and eight to the deck outputs.
        _silence(master, 2, frames);
        _silence(cue, 2, frames);
        _silence(deckOutputs, 8, frames);
        return;
    }

    const double sampleRate = m_sampleRate.load(std::memory_order_relaxed);
    // Advanced first, so that the bar phase and the tempo read next belong to this block.
    m_sequencer->run();
    double barPhase = m_sequencer->getBarPhase();
    double tempo = m_sequencer->getTempo();
    m_engineWrapper->setMasterSyncInfo(tempo, barPhase);
    // An exact comparison is enough, because the last value is stored unchanged. A steady tempo
    // thus skips the resync and the notifications on every further block.
    if (!(tempo == m_lastMasterTempo)) {
        m_engineWrapper->resyncToMaster();
        m_lastMasterTempo = tempo;
        m_engineListener->setMasterTempo(tempo);
        m_sequencer->setTempo(tempo, false);
    }

    // These starting values go on to setMasterInfo() when the device reports no master deck and no
    // next tempo.
    int masterDeck = -1;
    double next16Tempo = -1.0;
    double next16Position = -1.0;
    bool nudging = false;
    m_device->audio(master, deckOutputs, cue, deckInputs, deviceInputs, frames, masterDeck, tempo, barPhase,
                    next16Tempo, next16Position, nudging);
    // Lowered as soon as the device is done, which keeps the wait of a set-up short. The release
    // makes the render's writes visible to the waiting thread.
    m_inRender.store(false, std::memory_order_release);

    next16Position /= 1000.0 * sampleRate;
    m_sequencer->setMasterInfo(masterDeck, tempo, barPhase, frames / sampleRate, next16Tempo, next16Position, nudging);
    // Time advances by the length of the audio rendered, in seconds: 512 frames at 48000 Hz add
    // about 0.0107. Silent blocks return earlier and do not move this clock.
    clock->updateTime(frames / sampleRate);
}

// Prepares the engine for a rate and block size while the callback is kept out and writes silence.
// Returns false when there is no engine yet or the callback did not leave in time; the callers
// then leave a request for the next idle tick.
bool PellorEngine::_setupHeldOff(double sampleRate, int blockSize)
{
    if (!m_engineWrapper || !m_device)
        return false;
    m_setupPending.store(true);
    if (!_waitUntilTheCallbackLeftTheRender()) {
        // Lowered again on failure, since otherwise the output would stay silent until a later
        // set-up succeeded.
        m_setupPending.store(false);
        qCWarning(lcApp) << "The audio callback did not leave the render; the engine set-up waits for the next tick";
        return false;
    }
    m_sampleRate.store(sampleRate, std::memory_order_relaxed);
    m_engineWrapper->setup(sampleRate, blockSize);
    // Published only after setup() has returned, and before the pending flag falls, so the
    // callback does not see the new size together with old buffers.
    m_preparedBlockSize.store(blockSize, std::memory_order_release);
    m_setupPending.store(false);
    qCDebug(lcApp) << "Engine set up for" << sampleRate << "Hz," << blockSize << "frames";
    return true;
}

bool PellorEngine::_waitUntilTheCallbackLeftTheRender()
{
    // Polls until the flag falls, but gives up after 1000 ms so that a stalled callback cannot
    // block the main thread for good. At 200 microseconds a poll, that is at most about 5000
    // rounds.
    QElapsedTimer waited;
    waited.start();
    while (m_inRender.load()) {
        if (waited.elapsed() > kRenderHoldOffMs)
            return false;
        waitBriefly();
    }
    return true;
}

void PellorEngine::setAudioInfo(const PellorAudioInfo* info)
{
    if (!info)
        return;
    // A rate of 0 would give blocks of infinite duration: the rate stays as it is.
    const double stored = m_sampleRate.load(std::memory_order_relaxed);
    const double rate = info->sampleRate > 0 ? double(info->sampleRate) : stored;
    // The cap of 1048576 frames keeps an absurd report from overflowing the int or asking for huge
    // buffers.
    const int reported = int(std::min<std::uint32_t>(info->bufferSize, 1u << 20));
    const int largest = m_largestBlockSize.load(std::memory_order_relaxed);
    // Nothing to do when the rate is unchanged and the buffers already suffice. A report of 256
    // frames after a largest of 512 returns here: the block size grows but does not shrink.
    if (rate == stored && largest >= reported)
        return;
    const int block = std::max(largest, reported);
    m_largestBlockSize.store(block, std::memory_order_relaxed);
    m_sampleRate.store(rate, std::memory_order_relaxed);
    // The set-up below covers an earlier request, which would otherwise repeat the work at the
    // next tick.
    m_setupRequested.store(false);
    // Before the device exists this fails as a matter of course, and the request stays until
    // idle() starts working.
    if (!_setupHeldOff(rate, block))
        m_setupRequested.store(true);
}

void PellorEngine::setAudioDeviceManager(zemDeviceManager*) {}

void PellorEngine::setDebugOutput(void* handler)
{
    if (!handler)
        return;
    // The pointer must be a function with the signature of QtMessageHandler, as the cast cannot
    // check it. From here on it receives the program's Qt log messages, starting with the one
    // below.
    qInstallMessageHandler(reinterpret_cast<QtMessageHandler>(handler));
    qCInfo(lcApp) << "Installed a Message Handler Successfully!";
}

void PellorEngine::idle()
{
    if (!m_initialized)
        return;
    // Taking and clearing the request in one step means that a request the callback makes during
    // the set-up is kept for the next tick.
    if (m_setupRequested.exchange(false, std::memory_order_acquire)) {
        const double rate = m_sampleRate.load(std::memory_order_relaxed);
        if (!_setupHeldOff(rate, m_largestBlockSize.load(std::memory_order_relaxed)))
            m_setupRequested.store(true);
    }
    // Precedes process(), so the clock knows the main thread as its owner when it runs the work
    // queued for it.
    m_clock->captureOwnerThreadId();
    m_engineWrapper->idle();
    m_clock->process();
}

void PellorEngine::timeUpdate(double, double deltaTime, PellorTimer*)
{
    // Smooths the interval so that one late tick does not count as overload: a stored 0.04 and a
    // new 0.14 give 0.024 + 0.056 = 0.08. midi() reads the same value from its own thread, hence
    // the atomic.
    const double smoothed = 0.6 * m_smoothedIdleInterval.load(std::memory_order_relaxed) + 0.4 * deltaTime;
    m_smoothedIdleInterval.store(smoothed, std::memory_order_relaxed);
    const bool panic = smoothed >= m_midiPanicThreshold;
    auto* translator = m_midiPanic ? dynamic_cast<TwoStateTranslator*>(m_midiPanic->translator()) : nullptr;
    // Toggled only when the state really changes, which spares the property's observers a
    // notification on every update.
    if (translator && translator->state() != panic)
        translator->toggle(panic);
}

void PellorEngine::midi(zemMidiInDevice* device, zemMidiMessage* messages, int count)
{
    // Counted in before the checks, so that a re-scan or the teardown, having raised its
    // flag, only has to wait for the calls already inside.
    m_midiCallsInside.fetch_add(1);
    ControllerDeviceHandler* handler = m_midiTarget.load();
    // Messages are dropped, not queued, while the engine exits, a re-scan runs or the smoothed
    // interval has reached the panic threshold.
    const bool take = handler != nullptr && !m_exiting.load() && m_refreshesRunning.load() == 0
        && m_midiPanicThreshold > m_smoothedIdleInterval.load(std::memory_order_relaxed);
    if (take)
        handler->handleIncomingMidiMessage(device, messages, count);
    // Reached whether or not the messages were taken; a missed decrement would leave a re-scan or
    // the teardown waiting forever.
    m_midiCallsInside.fetch_sub(1);
}

void PellorEngine::_waitUntilNoMidiCallIsInside()
{
    // Has no time limit, so the caller must first have raised whatever keeps new calls from being
    // taken.
    while (m_midiCallsInside.load() != 0)
        waitBriefly();
}

void PellorEngine::processKeyboardData(const KeyPressEvent& event)
{
    if (m_controllerDeviceHandler)
        m_controllerDeviceHandler->handleKeyPressEvent(&event);
}

bool PellorEngine::prepareExit(QStringList* failedMappings)
{
    // The window's quit stores the mappings to report on them; the teardown asks again.
    if (!m_exitPrepared) {
        // Set before the work, so that the handler is asked only once; later calls return the
        // stored result and the same list of failed mappings.
        m_exitPrepared = true;
        qCDebug(lcApp) << "void PellorEngine::prepareExit()"
                       << "CDH PrepareExit...";
        // Re-scans first, then MIDI: the first wait raises the exiting flag that makes midi()
        // refuse messages, so the second wait can come to an end.
        _waitForControllerRefreshes();
        _waitUntilNoMidiCallIsInside();
        if (m_controllerDeviceHandler)
            m_mappingsStored = m_controllerDeviceHandler->prepareExit(&m_failedMappings);
    }
    if (failedMappings != nullptr)
        *failedMappings = m_failedMappings;
    return m_mappingsStored;
}

void PellorEngine::stateChanged(Property* property)
{
    // Properties are told apart by identity and not by name. Window activity is not handled at
    // once but after it has settled.
    if (property == m_guiWindowActiveState.get()) {
        checkGuiWindowActiveState(kWindowStateSettleMs);
    } else if (property == m_mixerMode.get()) {
        if (m_engineWrapper)
            if (MasterSectionWrapper* master = m_engineWrapper->masterSection())
                master->setInternalMixerMode(twoStateValue(m_mixerMode, true));
    } else if (property == m_saveState.get()) {
        // Only the switch to on saves; the trigger's return to off arrives here as well and is
        // ignored.
        if (twoStateValue(m_saveState, false)) {
            StateMap* map = stateMap();
            const QString file = LocationControl::getLocation(map, "StatePath").filePath(kStateFileName);
            // The pitch ranges the user chose are kept, not ones the sync widened them to.
            for (const zem::refptr<DeckControl>& deck : m_deckControls)
                if (deck && deck->speedControl() != nullptr)
                    deck->speedControl()->setSavingState(true);
            zem::refptr<StateSerializer> writer(new StateSerializer(map));
            // The prefix limits the file to properties below this node. The outcome is kept in
            // m_stateSaved, so a failed write shows there.
            m_stateSaved.store(writer->saveToFile(file, QStringList(QString::fromStdString(path() + "/")),
                                                  QString::fromLatin1(kStateRevision), nullptr));
            // Undone after the write whatever its outcome, so the speed controls return to normal
            // operation.
            for (const zem::refptr<DeckControl>& deck : m_deckControls)
                if (deck && deck->speedControl() != nullptr)
                    deck->speedControl()->setSavingState(false);
        }
    } else if (property == m_writeMetaData.get()) {
        // The side file service exists only between initEngine() and the teardown; a change
        // outside that span is ignored here.
        if (PeakFileManagerImp* sideFiles = Pellor::Singleton<PeakFileManagerImp>::theInstance_)
            sideFiles->setWriteEnabled(twoStateValue(m_writeMetaData, true));
    } else if (property == m_readMetaData.get()) {
        if (PeakFileManagerImp* sideFiles = Pellor::Singleton<PeakFileManagerImp>::theInstance_)
            sideFiles->setReadEnabled(twoStateValue(m_readMetaData, true));
    }
}

void PellorEngine::checkGuiWindowActiveState(int ms)
{
    // A negative time selects the default of 120 ms, while 0 is passed on and fires as soon as the
    // event loop gets to it.
    if (m_engineHandler)
        m_engineHandler->start(ms < 0 ? kWindowStateSettleMs : ms);
}

void PellorEngine::_handleGuiWindowActiveState()
{
    // Read to settle the value; nothing else depends on it yet.
    (void)twoStateValue(m_guiWindowActiveState, false);
}

// --- Controller re-scan ----------------------------------------------------------------

void PellorEngine::notifyObserver(zemDeviceListObserverEventType event, zemObservable<zemDeviceListObserverEventType>*)
{
    // Other device list events are ignored, since only MIDI devices take part in the re-scan.
    if (event == kMidiDeviceListChanged)
        _startControllerRefresh();
}

void PellorEngine::_startControllerRefresh()
{
    // Checking the exiting flag and counting the new re-scan happen under one lock. The shutdown
    // therefore either sees the count or prevents the start.
    const std::lock_guard<std::mutex> guard(m_refreshesLock);
    if (m_exiting.load())
        return;
    // Counted before the task is queued, so a waiter cannot see zero while a task is still on its
    // way to a pool thread.
    ++m_refreshesQueued;
    QThreadPool::globalInstance()->start([this] {
        refreshControllerDeviceHandler();
        // Told under the lock: the waiter, and with it the engine, cannot go before.
        const std::lock_guard<std::mutex> done(m_refreshesLock);
        --m_refreshesQueued;
        m_refreshesDone.notify_all();
    });
}

void PellorEngine::_waitForControllerRefreshes()
{
    // Exiting is raised under the lock that starting a re-scan takes, so none starts after.
    std::unique_lock<std::mutex> guard(m_refreshesLock);
    m_exiting.store(true);
    // Returns at once when nothing is queued, which is the case when the destructor follows an
    // earlier prepareExit(). The condition is tested again after each wake-up, as such waits may
    // end without cause.
    m_refreshesDone.wait(guard, [this] { return m_refreshesQueued == 0; });
}

void PellorEngine::refreshControllerDeviceHandler()
{
    // Two quick device changes may run on two pool threads; the lock makes the second wait for the
    // first, so the handler is rebuilt by one at a time.
    const QMutexLocker guard(m_refreshLock);
    // Tested again here because the exit may have begun while the task was queued or waited for
    // the lock.
    if (!m_controllerDeviceHandler || m_exiting.load())
        return;
    // MIDI stays out while devices are deleted and made again.
    m_refreshesRunning.fetch_add(1);
    // The running count was raised just before, so new MIDI calls turn away and this waits only
    // for those already with the handler.
    _waitUntilNoMidiCallIsInside();
    // The old devices are wound up before refreshDevices() replaces them.
    m_controllerDeviceHandler->prepareExit();
    m_controllerDeviceHandler->refreshDevices();
    // MIDI is accepted again once this reaches zero.
    m_refreshesRunning.fetch_sub(1);
}
