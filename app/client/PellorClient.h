#pragma once
// The client node "/Client": the device host's client, in front of the engine root.
#include "app/engine/PellorAudioInfo.h"
#include "controls/base/PellorNode.h"
#include "devices/host/zemClient.h"
#include "foundation/base/refptr.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <vector>

class IProgressInterface;
class PellorEngine;
class PellorTimer;
class Property;
class StateMap;
class WaveformViewControl;
class zemAudioDevice;
class zemDeviceManager;
class zemHost;
class zemIdentifiedDevice;
class zemMidiInDevice;
class zemMidiMessage;
class zemVfs;
class zemVfsFileEngineHandler;

namespace zemUtils {
struct AudioRenderingProfilier;
}

namespace Pellor {
class KeyboardHandler;
}

/** Copies the two channel pointers of stereo pair index (modulo count / 2) into pair, as
    the audio callback picks the master and cue pairs. count must be at least 2. */
void assignChannelOut(int index, float** channels, int count, float** pair);

/** The folder that holds the installation (the prefix above the executable's folder),
    ending in a separator. Not QCoreApplication::applicationDirPath(), which is the
    executable's own folder. */
QString applicationDirPath();

/**
    The node "/Client" between the device host and the engine root. The host hands it every
    audio block and MIDI batch; it routes the block's master and cue pairs to the engine
    root, publishes the audio load, the process's memory figures and the output-pair lists,
    and sets up the content folders of the virtual file system.

    Threads: audio() runs on the audio device's thread and takes no lock, allocates and logs
    nothing; midi() on the MIDI thread; stateChanged() on whichever thread changed the
    property; everything else on the main thread. The engine root is published to the
    device threads only once initEngine() has built it, and never withdrawn before the
    destructor, which runs after the host (and with it every device thread) is gone.
*/
class PellorClient : public QObject, public zemClient, public PellorNode
{
    Q_OBJECT

public:
    /** Registers with host, makes the "/Client" properties and observes the host's audio
        device, sample rate and buffer size lists (all in map). */
    PellorClient(zemHost* host, zem::refptr<zemVfs> vfs, StateMap* map, zemDeviceManager* manager);
    /** Deletes the engine root; the host must be gone already. */
    ~PellorClient() override;
    PellorClient(const PellorClient&) = delete;
    PellorClient& operator=(const PellorClient&) = delete;

    /** Creates the engine clock and the engine root, builds the root (progress may be null),
        hands it to the device threads and starts the controller layer. */
    void initEngine(IProgressInterface* progress, WaveformViewControl* waveforms);
    /** Makes "vfs:" paths readable, lets the file system watch the content folders and
        gives the engine the current sample rate and buffer size. Once, after initEngine(). */
    void initContent();
    /** The engine drops MIDI from now on; the device manager is let go. */
    void prepareExit();

    /** Reacts to the host's lists and the output selections. */
    void stateChanged(Property* property) override;
    void audio(zemAudioDevice* device, int inputChannels, float** inputs, int outputChannels, float** outputs,
               int frames) override;
    void midi(zemMidiInDevice* device, int count, zemMidiMessage* messages) override;
    /** Nothing: device list changes arrive through "/Host/AudioDevices". */
    void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>> devices) override;

    /** One key of the key hook: the press or release of the Qt key with the key's scan code
        in the original platform's numbering. Ignored before the engine exists. */
    void handleKey(bool pressed, int key, int scanCode, bool autoRepeat);
    /** Listens to handler's keys (not owned) from now on. */
    void setKeyboardHandler(Pellor::KeyboardHandler* handler);

    /** The engine root; null until initEngine() has built it. */
    PellorEngine* engine() const { return m_engine.load(std::memory_order_acquire); }
    /** The engine clock; null before initEngine(). */
    PellorTimer* timer() const { return m_timer.get(); }
    /** The audio callback's timing figures. */
    zemUtils::AudioRenderingProfilier* profiler() const { return m_profiler; }
    /** The selected stereo pairs of the master and the cue bus. */
    int masterPair() const { return m_masterPair.load(std::memory_order_relaxed); }
    int cuePair() const { return m_cuePair.load(std::memory_order_relaxed); }
    /** The sample rate and buffer size last handed to the engine root. */
    const PellorAudioInfo& audioInfo() const { return *m_audioInfo; }
    /** The memory figure above which the next rise of the peak warns, in MB. */
    int memoryWarningThreshold() const { return m_memoryWarningThreshold; }

public slots:
    /** The application's 30 ms tick: every 22nd publishes the audio load and the memory
        figures. */
    virtual void idle();
    /** The key hook's last key, handed to the controller layer. */
    void keyTriggered();

private:
    void updateMemoryMetrics();
    void rebuildOutputLists();
    /** Reads the host's current sample rate and buffer size into m_audioInfo. */
    void readAudioInfo();
    /** Hands one content folder to the virtual file system. */
    void watchContentFolder(const QString& folder);

    zem::refptr<PellorEngine> m_engineRoot;
    // The engine root as the device threads see it: set once it is built.
    std::atomic<PellorEngine*> m_engine {nullptr};
    zem::refptr<zemDeviceManager> m_deviceManager;
    zem::refptr<Property> m_quitProperty;
    zem::refptr<Property> m_memoryUsedProperty;
    zem::refptr<Property> m_memoryPeakProperty;
    zem::refptr<PellorTimer> m_timer;
    zemUtils::AudioRenderingProfilier* m_profiler = nullptr;
    int m_idleCount = 0;
    int m_memoryWarningThreshold = 0;
    zem::refptr<zemVfs> m_vfs;
    zemVfsFileEngineHandler* m_vfsHandler = nullptr;
    zem::refptr<Property> m_audioDevicesProperty;
    zem::refptr<Property> m_sampleRatesProperty;
    zem::refptr<Property> m_bufferSizesProperty;
    zem::refptr<Property> m_masterOutputProperty;
    zem::refptr<Property> m_cueOutputProperty;
    zem::refptr<Property> m_cpuUsageProperty;
    PellorAudioInfo* m_audioInfo = nullptr;
    // Borrowed; it goes with the main window, before the client.
    QPointer<Pellor::KeyboardHandler> m_keyboardHandler;
    // Written where the selection changes, read by the audio callback.
    std::atomic<int> m_masterPair {0};
    std::atomic<int> m_cuePair {0};
};
