/*
 * Sits between the device host and the engine root: audio blocks, MIDI batches and keys come in
 * here and go on only while engine() yields a root. Setup has a fixed order: the constructor
 * registers the properties and observes the host's lists, initEngine() builds the root and
 * publishes it through the atomic m_engine, and initContent() then names the content folders and
 * hands over the audio settings. A new output selection reaches the audio callback through the
 * atomics m_masterPair and m_cuePair. The load measured around each block comes back through the
 * profiler, which idle() reads.
 */
#include "app/client/PellorClient.h"

#include "app/AppLog.h"
#include "app/engine/PellorEngine.h"
#include "app/keyboard/KeyboardHandler.h"
#include "app/vfs/zemVfs.h"
#include "app/vfs/zemVfsFileEngineHandler.h"
#include "controllers/devices/KeyPressEvent.h"
#include "devices/combined/zemCombinedDevice.h"
#include "devices/host/zemHost.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/model/zemAudioDevice.h"
#include "engine/core/PellorTimer.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/AudioRenderingProfilier.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "platform/cocoa/BundlePaths.h"
#include "platform/mach/TaskInfo.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <climits>
#include <list>
#include <utility>

namespace {

// Every 22nd tick of the 30 ms idle timer, about every 0.66 s.
constexpr int kIdleTicksPerMetricsUpdate = 22;
// A peak has to exceed this figure before it is logged; each warning then raises the limit by the
// step below.
constexpr int kFirstMemoryWarningMB = 500;
constexpr int kMemoryWarningStepMB = 100;
// 2^-20: bytes to MB.
constexpr double kBytesToMB = 9.5367431640625e-07;
// The engine takes four further pairs of deck outputs, deck inputs and routed inputs.
constexpr int kRoutedPairs = 4;

const char* const kClientPrefix = "virtual PellorClient::~PellorClient()";

/** The number in a host list's current text; false when it is none. */
bool currentNumber(const zem::refptr<Property>& property, std::uint32_t* number)
{
    // The number is left untouched on failure, so callers can preset a fallback. The whole text
    // has to be decimal digits: "44100" gives 44100, while "44100 Hz" or an empty text gives
    // false.
    Translator* translator = property ? property->translator() : nullptr;
    if (!translator)
        return false;
    bool ok = false;
    const uint value = translator->string().toUInt(&ok, 10);
    if (ok)
        *number = value;
    return ok;
}

} // namespace

void assignChannelOut(int index, float** channels, int count, float** pair)
{
    // An odd last channel belongs to no pair: 5 channels make 2 pairs. The index wraps, so with 6
    // channels (3 pairs) index 4 becomes 1 and picks channels 2 and 3.
    const int pairs = count / 2;
    // The remainder of a negative index is negative in C++, hence the correction below: with 3
    // pairs, -1 stays -1 and is then lifted to 2, which picks channels 4 and 5.
    int m = pairs > 0 ? index % pairs : 0;
    if (m < 0)
        m += pairs;
    pair[0] = channels[2 * m];
    pair[1] = channels[2 * m + 1];
}

QString applicationDirPath()
{
    // cleanPath() strips a trailing slash, so the separator has to be put back for callers that
    // append to the result.
    QString path = QDir::cleanPath(zem::platform::bundlePath());
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path;
}

PellorClient::PellorClient(zemHost* host, zem::refptr<zemVfs> vfs, StateMap* map, zemDeviceManager* manager)
    : QObject(nullptr)
    , zemClient(host)
    , PellorNode(nullptr, "Client", map, nullptr)
    , m_deviceManager(manager)
    , m_profiler(new zemUtils::AudioRenderingProfilier)
    , m_memoryWarningThreshold(kFirstMemoryWarningMB)
    , m_vfs(std::move(vfs))
    , m_audioInfo(new PellorAudioInfo)
{
    m_quitProperty =
        registerProperty("Quit", TwoStateTranslator::createInitialState(false, false, "", ""), false, false, false);
    m_cpuUsageProperty = registerProperty(
        "CPUUsage", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, 0.0f, "%.0f %%", 0), false,
        true, false);

    // Without a map the three host lists stay null. No observer is added for them, and
    // currentNumber() reports no number.
    if (map) {
        m_audioDevicesProperty = map->getProperty("/Host/AudioDevices");
        m_bufferSizesProperty = map->getProperty("/Host/AudioDeviceBufferSizes");
        m_sampleRatesProperty = map->getProperty("/Host/AudioDeviceSampleRates");
    }
    // Seeds m_audioInfo directly, because stateChanged() takes a sample rate only once there is an
    // engine and none exists yet.
    readAudioInfo();

    // Both output lists have to exist before the observers are added below: an immediate answer
    // from the device list runs rebuildOutputLists(), which fills these two and skips any that is
    // still null.
    m_masterOutputProperty = registerProperty(
        "MasterOutput", StringListTranslator::createInitialState(0, 0, QStringList()), true, false, true);
    m_cueOutputProperty =
        registerProperty("CueOutput", StringListTranslator::createInitialState(0, 0, QStringList()), true, false, true);

    // Each may answer at once with the value it already holds.
    for (const zem::refptr<Property>& property : {m_audioDevicesProperty, m_bufferSizesProperty, m_sampleRatesProperty})
        if (property)
            property->addObserver(this);

    m_memoryUsedProperty =
        registerProperty("MemoryUsed", IntegerTranslator::createInitialState(0, INT_MIN, INT_MAX), false, false, false);
    m_memoryPeakProperty =
        registerProperty("MemoryPeak", IntegerTranslator::createInitialState(0, INT_MIN, INT_MAX), false, false, false);
}

PellorClient::~PellorClient()
{
    qCDebug(lcApp) << kClientPrefix << "Deleting engine...";
    // From here on engine() yields null, so nothing can fetch the root through it while the root
    // is being released.
    m_engine.store(nullptr, std::memory_order_release);
    m_engineRoot.reset();
    qCDebug(lcApp) << kClientPrefix << "Deleting vfs file handler...";
    delete m_vfsHandler;
    m_vfsHandler = nullptr;
    // Goes after the engine root, which was handed this very pointer by setAudioInfo().
    delete m_audioInfo;
    m_audioInfo = nullptr;
    qCDebug(lcApp) << kClientPrefix << "Deleting audio rendering profiler...";
    delete m_profiler;
    m_profiler = nullptr;
    m_cpuUsageProperty.reset();
    m_bufferSizesProperty.reset();
    m_sampleRatesProperty.reset();
    m_cueOutputProperty.reset();
    m_masterOutputProperty.reset();
    m_audioDevicesProperty.reset();
    m_vfs.reset();
    // The engine root was built on this clock, so the client's hold on it ends only after the root
    // has been released.
    m_timer.reset();
    m_memoryPeakProperty.reset();
    m_memoryUsedProperty.reset();
    m_quitProperty.reset();
    // Already empty when prepareExit() has run.
    m_deviceManager.reset();
}

void PellorClient::initEngine(IProgressInterface* progress, WaveformViewControl* waveforms)
{
    StateMap* map = stateMap();
    // The clock comes first because the engine root takes it in its constructor.
    m_timer = new PellorTimer(map);
    m_engineRoot = new PellorEngine(map, m_timer.get(), m_deviceManager.get());
    m_engineRoot->initEngine(progress, waveforms);
    // Only a complete engine root is handed to the audio, MIDI and key paths.
    m_engine.store(m_engineRoot.get(), std::memory_order_release);
    // Runs after the store, so engine() already yields the root when the controller layer starts.
    // The release store pairs with the acquire load in engine(): a device thread that sees the
    // pointer also sees everything initEngine() wrote before it.
    m_engineRoot->initControllerDeviceHandler();
}

void PellorClient::initContent()
{
    // The handler is made at most once and deleted by the destructor. Without a virtual file
    // system there is none.
    if (!m_vfsHandler && m_vfs)
        m_vfsHandler = new zemVfsFileEngineHandler(m_vfs);

    watchContentFolder(_host ? QString::fromStdString(_host->path("PELLORContent")) : QString());
    watchContentFolder(applicationDirPath() + QStringLiteral("/Content"));
    watchContentFolder(applicationDirPath() + QStringLiteral("/../Content"));
    watchContentFolder(zem::platform::resourcePath() + QStringLiteral("/Content"));

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString location =
        QSettings()
            .value(QStringLiteral("Content Location"), documents + QStringLiteral("/Zorvane/User Content"))
            .toString();
    // A relative setting counts from the installation folder, not from the working directory:
    // "Sets" becomes the "Sets" folder beneath applicationDirPath(), while an absolute path is
    // used as it stands.
    if (QDir::isRelativePath(location))
        location = applicationDirPath() + QStringLiteral("/") + location;
    watchContentFolder(location);

    // Read again because stateChanged() passes over sample rate changes that arrive before the
    // engine is published.
    readAudioInfo();
    if (PellorEngine* root = engine())
        root->setAudioInfo(m_audioInfo);
}

void PellorClient::watchContentFolder(const QString& folder)
{
    // The mount ignores a folder that does not exist.
    if (m_vfs)
        m_vfs->watchPath(folder.toUtf8());
}

void PellorClient::prepareExit()
{
    // The engine is told before the device manager is let go. The root itself stays published
    // until the destructor, and with the manager gone rebuildOutputLists() returns early.
    if (PellorEngine* root = engine())
        root->prepareExit();
    m_deviceManager.reset();
}

void PellorClient::readAudioInfo()
{
    std::uint32_t rate = 0;
    // A rate that is not a number (or 0) would make every block infinitely long: the
    // previous rate stays.
    if (currentNumber(m_sampleRatesProperty, &rate) && rate > 0)
        m_audioInfo->sampleRate = rate;
    std::uint32_t frames = 0;
    // Unlike the rate, an unreadable buffer size is not kept from before but becomes 0.
    m_audioInfo->bufferSize = currentNumber(m_bufferSizesProperty, &frames) ? frames : 0;
}

// Properties are told apart by identity. Null is turned away first, so a host list missing from
// the map can match no branch.
void PellorClient::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_audioDevicesProperty.get()) {
        // A new device may have another number of channels, so the choices for both buses are made
        // anew.
        rebuildOutputLists();
    } else if (property == m_masterOutputProperty.get()) {
        // Only the index crosses to the audio thread and no other data depends on it, so relaxed
        // order is enough. The callback picks it up with a later block.
        if (auto* list = translatorOf<StringListTranslator>(m_masterOutputProperty))
            m_masterPair.store(list->currentIdx(), std::memory_order_relaxed);
    } else if (property == m_cueOutputProperty.get()) {
        if (auto* list = translatorOf<StringListTranslator>(m_cueOutputProperty))
            m_cuePair.store(list->currentIdx(), std::memory_order_relaxed);
    } else if (property == m_sampleRatesProperty.get()) {
        PellorEngine* root = engine();
        std::uint32_t rate = 0;
        // A text that is not a rate would give blocks of infinite duration: the previous
        // rate stays.
        if (root && currentNumber(m_sampleRatesProperty, &rate) && rate > 0) {
            m_audioInfo->sampleRate = rate;
            root->setAudioInfo(m_audioInfo);
        }
    }
}

void PellorClient::rebuildOutputLists()
{
    // Every early return below leaves both output lists as they were.
    zemCombinedDevice* current = m_deviceManager ? m_deviceManager->currentAudioDevice() : nullptr;
    if (!current)
        return;
    // The local list holds references, which keep the device alive while it is read. Only the
    // first output device supplies the pairs.
    const std::list<zem::refptr<zemDevice>> outputs = current->outputDevices();
    if (outputs.empty())
        return;
    auto* device = dynamic_cast<zemAudioDevice*>(outputs.front().get());
    if (!device)
        return;
    qCDebug(lcApp) << "void PellorClient::rebuildOutputLists()" << QString::fromStdString(device->name());

    // 8 channels give the entries "Stereo Output 0" to "Stereo Output 3" with the cue on entry 1;
    // 2 channels give one entry, which master and cue then share. Fewer than 2 channels leave the
    // lists empty.
    const int pairs = device->numberOfChannels() / 2;
    QStringList entries;
    for (int i = 0; i < pairs; ++i)
        entries << QStringLiteral("Stereo Output %1").arg(i);
    // The cue goes to the second pair when there is one.
    const int cue = pairs >= 2 ? 1 : 0;
    if (m_masterOutputProperty)
        m_masterOutputProperty->replace(StringListTranslator::createInitialState(0, 0, entries), true);
    if (m_cueOutputProperty)
        m_cueOutputProperty->replace(StringListTranslator::createInitialState(cue, cue, entries), true);
}

void PellorClient::audio(zemAudioDevice* device, int, float**, int outputChannels, float** outputs, int frames)
{
    zemUtils::AudioRenderingProfilier& profiler = *m_profiler;
    // Started and finished enclose every callback, also one that renders nothing, so the profiler
    // gets matching calls. A missing device counts as size 0 and rate 0.
    profiler.callbackStarted(device ? device->bufferSize() : 0u, device ? device->sampleRate() : 0u);

    PellorEngine* root = engine();
    // A block without a stereo pair has nowhere to put the master: nothing is rendered.
    if (root && outputs && outputChannels >= 2) {
        float* master[2];
        float* cue[2];
        // The stored index may stem from a device with more pairs. assignChannelOut() wraps it
        // into this block's channels: pair 3 on a 2-channel block becomes pair 0.
        assignChannelOut(m_masterPair.load(std::memory_order_relaxed), outputs, outputChannels, master);
        assignChannelOut(m_cuePair.load(std::memory_order_relaxed), outputs, outputChannels, cue);
        // Nothing is routed to the deck outputs and inputs, and no device input reaches
        // the signal paths.
        float* deckOutputs[2 * kRoutedPairs] = {};
        float* deckInputs[2 * kRoutedPairs] = {};
        const float* routedInputs[2 * kRoutedPairs] = {};
        root->audio(master, deckOutputs, cue, deckInputs, routedInputs, frames);
    }

    profiler.renderFinished(frames);
}

void PellorClient::midi(zemMidiInDevice* device, int count, zemMidiMessage* messages)
{
    // Batches that arrive before the root is published are dropped, not kept for later.
    if (PellorEngine* root = engine())
        root->midi(device, messages, count);
}

void PellorClient::deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>>) {}

void PellorClient::handleKey(bool pressed, int key, int scanCode, bool autoRepeat)
{
    PellorEngine* root = engine();
    if (!root)
        return;
    // The event lives on the stack and is valid only during the processKeyboardData() call.
    KeyPressEvent event;
    event.type = pressed ? KeyPressEvent::Press : KeyPressEvent::Release;
    event.key = key;
    event.scanCode = scanCode;
    event.reserved = 0;
    event.autoRepeat = autoRepeat ? 1 : 0;
    root->processKeyboardData(event);
}

void PellorClient::setKeyboardHandler(Pellor::KeyboardHandler* handler)
{
    // The signal carries no key. keyTriggered() reads it back from the stored handler, so the
    // connection and the pointer are both needed.
    connect(handler, &Pellor::KeyboardHandler::keyTriggered, this, &PellorClient::keyTriggered);
    m_keyboardHandler = handler;
}

void PellorClient::keyTriggered()
{
    // The pointer turns null by itself when the handler is destroyed. The handler must still hold
    // the key of the signal when this slot runs.
    if (m_keyboardHandler != nullptr) {
        handleKey(m_keyboardHandler->pressed(), m_keyboardHandler->key(), m_keyboardHandler->scanCode(),
                  m_keyboardHandler->autoRepeat());
    }
}

void PellorClient::idle()
{
    // Calls 1 to 21 find counts 0 to 20 and return. Call 22 finds 21, goes on and sets the count
    // back to 0.
    if (m_idleCount++ < kIdleTicksPerMetricsUpdate - 1)
        return;
    if (auto* cpu = translatorOf<NormalizedFloatTranslator>(m_cpuUsageProperty))
        cpu->setValue(float(m_profiler->load.load(std::memory_order_relaxed)), 0, 0);
    updateMemoryMetrics();
    m_idleCount = 0;
}

void PellorClient::updateMemoryMetrics()
{
    std::uint64_t bytes = 0;
    // The fraction is cut off: 524288000 bytes are 500 MB, and one byte less gives 499. A failed
    // reading counts as 0, which shows as used memory but cannot raise the peak.
    const int mb = zem::platform::taskResidentSize(&bytes) ? int(double(bytes) * kBytesToMB) : 0;
    if (auto* used = translatorOf<IntegerTranslator>(m_memoryUsedProperty))
        used->setValue(mb);
    auto* peak = translatorOf<IntegerTranslator>(m_memoryPeakProperty);
    // Warnings hang on a new peak, so memory that falls and climbs back to its old height does not
    // warn again.
    if (!peak || mb <= peak->value())
        return;
    peak->setValue(mb);
    if (mb > m_memoryWarningThreshold) {
        qCWarning(lcApp) << "void PellorClient::updateMemoryMetrics()"
                         << "MEMORY WARNING: Memory exeeded a Threshold; Current:" << mb << "MB";
        // One step per warning, however far the peak has jumped: a peak of 730 MB against a limit
        // of 500 moves it to 600, so a further rise to 731 warns again and moves it to 700.
        m_memoryWarningThreshold += kMemoryWarningStepMB;
    }
}
