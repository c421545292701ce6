#pragma once
#include "devices/model/zemDeviceCallback.h"
#include "devices/model/zemObserver.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/StateNode.h"
#include "platform/coreaudio/CoreAudioTypes.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

class Property;
class StateMap;
class TranslatorFactory;
class zemClient;
class zemCombinedDevice;
class zemDevice;
class zemDeviceIdentifier;
class zemDeviceManager;
class zemMidiInDevice;
class zemTimerSource;

/** The order of the AudioDevices list: "Audio::Default" and "Default" first, then text order. */
bool sortAudioDeviceList(const QString& a, const QString& b);

/**
    The device subsystem's face to the application: the state node "Host"
    with the list of audio units and the rates and buffer sizes of the running
    device, the device choice kept across runs in "DeviceConfiguration.xml",
    every MIDI input opened, and audio blocks (in slices of at most 1024
    frames), MIDI messages and identified device lists handed to the client.
    Everything but audio() and midi() runs on the main thread.
*/
class zemHost : public StateNode, public virtual zemDeviceCallback, public zemDeviceListObserver
{
public:
    /** The configuration file's name and version. */
    static const char* const kConfigurationFile;
    static const char* const kConfigurationVersion;
    /** The entry of AudioDevices that stands for the system's default output. */
    static const char* const kDefaultDevice;

    /** Builds the node and the device manager; stateMap null: the host builds its own map.
        Settings read here: "UserDataDir" and "KnownDeviceList". timers null: Qt's. */
    zemHost(std::map<std::string, std::string> settings, StateMap* stateMap, zemTimerSource* timers = nullptr);
    /** Saves the configuration, stops every device and tears the device layer down. */
    ~zemHost() override;
    /** Writes the "/Host/" configuration whole to its file; false (logged) when it could
        not, and the file then keeps what it held. */
    bool saveConfiguration();
    zemHost(const zemHost&) = delete;
    zemHost& operator=(const zemHost&) = delete;

    /** The manager's running device; null without a manager. */
    virtual zemCombinedDevice* currentAudioDevice();
    /** Device-list events of the manager. */
    void notifyObserver(zemDeviceListObserverEventType event,
                        zemObservable<zemDeviceListObserverEventType>* source) override;
    /** Cuts the block into slices for the client, outputs zeroed first (audio thread). */
    void audio(zemAudioDevice* device, int inputChannels, float** inputs, int outputChannels, float** outputs,
               int frames) override;
    /** Passes messages on to the client; dropped without one (MIDI read thread). */
    void midi(zemMidiInDevice* device, int count, zemMidiMessage* messages) override;
    /** Rebuilds the list of audio units, re-opens the chosen one and tells the client. */
    virtual void deviceListChanged();
    /** Opens every MIDI input not open yet and lists all open inputs. */
    virtual void midiDeviceListChanged();
    /** Reacts to a change of the observed "/Host" properties. */
    void stateChanged(Property* property) override;

    /** Creates the identifier and makes the first selection; register the client first. */
    void init();
    /** The 30 ms main-thread poll: takes the audio hardware's changes from the manager, so that
        losing the running output falls back to the default output. */
    void idle();
    /** The client that receives audio, MIDI and device lists. */
    void setClient(zemClient* client);
    /** The map the node and its properties live in. */
    zem::refptr<StateMap> stateMap() const;
    /** The settings value of key; empty when absent. */
    std::string path(const std::string& key) const;
    void stopCurrentAudioDevice();
    /** Stops every MIDI input of the manager. */
    void stopMidiInDevices();
    /** Opens the unit chosen in AudioDevices (force: even when the index did not change). */
    void updateAudioDeviceChanged(bool force);
    /** Refills the sample rate and buffer size lists from the running device. */
    void updatePropertiesForCurrentAudioDevice();
    /** The largest slice handed to the client (at least 1); any thread, from the next block on. */
    void setMaxFrames(long frames);
    /** What AudioDropoutAdvice says of the last dropouts counted: a larger buffer where the program
        itself was late, else what the sound server did, which no buffer size mends (each cause,
        joined by "; ", where dropouts of several causes came at once). */
    static constexpr const char* kRaiseTheBufferSize = "raise the buffer size";
    static constexpr const char* kTheSoundServerStalled = "the sound server stalled";
    static constexpr const char* kTheSoundServerWentAway = "the sound server went away";

    /** The longest a buffer size chosen while playing waits for its new streams to play. */
    static constexpr std::chrono::milliseconds kBufferSizePatience {5000};
    /** Whether a buffer size chosen while playing still waits for its new streams to play. */
    bool bufferSizeChangePending() const { return _pendingBufferSize != 0; }

    /** The device manager (borrowed). */
    zemDeviceManager* deviceManager() const { return _deviceManager.get(); }
    /** The identifier; null before init(). */
    zemDeviceIdentifier* deviceIdentifier() const { return _deviceIdentifier; }

private:
    /** The configuration file's absolute path; empty when "UserDataDir" is unset. */
    QString configurationFile() const;
    bool isOpenMidiInput(zemMidiInDevice* device) const;
    /** Whether the running device plays the output device already. */
    bool playsOn(zemDevice* device);
    /** Grows the slices' channel pointer arrays to the channels the device's cycles carry.
        Main thread, before the device starts: the audio thread never sizes them. */
    void reserveSplitBuffers(zemCombinedDevice* device);
    /** The hardware devices a combined device plays on. */
    static std::set<zem::coreaudio::AudioObjectID> hardwareDevices(zemCombinedDevice* device);
    /** Has each of the running device's hardware devices open a stream of the new size beside the
        playing one; false when one cannot. */
    bool prepareBufferSize(zemCombinedDevice* device, unsigned int frames);
    /** Gives the running device the buffer size chosen once its streams play (or kBufferSizePatience
        passed). Main thread, at the idle tick. */
    void applyPendingBufferSize();
    /** Shows the dropouts of the devices played on in AudioDropouts, and in AudioDropoutAdvice what
        would help against the last of them: a larger buffer where the program was late, else the
        sound server's failure. Main thread, at the idle tick. */
    void updateDropouts();

    zem::refptr<zemDeviceManager> _deviceManager;
    std::atomic<zemClient*> _client {nullptr};
    std::map<std::string, std::string> _settings;
    zem::refptr<StateMap> _stateMap;
    zem::refptr<TranslatorFactory> _translatorFactory;
    zem::refptr<Property> _audioDevices;
    zem::refptr<Property> _audioInputChannel;
    zem::refptr<Property> _midiInDevices;
    zem::refptr<Property> _audioDeviceBufferSizes;
    zem::refptr<Property> _audioDeviceSampleRates;
    zem::refptr<Property> _audioInputWarning;
    /** The dropouts the playing device's streams recovered from since the program started. */
    zem::refptr<Property> _audioDropouts;
    /** What would have helped against them, as far as the devices can tell their cause. */
    zem::refptr<Property> _audioDropoutAdvice;
    std::map<zem::coreaudio::AudioObjectID, std::array<zem::coreaudio::UInt32, 3>> _dropoutsSeen;
    int _dropoutsShown = 0;
    /** The causes (in the devices' order: late, stalled, gone) of the dropouts counted last. */
    std::array<bool, 3> _lastCauses {};
    int _currentDeviceIndex = -1;
    /** A buffer size chosen while the device played, waiting for its streams to play; 0 when none. */
    unsigned int _pendingBufferSize = 0;
    std::chrono::steady_clock::time_point _pendingBufferSizeSince;
    std::atomic<long> _maxFrames {1024};
    float** _splitBufferIn = nullptr;
    int _splitBufferInSize = 0;
    float** _splitBufferOut = nullptr;
    int _splitBufferOutSize = 0;
    zemDeviceIdentifier* _deviceIdentifier = nullptr;
    bool _defaultOutputChangedFlag = false;
    bool _defaultInputChangedFlag = false;
    bool _audioListChangedFlag = false;

    /** The inputs this host opened, so that a rescan lists them although they refuse a second start. */
    std::vector<zem::weakptr<zemMidiInDevice>> _openMidiInputs;
};
