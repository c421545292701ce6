#pragma once
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <list>
#include <string>

class zemCombinedDevice;
class zemDeviceCallback;

/**
    The audio part of an identified unit: a view of the running combined device
    as it was when the part was made, with the unit's own device name. It starts
    nothing itself; the host drives the combined device.
*/
class zemIdentifiedAudioDevice : public virtual zem::refcounted
{
public:
    /** Holds combined (may be null). */
    zemIdentifiedAudioDevice(zemCombinedDevice* combined, std::string internalName);
    ~zemIdentifiedAudioDevice() override;

    /** Always 0. */
    virtual int numberOfInputChannels();
    /** The channels of the combined device's first output; 0 without one. */
    virtual int numberOfOutputChannels();
    virtual std::list<unsigned int> supportedSampleRates();
    virtual std::list<unsigned int> supportedBufferSizes();
    virtual bool setSampleRate(unsigned int rate);
    virtual bool setBufferSize(unsigned int size);
    /** 0 without a combined device. */
    virtual unsigned int sampleRate();
    /** 0 without a combined device. */
    virtual unsigned int bufferSize();
    /** One decimal text per input channel, from "0". */
    virtual std::list<std::string> inChannels();
    /** Always false. */
    virtual bool dirty();
    /** The name of the combined device's first output; empty without one. */
    virtual std::string name();
    /** The unit's own device name; empty without a combined device. */
    virtual std::string internalName();
    /** Starts nothing: false. */
    virtual bool start(zemDeviceCallback* callback);
    /** Starts nothing: false. */
    virtual bool resume();
    /** Does nothing. */
    virtual void stop();

    /** The combined device this part views; may be null. */
    zem::refptr<zemCombinedDevice> combined;
    /** The unit's own device name. */
    std::string m_internalName;
};
