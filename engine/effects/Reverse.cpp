#include "engine/effects/Reverse.h"

#include "engine/api/EngineListener.h"
#include "engine/effects/EffectUnitSupport.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "foundation/state/StateMap.h"

#include <QtDebug>

#include <cmath>
#include <thread>

Reverse::Reverse(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : Effect(deck, slot, sampleRate, listener)
{
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        m_gainProperty = map->getProperty("/Constants/AdditionalGainReverse");
        m_gainProperty->addObserver(this);
    }
    // The gain constant counts from its next change on (and the unit makes no sound).
    setWetGain(1.0);
    update();
    setParameterKnobLabel("");
    setParameterKnobToolTip("");
    setParameterButtonLabel("Reverse!");
    setParameterButtonToolTip("Reverse");
    setParameterKnobValueLabel("");
    updateParamValueTip();
}

Reverse::~Reverse()
{
    _tellDeck(false);
    setDeckSource(nullptr);
    effectunits::stopObserving(this, {&m_gainProperty});
}

void Reverse::setDeckSource(TimeStretchableAudioSource* source)
{
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    zem::refptr<TimeStretchableAudioSource> previous = m_deckSource;
    m_deckSource = source;
    m_current.store(source, std::memory_order_seq_cst);
    // The audio side may still be inside a call on the previous model: it marks itself
    // busy before reading the pointer, so once the mark is clear it holds the new one.
    while (m_inUse.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    // previous goes here, on this writer thread.
}

void Reverse::_tellDeck(bool start)
{
    m_inUse.store(true, std::memory_order_seq_cst);
    if (TimeStretchableAudioSource* source = m_current.load(std::memory_order_seq_cst)) {
        if (start)
            source->startReverseEffect();
        else
            source->stopReverseEffect();
    }
    m_inUse.store(false, std::memory_order_seq_cst);
}

void Reverse::setSampleRate(double rate)
{
    storeSampleRate(rate);
}

void Reverse::setEnabled(bool) {}

void Reverse::bypass(bool b)
{
    Effect::bypass(b);
    if (getButtonState())
        _tellDeck(!b);
}

void Reverse::paramButtonClicked()
{
    _tellDeck(getButtonState() && !isBypassed());
}

void Reverse::stateChanged(Property* property)
{
    double gain = 0.0;
    if (property == nullptr || property != m_gainProperty.get()
        || !effectunits::readGainConstant(property, "Reverse", gain))
        return;
    // The unit makes no sound of its own, so the gain is never heard.
    setWetGain(gain);
}

void Reverse::update() {}
void Reverse::restart() {}
void Reverse::processImp(const double*, const double*, double*, double*, int) {}
void Reverse::updateParamValueTip() {}
