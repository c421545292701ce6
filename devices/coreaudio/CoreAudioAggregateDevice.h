#pragma once
#include "devices/coreaudio/CoreAudioDevice.h"
#include "devices/coreaudio/CoreAudioInDevice.h"
#include "devices/coreaudio/CoreAudioOutDevice.h"
#include "devices/model/zemAudioDevice.h"
#include "foundation/base/refptr.h"

class CoreAudioAggregateDeviceManager;
class zemDeviceCallback;

/**
    An output device and an input device run as one through the manager's aggregate:
    one I/O procedure on the aggregate hands the callback the output device's channels
    first, then the input device's. It offers the rates both devices offer.
*/
class CoreAudioAggregateDevice : public zemAudioDevice
{
public:
    /** Keeps out and in alive and opens the aggregate with callback. */
    CoreAudioAggregateDevice(CoreAudioAggregateDeviceManager* manager, CoreAudioOutDevice* out, CoreAudioInDevice* in,
                             zemDeviceCallback* callback);
    ~CoreAudioAggregateDevice() override;

    std::string name() override;
    std::string internalName() override;
    /** The output device's kind: an aggregate is driven as an output. */
    Type deviceType() override;
    int numberOfChannels() override;
    unsigned int sampleRate() override;
    unsigned int bufferSize() override;
    /** The rates both the input and the output device offer, ascending; none when either offers none. */
    std::list<unsigned int> supportedSampleRates() override;
    std::list<unsigned int> supportedBufferSizes() override;
    bool setSampleRate(unsigned int rate) override;
    bool setBufferSize(unsigned int frames) override;
    bool start() override;
    void stop() override;
    bool isDefaultDevice() override;
    void setIsDefaultDevice(bool isDefault) override;
    int numberOfInputChannels();
    int numberOfOutputChannels();

private:
    zem::refptr<CoreAudioOutDevice> out;
    zem::refptr<CoreAudioInDevice> in;
    zem::refptr<CoreAudioDevice> device;
};
