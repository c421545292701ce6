#pragma once
// A plain stereo phaser unit (no delay stage). The rack creates the phaser with delay
// (PhaserDelay); this one is built only on request.
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/PhaserMasterSettings.h"
#include "engine/effects/StereoEffect.h"
#include "engine/effects/TSEPhaser.h"

/**
    The knob sets the phaser's frequency, or with the button on the rate of its sweep;
    the four master phaser settings feed the block. Mixing is the base's.
*/
class Phaser : public StereoEffect<TSEPhaser>
{
public:
    Phaser(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Phaser() override;

    /** Stores a positive, changed tempo (nothing reads it). */
    void setTempo(double bpm) override;
    /** Takes master changes, then processes as every unit does. */
    void process(double* left, double* right, int n, bool add) override;

    TSEPhaser* phaser() const { return imp(); }
    double getTempo() const { return m_tempo; }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    void updateTooltips();

    PhaserMasterSettings m_settings;
    EffectLabelText m_knobValueLabel;
    char m_hertz[16] = " Hz";
    double m_tempo = -1.0;
};
