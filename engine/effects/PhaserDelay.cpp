/*
 * Chains a stereo phaser and a short delay per channel, working in place on the block. process()
 * takes over master changes, lets the base mix the phaser stage, then runs the delay stage over
 * the result in pieces that fit the scratch buffer. update() carries knob, master settings, tempo
 * and extra parameter into the blocks, so it must follow each rebuild of them. Until a tempo is
 * known the delay amount stays 0 and the phaser is heard alone.
 */
#include "engine/effects/PhaserDelay.h"

#include "engine/effects/EffectUnitSupport.h"

#include <algorithm>
#include <cmath>

namespace {

/** Prepared blocks for one rebuild at one rate. */
struct PhaserDelayBlocks : Effect::PreparedState
{
    using PreparedState::PreparedState;
    zem::refptr<TSEPhaser> phaser;
    zem::refptr<TSEDelay> left;
    zem::refptr<TSEDelay> right;
};

/** The extra parameter as a delay amount: 0 to 1. A tapped time (milliseconds) or a
    stray value would otherwise scale the channel by hundreds. */
double delayAmount(double extra)
{
    // The finite check comes first because a NaN would not be clamped reliably by min and max.
    return std::isfinite(extra) ? std::max(0.0, std::min(1.0, extra)) : 0.0;
}

} // namespace

PhaserDelay::PhaserDelay(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : Effect(deck, slot, sampleRate, listener)
    , m_settings(listener)
    , m_phaser(new TSEPhaser(sampleRate, listener))
    , m_leftDelay(new TSEDelay(sampleRate, listener))
    , m_rightDelay(new TSEDelay(sampleRate, listener))
    , m_scratch(new double[2 * ScratchLength]())
{
    effectunits::translateHertz(m_hertz);
    // The constant's value counts from its next change on.
    setWetGain(1.6);
    m_settings.clearChanges();
    m_delayAmount = 0.0;
    Effect::setExtraParameterValue(0.0); // runs update()
    setParameterButtonLabel("LFO");
    setParameterButtonToolTip("Enable LFO");
    updateTooltips();
    updateParamValueTip();
}

PhaserDelay::~PhaserDelay() = default;

void PhaserDelay::setSampleRate(double rate)
{
    // An equal rate returns early, since a rebuild would replace the blocks and whatever sound
    // they still hold.
    if (rate == getSampleRate())
        return;
    // Stored before restart(), which reads the rate back when it has to build the blocks itself.
    storeSampleRate(rate);
    restart();
}

void PhaserDelay::setTempo(double bpm)
{
    if (bpm != m_tempo && bpm > 0.0 && std::isfinite(bpm))
        m_tempo = bpm;
}

zem::refptr<Effect::PreparedState> PhaserDelay::prepareState(double rate) const
{
    // Builds for the rate passed in and leaves the unit's own blocks alone; restart() swaps the
    // result in later.
    zem::refptr<PhaserDelayBlocks> state(new PhaserDelayBlocks(rate));
    state->phaser = new TSEPhaser(rate, listener());
    state->left = new TSEDelay(rate, listener());
    state->right = new TSEDelay(rate, listener());
    return state;
}

void PhaserDelay::restart()
{
    // The cast relies on the offered state having come from this class's prepareState(). With no
    // offer, the blocks are allocated here.
    if (auto* prepared = static_cast<PhaserDelayBlocks*>(takeOfferedState())) {
        m_phaser = prepared->phaser;
        m_leftDelay = prepared->left;
        m_rightDelay = prepared->right;
    } else {
        m_phaser = new TSEPhaser(getSampleRate(), listener());
        m_leftDelay = new TSEDelay(getSampleRate(), listener());
        m_rightDelay = new TSEDelay(getSampleRate(), listener());
    }
    // The new blocks have not yet been given the knob, master and delay settings.
    update();
}

void PhaserDelay::updateTooltips()
{
    const char* text = getButtonState() ? "LFO" : "Freq";
    setParameterKnobLabel(text);
    setParameterKnobToolTip(text);
}

void PhaserDelay::paramButtonClicked()
{
    updateTooltips();
}

void PhaserDelay::update()
{
    const double k = getKnobValue();
    m_phaser->setParametre(k, getButtonState(), m_settings.sweep(), m_settings.depth(), m_settings.resonance(),
                           k / 10.0, m_settings.stereoDepth());

    m_knobValueLabel = EffectLabelText();
    if (getButtonState())
        m_knobValueLabel.twoDecimals(1.0 / m_phaser->getLFOPeriod()).append(m_hertz);
    else
        m_knobValueLabel.whole(m_phaser->getPhaseRate()).append(m_hertz);

    const double tempo = m_tempo;
    // Leaves m_delayAmount at its initial 0, so process2() returns the phaser's output unchanged
    // in insert mode.
    if (tempo <= 0.0)
        return;
    const double e = delayAmount(getExtraParameterValue());
    // An amount of 1 gives a feedback of two thirds, 0.5 gives one third.
    m_leftDelay->setFeedBack(e * 0.5 * 1.3333333333333333);
    m_rightDelay->setFeedBack(e * 0.5 * 1.3333333333333333);
    m_delayAmount = e;
    // A sixteenth of a beat.
    const double milliseconds = 0.5 / (tempo * 8.0) * 60000.0;
    // At 120 BPM a beat lasts 500 ms and the delay 31.25 ms.
    m_leftDelay->setTime(false, milliseconds, 0.0);
    m_rightDelay->setTime(false, milliseconds, 0.0);
}

void PhaserDelay::updateParamValueTip()
{
    setParameterKnobValueLabel(m_knobValueLabel.text());
}

void PhaserDelay::_takeMasterChanges()
{
    double gain = 0.0;
    if (m_settings.takeWetGain(gain))
        setWetGain(gain);
    if (m_settings.takeChange())
        update();
}

void PhaserDelay::process(double* left, double* right, int n, bool add)
{
    _takeMasterChanges();
    if (!hasToProcess())
        return Effect::process(left, right, n, add); // moves the level on, leaves the block
    Effect::process(left, right, n, add);
    if (isBypassed())
        return; // the phaser stage left the block alone, so does the delay stage
    // A block of 1200 samples runs as 512, 512 and 176.
    for (int done = 0; done < n; done += ScratchLength)
        process2(left + done, right + done, std::min(ScratchLength, n - done), add);
}

void PhaserDelay::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    m_phaser->Traitement(inL, inR, outL, outR, n);
}

void PhaserDelay::processImp2(double* left, double* right, int n)
{
    // Before the first tempo the delay stage passes its input on.
    if (m_tempo <= 0.0)
        return;
    m_leftDelay->TraitementMono(left, left, n);
    m_rightDelay->TraitementMono(right, right, n);
}

void PhaserDelay::process2(double* left, double* right, int n, bool add)
{
    const double a = m_delayAmount;
    const double g = getWetGain();
    double* scratchL = m_scratch.get();
    double* scratchR = m_scratch.get() + ScratchLength;
    // Send mode scales what enters the delay, so echoes already inside ring out at full level when
    // the amount drops. The other mode feeds the delay in full and scales what comes out.
    if (getSendMode()) {
        for (int i = 0; i < n; ++i) {
            scratchL[i] = left[i] * a;
            scratchR[i] = right[i] * a;
        }
        processImp2(scratchL, scratchR, n);
        // When adding, the block keeps its content in full; otherwise it is reduced by the delay
        // amount.
        if (add) {
            for (int i = 0; i < n; ++i) {
                left[i] += scratchL[i] * g;
                right[i] += scratchR[i] * g;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                left[i] = scratchL[i] * g + (1.0 - a) * left[i];
                right[i] = scratchR[i] * g + (1.0 - a) * right[i];
            }
        }
        return;
    }
    std::copy(left, left + n, scratchL);
    std::copy(right, right + n, scratchR);
    processImp2(scratchL, scratchR, n);
    // With an amount of 0.5 and a gain of 1.6 the result is 0.5 of the input plus 0.8 of the
    // delayed signal; an amount of 0 leaves the sample as it was.
    for (int i = 0; i < n; ++i) {
        left[i] = (1.0 - a) * left[i] + a * scratchL[i] * g;
        right[i] = (1.0 - a) * right[i] + a * scratchR[i] * g;
    }
}
