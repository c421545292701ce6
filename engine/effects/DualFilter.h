#pragma once
// The dual filter effect unit: one knob sweeping a low-pass down or a high-pass up.
#include "engine/effects/DualMonoEffect.h"
#include "engine/effects/TSEDualFilter.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>

/**
    Left of centre the knob sweeps a low-pass down from the top of the range, right of
    centre a high-pass up from 20 Hz; the centre is flat. The button turns it into a
    band-pass whose centre follows the knob; the extra parameter sets the resonance.

    Large knob jumps, crossings of the centre and the outer fifths of the knob change
    the filter at once; other changes glide. The master settings and the frequency
    limit may change on any thread: they are taken on the audio thread before the next
    block.
*/
class DualFilter : public DualMonoEffect<TSEDualFilter>, public Property::Observer
{
public:
    DualFilter(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~DualFilter() override;

    void stateChanged(Property* property) override;

    /** Filters for a caller outside the rack (the distortion's tone filter). */
    void processPublic(const double* inL, const double* inR, double* outL, double* outR, int n);
    /** Takes a new rate in the blocks it has, without building new ones (no allocation). */
    void rerate(double rate);

    /** The sweep law: 20 Hz at ratio 0 to top at ratio 1, exponentially. */
    static double ratioToFreq(double ratio, double top);

    /** The frequency the knob value label names, in Hz. */
    double getShownFrequency() const { return m_shownFrequency; }
    TSEDualFilter* leftFilter() const { return leftImp(); }
    TSEDualFilter* rightFilter() const { return rightImp(); }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void updateParamValueTip() override;

private:
    void _filter(const double* inL, const double* inR, double* outL, double* outR, int n, double glideFrom,
                 double glideTo);

    zem::refptr<Property> m_bandWidthProperty;
    zem::refptr<Property> m_resonanceProperty;
    zem::refptr<Property> m_highLimitProperty;
    std::atomic<double> m_bandWidthRatio {0.2};
    std::atomic<double> m_resonanceRatio {40.0};
    std::atomic<double> m_highFrequencyLimit {20000.0};
    std::atomic<bool> m_settingsChanged {false};
    double m_shownFrequency = 0.0;
    double m_lastKnobValue = 0.0;
    double m_earlierKnobValue = 0.0;
};
