#pragma once
// The command object of the master section: crossfader, levels, headphones, master deck,
// recorder, metronome and vinyl calibration.
#include "engine/core/EngineTypes.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"

#include <juce_core/juce_core.h>

class Device;

/**
    The commands of the master section, as the master, calibration and play-and-cue
    controls and the engine root give them. Each goes unchanged to the render device;
    the text arguments become the engine's strings.

    A command runs on the calling thread. Once the render device is gone every command
    does nothing.
*/
class MasterSectionWrapper
{
public:
    /** The commands of the device's master section, observed weakly. */
    explicit MasterSectionWrapper(Device* device);
    virtual ~MasterSectionWrapper();
    MasterSectionWrapper(const MasterSectionWrapper&) = delete;
    MasterSectionWrapper& operator=(const MasterSectionWrapper&) = delete;

    void setInternalMixerMode(bool on);

    // Crossfader.
    void setCrossfaderAlgorithm(int algorithm);
    void setCrossfaderAlgorithmInverted(bool on);
    void setCrossFaderPFL(bool on);
    void crossFade(double position);
    void setCrossFaderCurve(double curve);
    void startCrossfaderTransform(bool left);
    void stopCrossfaderTransform();
    void setCrossfaderInputLeft(EDeck deck, bool on);
    void setCrossfaderInputRight(EDeck deck, bool on);

    // Levels and headphones.
    void setMasterVolume(double volume);
    void setPhoneVolume(double volume);
    void setCueMix(double mix);
    void enableSplitCueMode(bool on);

    // Master deck and synchronisation.
    void setDeckSynchronized(EDeck deck, bool on);
    void setMasterDeck(EDeck deck);
    void setAutoMasterDeck(bool on);

    // Recorder and metronome.
    /** The file the recorder writes, as a UTF-8 path; a null path is refused. */
    void setRecorderFileName(const char* path);
    void enableRecording(bool on);
    void setMetronome(bool on);
    void setMetronomFilename(juce::String path);

    // Vinyl calibration, by input channel.
    void setVinylGeneration(int channel, int value);
    void setVinylThreshold(int channel, int value);
    void setLeadIn(int channel, int value);

private:
    /** The device, held for one command; null once it is gone. */
    zem::refptr<Device> _device() const;

    zem::weakptr<Device> m_device;
};
