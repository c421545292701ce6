#pragma once
// The distortion effect unit: drive through a tone filter, or sample-rate reduction.
#include "engine/effects/DualFilter.h"
#include "engine/effects/DualMonoEffect.h"
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/TSEDistortion.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>

/**
    Two modes, chosen by the button. Drive (off): the channel passes a tone filter (the
    extra parameter tilts it from a low-pass through flat to a high-pass) and a soft
    saturator whose amount the knob sets; the master bass emphasis adds a low-pass blend
    in front. Sample-rate reduction (on): the knob lowers the effective sampling rate
    down to one hundredth of the real one, the extra parameter the bit depth.

    The tone filter is owned by the unit and follows every change of the sample rate.
*/
class Distortion : public DualMonoEffect<TSEDistortion>, public Property::Observer
{
public:
    Distortion(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Distortion() override;

    void stateChanged(Property* property) override;
    /** The rack's master settings: only the bass emphasis is used. */
    void setRackSettings(bool bassEmphasis, float roomSize, float width) override;
    /** Bass emphasis for both channels, from the next block on. */
    void setDistortionBassEmphasis(bool on);
    bool distortioBassEmphasis() const;

    /** The tone filter of drive mode. */
    DualFilter* toneFilter() const { return m_toneFilter.get(); }
    TSEDistortion* leftDistortion() const { return leftImp(); }
    TSEDistortion* rightDistortion() const { return rightImp(); }

protected:
    void update() override;
    /** New blocks; the tone filter takes a changed rate in place. */
    void restart() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    void updateTooltips();

    zem::refptr<Property> m_gainProperty;
    EffectLabelText m_knobValueLabel;
    zem::refptr<DualFilter> m_toneFilter;
    std::atomic<double> m_pendingWetGain {1.0};
    std::atomic<bool> m_wetGainPending {false};
};
