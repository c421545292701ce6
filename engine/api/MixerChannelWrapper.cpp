/*
 * Turns mixer and effect commands into calls on one deck channel's signal path. Gain and equaliser
 * positions are first tested by usablePosition, then converted to decibels; other values keep the
 * caller's scale. _signalPath() looks the channel up again for each command from the weak device
 * reference and the stored index, so no channel pointer is kept between commands. If the lookup
 * gives null, the command is dropped without a log entry.
 */
#include "engine/api/MixerChannelWrapper.h"

#include "engine/core/EngineLog.h"
#include "engine/deck/SignalPath.h"
#include "engine/mixer/Device.h"
#include "foundation/utils/PellorUtils.h"

#include <QtDebug>

#include <cmath>

namespace {

// Linear in decibels, 24 dB over the knob's travel: 0.75 gives 6 dB. A position outside 0 to 1
// continues the line, so 1.25 gives 18 dB.
double gainToDecibels(double position)
{
    return position * 24.0 - 12.0;
}

double eqGainToDecibels(double position)
{
    // Cutting reaches further than boosting: two linear halves of different slopes.
    const double x = 2.0 * position - 1.0;
    // Both halves give 0 dB at x = 0, so the curve has no jump at the centre. Position 0.25 gives
    // x = -0.5 and -13 dB; 0.75 gives x = 0.5 and +3 dB.
    return x >= 0.0 ? x * 6.0 : x * 26.0;
}

/** Whether a knob position can be converted; logs the command that got one that cannot. */
bool usablePosition(const char* function, double position)
{
    // Rejects infinities as well as NaN; a finite position outside 0 to 1 passes.
    if (std::isfinite(position))
        return true;
    // The name is a literal written out by each caller, so it must be changed along with the
    // method's signature.
    qCWarning(lcEngine, "%s: the knob position is not a number; ignored", function);
    return false;
}

} // namespace

// The index is stored unchecked; the caller keeps it within 0 to 3.
MixerChannelWrapper::MixerChannelWrapper(Device* device, int channel)
    : m_device(device)
    , m_channel(channel)
{
}

MixerChannelWrapper::~MixerChannelWrapper() = default;

zem::refptr<SignalPath> MixerChannelWrapper::_signalPath() const
{
    // Held in a local so that the device stays referenced while its channel is fetched; on return
    // only the channel's reference is left.
    const zem::refptr<Device> device(m_device.get());
    // The cast relies on the EDeck values matching the channel indices.
    return zem::refptr<SignalPath>(device ? device->getSignalPath(EDeck(m_channel)) : nullptr);
}

void MixerChannelWrapper::setGain(double position)
{
    // Tested before the lookup, so a bad position is logged even without a device. The return
    // leaves the channel's gain as it was.
    if (!usablePosition("void MixerChannelWrapper::setGain(double)", position))
        return;
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setGain(gainToDecibels(position));
}

void MixerChannelWrapper::setChannelVolume(double volume)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setChannelVolume(volume);
}

void MixerChannelWrapper::activateLineIn(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_activateLineIn(on);
}

void MixerChannelWrapper::cueSelect(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_cueSelect(on);
}

// Goes to the channel's gain kill instead of setting the gain or volume to zero, so this class has
// no earlier level to remember.
void MixerChannelWrapper::mute(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setKillGain(on);
}

// The three bands share one curve and differ only in the channel method called: position 0.9 gives
// +4.8 dB, 0.1 gives -20.8 dB.
void MixerChannelWrapper::setEqLowGain(double position)
{
    if (!usablePosition("void MixerChannelWrapper::setEqLowGain(double)", position))
        return;
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEqLowGain(eqGainToDecibels(position));
}

void MixerChannelWrapper::setEqMediumGain(double position)
{
    if (!usablePosition("void MixerChannelWrapper::setEqMediumGain(double)", position))
        return;
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEqMediumGain(eqGainToDecibels(position));
}

void MixerChannelWrapper::setEqHighGain(double position)
{
    if (!usablePosition("void MixerChannelWrapper::setEqHighGain(double)", position))
        return;
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEqHighGain(eqGainToDecibels(position));
}

// A switch apart from the band's knob: no gain is sent with it.
void MixerChannelWrapper::setKillLowEq(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setKillLowEq(on);
}

void MixerChannelWrapper::setKillMedEq(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setKillMedEq(on);
}

void MixerChannelWrapper::setKillHighEq(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setKillHighEq(on);
}

// Refuses nothing, unlike the recorder path, because having no name is a valid request here. The
// name is converted only once a channel is found.
void MixerChannelWrapper::setEffect(int slot, const char* name)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEffect(slot, Pellor::Utils::juceStringFromUtf8(name));
}

// Slot, knob and value go on as given, without the decibel conversion or the finite test of the
// gain knobs.
void MixerChannelWrapper::setEffectParameterKnobValue(int slot, int knob, double value)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEffectParameterKnobValue(slot, knob, value);
}

void MixerChannelWrapper::setEffectParameterButtonState(int slot, int button, bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEffectParameterButtonState(slot, button, on);
}

void MixerChannelWrapper::setEffectExtraParameterValue(int slot, double value)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEffectExtraParameterValue(slot, value);
}

void MixerChannelWrapper::setEffectSendLevel(int slot, double level)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEffectSendLevel(slot, level);
}

// Takes no slot: this is the level for the rack, while setEffectSendLevel addresses a single slot.
void MixerChannelWrapper::setEffectRackSendLevel(double level)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEffectRackSendLevel(level);
}

void MixerChannelWrapper::setEnableEffect(int slot, bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEnableEffect(slot, on);
}

void MixerChannelWrapper::setEffectSendMode(int slot, bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEffectSendMode(slot, on);
}

void MixerChannelWrapper::setEffectRackSendMode(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEffectRackSendMode(on);
}

void MixerChannelWrapper::setEffectDefaultMode(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_setEffectDefaultMode(on);
}

// Acts on the channel's effects together; setEnableEffect switches one slot, and this class does
// not combine the two states.
void MixerChannelWrapper::bypassEffects(bool on)
{
    if (zem::refptr<SignalPath> channel = _signalPath())
        channel->zem_bypassEffects(on);
}
