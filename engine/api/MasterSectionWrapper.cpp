/*
 * Hands master-section commands one at a time to the render device. Each command asks _device()
 * for a counted reference and, if it gets one, calls the matching device method before that
 * reference ends with the if statement. The weak reference to the device is the sole state, so a
 * command that finds no device is lost, not kept for later. Values pass through unjudged apart
 * from a null recorder path, and no command here depends on an earlier one.
 */
#include "engine/api/MasterSectionWrapper.h"

#include "engine/core/EngineLog.h"
#include "engine/mixer/Device.h"
#include "foundation/utils/PellorUtils.h"

#include <QtDebug>

// Keeps a weak reference only, so this object does not prolong the device's life.
MasterSectionWrapper::MasterSectionWrapper(Device* device)
    : m_device(device)
{
}

MasterSectionWrapper::~MasterSectionWrapper() = default;

// Called afresh by each command; the result can be null, so callers test it before use.
zem::refptr<Device> MasterSectionWrapper::_device() const
{
    return zem::refptr<Device>(m_device.get());
}

void MasterSectionWrapper::setInternalMixerMode(bool on)
{
    // The reference lives as long as the if statement, so the test and the call work on the same
    // device. The other commands repeat this pattern.
    if (zem::refptr<Device> device = _device())
        device->zem_setInternalMixerMode(on);
}

// ---------------------------------------------------------------------------------------
// Crossfader

void MasterSectionWrapper::setCrossfaderAlgorithm(int algorithm)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setCrossfaderAlgorithm(algorithm);
}

void MasterSectionWrapper::setCrossfaderAlgorithmInverted(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setCrossfaderAlgorithmInverted(on);
}

void MasterSectionWrapper::setCrossFaderPFL(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setCrossFaderPFL(on);
}

// The position is not clamped here; a limit has to come from the caller or the device.
void MasterSectionWrapper::crossFade(double position)
{
    if (zem::refptr<Device> device = _device())
        device->zem_crossFade(position);
}

void MasterSectionWrapper::setCrossFaderCurve(double curve)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setCrossFaderCurve(curve);
}

// No side is remembered here, which is why the stop command takes no argument.
void MasterSectionWrapper::startCrossfaderTransform(bool left)
{
    if (zem::refptr<Device> device = _device())
        device->zem_startCrossfaderTransform(left);
}

void MasterSectionWrapper::stopCrossfaderTransform()
{
    if (zem::refptr<Device> device = _device())
        device->zem_stopCrossfaderTransform();
}

// Left and right are separate switches: assigning a deck to the left does not make this class take
// it off the right.
void MasterSectionWrapper::setCrossfaderInputLeft(EDeck deck, bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setCrossfaderInputLeft(deck, on);
}

void MasterSectionWrapper::setCrossfaderInputRight(EDeck deck, bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setCrossfaderInputRight(deck, on);
}

// ---------------------------------------------------------------------------------------
// Levels and headphones

void MasterSectionWrapper::setMasterVolume(double volume)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setMasterVolume(volume);
}

void MasterSectionWrapper::setPhoneVolume(double volume)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setPhoneVolume(volume);
}

void MasterSectionWrapper::setCueMix(double mix)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setCueMix(mix);
}

void MasterSectionWrapper::enableSplitCueMode(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_enableSplitCueMode(on);
}

// ---------------------------------------------------------------------------------------
// Master deck and synchronisation

void MasterSectionWrapper::setDeckSynchronized(EDeck deck, bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setDeckSynchronized(deck, on);
}

// Addresses the device; EngineWrapper::setMasterDeck is a separate command, for the sequencer.
void MasterSectionWrapper::setMasterDeck(EDeck deck)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setMasterDeck(deck);
}

void MasterSectionWrapper::setAutoMasterDeck(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setAutoMasterDeck(on);
}

// ---------------------------------------------------------------------------------------
// Recorder and metronome

void MasterSectionWrapper::setRecorderFileName(const char* path)
{
    // Tested before the device is looked up, so a null path is logged even when the device is
    // gone. An empty path is not null and goes on.
    if (path == nullptr) {
        qCWarning(lcEngine,
                  "void MasterSectionWrapper::setRecorderFileName(const char*): no path; the recorder keeps its file");
        return;
    }
    if (zem::refptr<Device> device = _device())
        device->zem_setRecorderFileName(Pellor::Utils::juceStringFromUtf8(path));
}

// Carries just the switch; this class enforces no order between it and setRecorderFileName.
void MasterSectionWrapper::enableRecording(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_enableRecording(on);
}

void MasterSectionWrapper::setMetronome(bool on)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setMetronome(on);
}

// Takes a juce::String, which has no null state, so there is no check like the recorder's; an
// empty path is passed on.
void MasterSectionWrapper::setMetronomFilename(juce::String path)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setMetronomeFilename(path);
}

// ---------------------------------------------------------------------------------------
// Vinyl calibration

void MasterSectionWrapper::setVinylGeneration(int channel, int value)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setVinylGeneration(channel, value);
}

void MasterSectionWrapper::setVinylThreshold(int channel, int value)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setVinylThreshold(channel, value);
}

void MasterSectionWrapper::setLeadIn(int channel, int value)
{
    if (zem::refptr<Device> device = _device())
        device->zem_setLeadIn(channel, value);
}
