#pragma once
#include "devices/model/zemAudioDevice.h"
#include "platform/coreaudio/CoreAudioTypes.h"

#include <atomic>
#include <cstdint>

class CoreAudioDevicePrivate;
class zemDeviceCallback;

/**
    The driver for one audio hardware device: its name, rates, buffer sizes and
    channel layout, rate and size changes, and the I/O procedure that hands each
    cycle to the callback as one float buffer per channel.
*/
class CoreAudioDevice : public zemAudioDevice
{
public:
    CoreAudioDevice(zem::coreaudio::AudioObjectID device, zemDeviceCallback* callback);
    ~CoreAudioDevice() override;

    std::string name() override;
    std::string internalName() override;
    Type deviceType() override { return kAudioOut; }
    int numberOfChannels() override { return -1; }
    unsigned int sampleRate() override;
    unsigned int bufferSize() override;
    std::list<unsigned int> supportedSampleRates() override;
    std::list<unsigned int> supportedBufferSizes() override;
    bool setSampleRate(unsigned int rate) override;
    bool setBufferSize(unsigned int frames) override;
    /** Starts a new I/O procedure; false without callback or device. */
    bool start() override;
    /** Stops the I/O; from another thread it returns once no cycle runs any more. */
    void stop() override;
    bool isDefaultDevice() override { return false; }
    void setIsDefaultDevice(bool) override {}

    /** Channels of the input range; -1 when the range is unset. */
    int numberOfInputChannels();
    int numberOfOutputChannels();
    /** Flat channel range [first, end) handed to the callback from the next start. */
    void setInputChannelRange(std::uint32_t first, std::uint32_t end);
    void setOutputChannelRange(std::uint32_t first, std::uint32_t end);
    /** Whether the procedures started from now on take the device's input (on at first). Off, the
        device's input stream is not opened: a desktop shows no microphone in use for an output. */
    void setUsesInput(bool uses);
    bool usesInput();
    /** Re-reads everything from the hardware and resets both ranges. */
    void initialize();
    zem::coreaudio::AudioObjectID deviceId();
    /** Replaces the callback; a running procedure uses it from its next cycle. */
    void setCallback(zemDeviceCallback* callback);
    /** Calls the callback directly. */
    void processData(int nIn, float** in, int nOut, float** out, int frames);

private:
    friend class CoreAudioDevicePrivate;
    std::atomic<zemDeviceCallback*> callback;
    CoreAudioDevicePrivate* d;
};
