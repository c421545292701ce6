#pragma once
// The master-section settings both phaser units follow, observed on any thread and
// taken on the unit's own thread.
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>

class EngineListener;

/**
    Observes "/Engine/Master/PhaserDepth", "/Engine/Master/PhaserResonance",
    "/Engine/Master/PhaserStereoDepth", "/Engine/Master/PhaserSweep" and
    "/Constants/AdditionalGainPhaser", in that order. A change only stores the value
    and raises a flag; the unit takes the values when it updates, so its DSP block is
    written on one thread only.
*/
class PhaserMasterSettings : public Property::Observer
{
public:
    /** Starts with depth 0.5, resonance 0, stereo depth 0.4, sweep 100; observing
        reports the properties' current values at once. listener may be null. */
    explicit PhaserMasterSettings(EngineListener* listener);
    ~PhaserMasterSettings() override;

    PhaserMasterSettings(const PhaserMasterSettings&) = delete;
    PhaserMasterSettings& operator=(const PhaserMasterSettings&) = delete;

    void stateChanged(Property* property) override;

    float depth() const { return m_depth.load(); }
    float resonance() const { return m_resonance.load(); }
    float stereoDepth() const { return m_stereoDepth.load(); }
    float sweep() const { return m_sweep.load(); }

    /** True once per change of depth, resonance, stereo depth or sweep. */
    bool takeChange() { return m_changed.exchange(false); }
    /** True once per change of the gain constant, with its value. */
    bool takeWetGain(double& gain);
    /** Drops the changes reported so far. */
    void clearChanges();

private:
    zem::refptr<Property> m_properties[5];
    std::atomic<float> m_depth {0.5f};
    std::atomic<float> m_resonance {0.0f};
    std::atomic<float> m_stereoDepth {0.4f};
    std::atomic<float> m_sweep {100.0f};
    std::atomic<bool> m_changed {false};
    std::atomic<double> m_wetGain {1.6};
    std::atomic<bool> m_wetGainChanged {false};
};
