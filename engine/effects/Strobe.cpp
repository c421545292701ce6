/*
 * Turns the knob, button, tempo and bar phase into settings for two gate blocks, one per channel.
 * update() derives the note value and its text from the knob, setBarPhase() aligns both gates, and
 * processImp() runs them. Changes from other threads are only stored in atomics with a pending
 * flag; _applyPending() picks them up at the start of setBarPhase() and processImp().
 */
#include "engine/effects/Strobe.h"

#include "engine/api/EngineListener.h"
#include "engine/effects/EffectUnitSupport.h"
#include "foundation/state/StateMap.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>

Strobe::Strobe(EDeck deck, int slot, double sampleRate, EngineListener* listener, bool shuffle)
    : DualMonoEffect<TSEStrobe>(deck, slot, sampleRate, listener)
    , m_shuffle(shuffle)
{
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        m_gainProperty = map->getProperty("/Constants/AdditionalGainStrobe");
        m_gainProperty->addObserver(this);
    }
    // The constant's value counts from its next change on.
    setWetGain(1.0);
    // Drops a value that arrived since the observer was added, so the unit starts at gain 1.
    m_wetGainPending = false;
    // Must come before updateParamValueTip(), which shows the text built here.
    update();
    setParameterKnobLabel("Rate");
    setParameterKnobToolTip("Rate");
    setParameterButtonLabel("Invert");
    setParameterButtonToolTip("Invert");
    updateParamValueTip();
}

Strobe::~Strobe()
{
    effectunits::stopObserving(this, {&m_gainProperty});
}

void Strobe::stateChanged(Property* property)
{
    double value = 0.0;
    if (property == nullptr || property != m_gainProperty.get()
        || !effectunits::readGainConstant(property, "Strobe", value))
        return;
    // The value is stored before the flag, so a thread that sees the flag also sees this value or
    // a newer one.
    m_pendingWetGain = value;
    m_wetGainPending = true;
}

void Strobe::setSampleRate(double rate)
{
    if (rate == getSampleRate())
        return;
    // Stored first because restart() reads the rate back from the unit.
    storeSampleRate(rate);
    restart();
}

zem::refptr<Effect::PreparedState> Strobe::prepareState(double rate) const
{
    // An empty state still tells the rack that the unit wants the new rate.
    return zem::refptr<PreparedState>(new PreparedState(rate));
}

void Strobe::restart()
{
    takeOfferedState(); // nothing in it to take; withdraws the offer
    // The rack may store a new rate right before an enable: the blocks take it here.
    const double rate = getSampleRate();
    // Blocks already at the unit's rate are left alone, so a plain enable does not re-rate them.
    if (leftImp()->getSampleRate() != rate || rightImp()->getSampleRate() != rate) {
        leftImp()->setSampleRate(rate);
        rightImp()->setSampleRate(rate);
    }
    m_resync = true;
}

void Strobe::update()
{
    const double knob = std::isfinite(getKnobValue()) ? std::max(0.0, std::min(1.0, getKnobValue())) : 0.0;
    // The knob selects an exponent from 2 to 7: 0.5 gives 2^4 = 16, and only a full 1.0 gives 128.
    m_noteValue = int(std::trunc(std::pow(2.0, std::trunc(knob * 5.0) + 2.0)));
    int gate = m_noteValue;
    m_valueText = EffectLabelText();
    m_valueText.append("1/").whole(m_noteValue);
    if (m_shuffle.load() && m_noteValue > 4) {
        m_valueText.append("T");
        // Three gates in the time of two: 16 becomes 24. The division is exact, as note values
        // above 4 are multiples of 8.
        gate = (3 * m_noteValue) / 2;
    }
    const zem::refptr<TSEStrobe> left(leftImp());
    const zem::refptr<TSEStrobe> right(rightImp());
    left->setTime(1.0 / gate);
    right->setTime(1.0 / gate);
}

void Strobe::updateParamValueTip()
{
    EffectLabelText label;
    label.append("Rate: ").append(m_valueText.text());
    setParameterKnobValueLabel(label.text());
}

void Strobe::setSchaffelMode(bool on)
{
    m_shuffle = on;
    // update() is left to the audio thread because it writes the note value and text, which are
    // not atomic.
    m_updatePending = true;
}

void Strobe::_applyPending()
{
    // Clearing the flag before reading the value means a change that lands in between raises it
    // again and is applied next time.
    if (m_wetGainPending.exchange(false))
        setWetGain(m_pendingWetGain.load());
    if (m_updatePending.exchange(false)) {
        update();
        updateParamValueTip();
    }
}

void Strobe::setTempo(double bpm)
{
    const zem::refptr<TSEStrobe> left(leftImp());
    const zem::refptr<TSEStrobe> right(rightImp());
    left->setTempo(bpm);
    right->setTempo(bpm);
}

void Strobe::setBarPhase(double phase)
{
    _applyPending();
    if (m_resync) {
        m_resync = false;
    } else if (getLoopActive() && getLoopLength() < 2.0 / m_noteValue) {
        return; // the deck loops less than one gate cycle: the gate runs on by itself
    }
    const zem::refptr<TSEStrobe> left(leftImp());
    const zem::refptr<TSEStrobe> right(rightImp());
    const bool released = !getButtonState();
    left->sync(phase, released);
    right->sync(phase, released);
}

void Strobe::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    // Repeated here so that a pending change still takes effect when no bar phase was applied
    // before this block.
    _applyPending();
    leftImp()->TraitementMono(inL, outL, n);
    rightImp()->TraitementMono(inR, outR, n);
}
