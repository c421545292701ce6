#pragma once
// The reverb effect unit.
#include "engine/effects/StereoEffect.h"
#include "engine/effects/TSEReverb.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>

/**
    A stereo reverberator whose output is all reverberation, blended with the dry signal
    by the effect's level. The knob ("Time") sets the decay, the button ("Freeze") holds
    the tail; the rack hands over the master room size (the damping) and width before
    each block.
*/
class Reverb : public StereoEffect<TSEReverb>, public Property::Observer
{
public:
    Reverb(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Reverb() override;

    void stateChanged(Property* property) override;
    /** Room size (first, not applied) then width (applied): audio thread. */
    void setRackSettings(bool bassEmphasis, float roomSize, float width) override;
    void setRoomSize(float value, bool applyNow);
    void setWidth(float value, bool applyNow);

    /** The unit's DSP block (for inspection). */
    TSEReverb* reverb() const { return imp(); }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void updateParamValueTip() override;

private:
    zem::refptr<Property> m_gainProperty;
    std::atomic<double> m_pendingWetGain {1.3};
    std::atomic<bool> m_wetGainPending {false};
};
