#pragma once
// The command object of one mixer channel: what the mixer and effect controls ask of
// the engine.
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"

class Device;
class SignalPath;

/**
    The commands of one mixer channel: gain, volume, equaliser, cue and the channel's
    effect rack. Each goes to the deck channel of the same index in the render device;
    the gain and the three equaliser gains arrive as knob positions (0 to 1) and leave in
    decibels.

    A command runs on the calling thread; the deck channel moves the effect changes that
    must run on the idle thread there itself. Once the render device is gone every
    command does nothing.
*/
class MixerChannelWrapper
{
public:
    /** The commands of channel `channel` (0 to 3) of the device, observed weakly. */
    MixerChannelWrapper(Device* device, int channel);
    virtual ~MixerChannelWrapper();
    MixerChannelWrapper(const MixerChannelWrapper&) = delete;
    MixerChannelWrapper& operator=(const MixerChannelWrapper&) = delete;

    /** -12 dB at knob position 0, 0 dB at 0.5, +12 dB at 1; not clamped, but a position
        that is no number is refused. */
    void setGain(double position);
    void setChannelVolume(double volume);
    void activateLineIn(bool on);
    void cueSelect(bool on);
    void mute(bool on);

    /** -26 dB at knob position 0, 0 dB at 0.5, +6 dB at 1 (each band); as setGain. */
    void setEqLowGain(double position);
    void setEqMediumGain(double position);
    void setEqHighGain(double position);
    void setKillLowEq(bool on);
    void setKillMedEq(bool on);
    void setKillHighEq(bool on);

    /** Puts the effect of a UTF-8 name in a slot; no name empties it. */
    void setEffect(int slot, const char* name);
    void setEffectParameterKnobValue(int slot, int knob, double value);
    void setEffectParameterButtonState(int slot, int button, bool on);
    void setEffectExtraParameterValue(int slot, double value);
    void setEffectSendLevel(int slot, double level);
    void setEffectRackSendLevel(double level);
    void setEnableEffect(int slot, bool on);
    void setEffectSendMode(int slot, bool on);
    void setEffectRackSendMode(bool on);
    void setEffectDefaultMode(bool on);
    void bypassEffects(bool on);

private:
    /** The channel, held for one command; null once the device is gone. */
    zem::refptr<SignalPath> _signalPath() const;

    zem::weakptr<Device> m_device;
    int m_channel;
};
