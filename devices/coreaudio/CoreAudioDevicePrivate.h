#pragma once
#include "platform/coreaudio/CoreAudioTypes.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

class CoreAudioDevice;

/** The state and I/O procedure behind a CoreAudioDevice. */
class CoreAudioDevicePrivate
{
public:
    using UInt32 = zem::coreaudio::UInt32;

    /** Where one flat channel lives: its buffer, its index there, and that buffer's channel count. */
    struct ChannelInfo
    {
        UInt32 bufferIndex;
        UInt32 channelIndex;
        UInt32 numberOfChannels;
    };

    /** The state of one started procedure; used by its I/O thread alone while it runs. */
    class Token
    {
    public:
        Token(CoreAudioDevicePrivate* owner, std::vector<UInt32> inRange, std::vector<UInt32> outRange);

        void preprocessData(zem::coreaudio::AudioObjectID device, const zem::coreaudio::AudioBufferList* input,
                            zem::coreaudio::AudioBufferList* output);
        void fetchBufferInfoFor(zem::coreaudio::AudioObjectID device, bool input);

        CoreAudioDevicePrivate* owner;
        zem::coreaudio::AudioDeviceIOProcID id = nullptr;
        UInt32 capacity = 0;
        UInt32 inCount = 0, outCount = 0;
        std::vector<ChannelInfo> inInfo, outInfo;
        std::vector<std::vector<float>> inBuffers, outBuffers;
        std::vector<float*> inPointers, outPointers;
        std::vector<UInt32> inRange, outRange;
        bool firstCycle = true;
        bool layoutReported = false; // the I/O thread only
        /** Set once the procedure stopped itself; the controlling side then destroys it. */
        std::atomic<bool> retired {false};
    };

    /** Stops a running device and restarts it when left; nests. */
    class Suspender
    {
    public:
        explicit Suspender(CoreAudioDevicePrivate* d);
        ~Suspender();

    private:
        CoreAudioDevicePrivate* d;
        std::lock_guard<std::recursive_mutex> lock;
        bool wasRunning = false;
    };

    CoreAudioDevicePrivate(CoreAudioDevice* owner, zem::coreaudio::AudioObjectID device);
    ~CoreAudioDevicePrivate();

    bool start();
    void stop();
    bool setSampleRate(UInt32 rate);
    bool setBufferSize(UInt32 frames);
    void setInputChannelRange(UInt32 first, UInt32 end);
    void setOutputChannelRange(UInt32 first, UInt32 end);
    void initialize();
    void fetchDeviceName();
    void fetchSupportedSampleRates();
    void fetchSupportedBufferSizes();
    void fetchChannelCounts();
    void setupChannelRanges();
    void initializePropertyListener();

    static zem::coreaudio::OSStatus ioProc(zem::coreaudio::AudioObjectID device, const zem::coreaudio::AudioTimeStamp*,
                                           const zem::coreaudio::AudioBufferList* inputData,
                                           const zem::coreaudio::AudioTimeStamp*,
                                           zem::coreaudio::AudioBufferList* outputData,
                                           const zem::coreaudio::AudioTimeStamp*, void* clientData);
    static zem::coreaudio::OSStatus propertyListenerProc(zem::coreaudio::AudioObjectID object, UInt32 count,
                                                         const zem::coreaudio::AudioObjectPropertyAddress* addresses,
                                                         void* clientData);

    CoreAudioDevice* owner;
    int suspendDepth = 0;
    std::atomic<bool> running {false};
    zem::coreaudio::AudioObjectID deviceId;
    std::atomic<zem::coreaudio::AudioDeviceIOProcID> currentProcId {nullptr};
    std::atomic<double> rate {44100.0};
    std::atomic<UInt32> bufferSize {512};
    std::list<unsigned int> sampleRates;
    std::list<unsigned int> bufferSizes;
    std::string name;
    int inputChannels = 0;
    int outputChannels = 0;
    std::vector<UInt32> inputRange, outputRange;
    /** Whether started procedures take the input. */
    bool usesInput = true;
    /** Guards everything above that the controlling and the listener threads share; never the I/O thread. */
    std::recursive_mutex control;

private:
    /** Stops, destroys and deletes every token (waiting for a running cycle); controlling side only. */
    void reapTokens(bool retiredOnly);
    std::vector<Token*> tokens;
    bool listening = false;
};
