/*
 * Declares the common base of the input and output faces, which adapts one shared CoreAudioDevice
 * to the zemAudioDevice interface. Its type and channel count are not overridden here and are left
 * to the derived face.
 */
#pragma once
#include "devices/coreaudio/CoreAudioDevice.h"
#include "devices/model/zemAudioDevice.h"
#include "foundation/base/refptr.h"

/** What the two faces of a CoreAudioDevice share: they forward to the one device. */
class CoreAudioDeviceBase : public virtual zemAudioDevice
{
public:
    explicit CoreAudioDeviceBase(CoreAudioDevice* device);
    ~CoreAudioDeviceBase() override;

    std::string name() override;
    std::string internalName() override;
    unsigned int sampleRate() override;
    unsigned int bufferSize() override;
    std::list<unsigned int> supportedSampleRates() override;
    std::list<unsigned int> supportedBufferSizes() override;
    bool setSampleRate(unsigned int rate) override;
    bool setBufferSize(unsigned int frames) override;
    virtual zem::coreaudio::AudioObjectID deviceId();
    bool start() override;
    void stop() override;
    void setIsDefaultDevice(bool isDefault) override;
    void setCallback(zemDeviceCallback* callback);
    /** The shared device. */
    CoreAudioDevice* device() const { return shared.get(); }

protected:
    /* Holds a reference, so the device outlives whichever face is released first. */
    zem::refptr<CoreAudioDevice> shared;
    /* Separate for each face, so one device can be the default for one direction and not for the
       other. */
    bool isDefault = false;
};
