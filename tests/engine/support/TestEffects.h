#pragma once
// Small effect units for tests of the effect base and the rack: a DSP block that
// multiplies and counts what it processed (so a rebuild shows as a fresh count), and
// units over it that record what the base and the rack tell them.
#include "engine/effects/DualMonoEffect.h"
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/StereoEffect.h"
#include "foundation/base/refcounted.h"

#include <atomic>
#include <vector>

class EngineListener;

namespace enginetest {

/** A DSP block: out = in × factor; counts the samples it processed since it was built. */
class MultiplyBlock : public zem::refcounted
{
public:
    MultiplyBlock(double sampleRate, EngineListener*)
        : rate(sampleRate)
    {
        ++built();
    }
    ~MultiplyBlock() override { ++destroyed(); }

    void Traitement(const double* in, double* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = in[i] * factor;
        processed += n;
    }

    /** Blocks built and destroyed in this process (any thread). */
    static std::atomic<int>& built()
    {
        static std::atomic<int> count {0};
        return count;
    }
    static std::atomic<int>& destroyed()
    {
        static std::atomic<int> count {0};
        return count;
    }

    const double rate;
    double factor = 1.0;
    long processed = 0;
};

/**
    A stereo unit over one MultiplyBlock: factor = 1 + knob (+ 10 with the button on),
    wet gain as given; reports "Gain" / "Press" labels and the knob as a percentage;
    records the calls the rack makes.
*/
class MultiplyEffect : public StereoEffect<MultiplyBlock>
{
public:
    MultiplyEffect(EDeck deck, int slot, double sampleRate, EngineListener* listener, double wetGain = 1.0)
        : StereoEffect<MultiplyBlock>(deck, slot, sampleRate, listener)
    {
        setWetGain(wetGain);
        knobValues.reserve(64);
        setParameterKnobLabel("Gain");
        setParameterButtonLabel("Press");
        updateParamValueTip();
    }

    void setTempo(double bpm) override
    {
        ++tempoCalls;
        tempo = bpm;
    }
    void setBarPhase(double phase) override
    {
        ++barPhaseCalls;
        barPhase = phase;
    }
    void setSyncInfo(double, double, double, bool) override { ++syncCalls; }
    void setRackSettings(bool bassEmphasis, float roomSize, float width) override
    {
        rackBassEmphasis = bassEmphasis;
        rackRoomSize = roomSize;
        rackWidth = width;
    }
    void setSchaffelMode(bool on) override { schaffel = on; }
    void idle() override { ++idleCalls; }

    MultiplyBlock* block() const { return imp(); }
    using Effect::setProcessWhenDisabled;

    std::vector<double> knobValues; // reserved: appended on the audio thread
    int updates = 0;
    int imps = 0;
    int tempoCalls = 0, barPhaseCalls = 0, syncCalls = 0, idleCalls = 0;
    double tempo = 0.0, barPhase = 0.0;
    bool rackBassEmphasis = false, schaffel = false;
    float rackRoomSize = -1.0f, rackWidth = -1.0f;

protected:
    void update() override
    {
        ++updates;
        if (m_changingKnobIndex != -1 && knobValues.size() < knobValues.capacity())
            knobValues.push_back(getKnobValue());
        imp()->factor = 1.0 + getKnobValue() + (getButtonState() ? 10.0 : 0.0);
    }
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override
    {
        ++imps;
        imp()->Traitement(inL, outL, n);
        imp()->Traitement(inR, outR, n);
    }
    void updateParamValueTip() override
    {
        EffectLabelText label;
        label.whole(getKnobValue() * 100.0).append("%");
        setParameterKnobValueLabel(label.text());
    }
};

/** The same unit with one block per channel. */
class DualMultiplyEffect : public DualMonoEffect<MultiplyBlock>
{
public:
    using DualMonoEffect<MultiplyBlock>::DualMonoEffect;
    MultiplyBlock* left() const { return leftImp(); }
    MultiplyBlock* right() const { return rightImp(); }

protected:
    void update() override
    {
        leftImp()->factor = 1.0 + getKnobValue();
        rightImp()->factor = 1.0 + getKnobValue();
    }
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override
    {
        leftImp()->Traitement(inL, outL, n);
        rightImp()->Traitement(inR, outR, n);
    }
    void updateParamValueTip() override {}
};

} // namespace enginetest
