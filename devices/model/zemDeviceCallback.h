#pragma once

class zemAudioDevice;
class zemMidiInDevice;
class zemMidiMessage;

/** Where running devices deliver audio blocks and MIDI messages. */
class zemDeviceCallback
{
public:
    virtual ~zemDeviceCallback() = default;
    /** One I/O cycle, on the audio thread: one buffer of frames floats per channel
        (not interleaved); the callee fills the outputs. */
    virtual void audio(zemAudioDevice* device, int inputChannels, float** inputs, int outputChannels, float** outputs,
                       int frames) = 0;
    /** count messages from a started MIDI input, on the MIDI read thread; valid only during the call. */
    virtual void midi(zemMidiInDevice* device, int count, zemMidiMessage* messages) = 0;
};
