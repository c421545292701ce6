#pragma once
// The phaser effect unit: a stereo phaser followed by a short tempo-synced delay.
#include "engine/effects/Effect.h"
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/PhaserMasterSettings.h"
#include "engine/effects/TSEDelay.h"
#include "engine/effects/TSEPhaser.h"
#include "foundation/base/refptr.h"

#include <memory>

/**
    The knob sets the phaser's frequency, or with the button ("LFO") on the rate of its
    sweep; the extra parameter (0 to 1) sets how much of a sixteenth-of-a-beat delay,
    fed back by two thirds of it, is mixed in after the phaser. The delay stage waits
    for the deck's first tempo. The four master phaser settings feed the phaser block
    (the resonance is the one that is heard).

    The phaser stage is mixed as every unit is (the base's level and wet gain); the
    delay stage does its own mixing by the delay amount.
*/
class PhaserDelay : public Effect
{
public:
    PhaserDelay(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~PhaserDelay() override;

    /** Stores a changed rate and rebuilds the three blocks. */
    void setSampleRate(double rate) override;
    /** Stores a positive, changed tempo; the delay follows it at the next update. */
    void setTempo(double bpm) override;
    /** The phaser stage, then the delay stage, in place. */
    void process(double* left, double* right, int n, bool add) override;
    zem::refptr<PreparedState> prepareState(double rate) const override;

    TSEPhaser* phaser() const { return m_phaser.get(); }
    TSEDelay* leftDelay() const { return m_leftDelay.get(); }
    TSEDelay* rightDelay() const { return m_rightDelay.get(); }
    /** The stored tempo, −1 before the first. */
    double getTempo() const { return m_tempo; }
    /** How much of the delay is mixed in. */
    double getDelayAmount() const { return m_delayAmount; }

protected:
    void update() override;
    /** New phaser and delay blocks for the stored rate, then update(). */
    void restart() override;
    /** The phaser block alone (the base's mixing runs it). */
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    /** Delay scratch length: the stage runs in pieces of at most this many samples. */
    static constexpr int ScratchLength = 512;

    void updateTooltips();
    void _takeMasterChanges();
    void processImp2(double* left, double* right, int n);
    void process2(double* left, double* right, int n, bool add);

    PhaserMasterSettings m_settings;
    EffectLabelText m_knobValueLabel;
    char m_hertz[16] = " Hz";
    double m_tempo = -1.0;
    double m_delayAmount = 0.0;
    zem::refptr<TSEPhaser> m_phaser;
    zem::refptr<TSEDelay> m_leftDelay;
    zem::refptr<TSEDelay> m_rightDelay;
    std::unique_ptr<double[]> m_scratch; // left, then right, ScratchLength each
};
