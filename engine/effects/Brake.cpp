#include "engine/effects/Brake.h"

#include "engine/api/EngineListener.h"
#include "engine/core/EngineLog.h"
#include "engine/effects/EffectUnitSupport.h"
#include "foundation/state/StateMap.h"
#include "foundation/utils/Utils.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/** ln 200 to six figures: the knob spans the maximum duration / 200 to the maximum. */
constexpr double kKnobSpan = 5.29832;
/** The longest ring, in seconds of audio: a longer maximum only lengthens the braking
    (the write index then overtakes the braked sound). */
constexpr double kLongestRing = 60.0;

/** amount / rate, or the whole amount at once for a rate that is not positive. */
double perFrame(double amount, double rate)
{
    return rate > 0.0 && std::isfinite(rate) ? amount / rate : std::max(amount, 1.0);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Ring

Brake::Ring::Ring(double sampleRate, double maximumDuration)
    : rate(sampleRate)
{
    const double seconds = std::min(maximumDuration, kLongestRing);
    const double frames = sampleRate > 0.0 && std::isfinite(sampleRate) ? std::trunc(sampleRate * seconds) : 0.0;
    // At least one frame: the ring is indexed modulo its length.
    length = frames >= 1.0 ? int(frames) : 1;
    left.assign(std::size_t(length), 0.0);
    right.assign(std::size_t(length), 0.0);
}

// ---------------------------------------------------------------------------------------
// Construction

Brake::Brake(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : Effect(deck, slot, sampleRate, listener)
{
    // The knob's starting value and full level, set quietly: the labels come last.
    m_reporting = false;
    setParameterKnobValue(0, 0.25);
    setSendLevel(1.0);
    setSampleRate(sampleRate);
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        m_gainProperty = map->getProperty("/Constants/AdditionalGainRepeat");
        m_gainProperty->addObserver(this);
        m_maximumDurationProperty = map->getProperty("/Constants/BrakeMaxDuration");
        m_maximumDurationProperty->addObserver(this);
    }
    // The gain constant counts from its next change on.
    setWetGain(1.0);
    m_wetGainPending = false;
    m_durationChanged = false;
    update();
    m_reporting = true;

    setParameterKnobLabel("Speed");
    setParameterKnobToolTip("Speed");
    setParameterButtonLabel("Brake!");
    setParameterButtonToolTip("Brake");
    updateParamValueTip();
}

Brake::~Brake()
{
    effectunits::stopObserving(this, {&m_gainProperty, &m_maximumDurationProperty});
}

// ---------------------------------------------------------------------------------------
// Writer side

void Brake::stateChanged(Property* property)
{
    double value = 0.0;
    if (property == nullptr)
        return;
    if (property == m_gainProperty.get()) {
        if (effectunits::readGainConstant(property, "Brake", value)) {
            m_pendingWetGain = value;
            m_wetGainPending = true;
        }
        return;
    }
    if (!effectunits::readConstantText(property, value))
        return;
    if (property == m_maximumDurationProperty.get()) {
        if (!(std::isfinite(value) && value > 0.0)) {
            qCWarning(lcEngine).noquote() << "Brake: \"/Constants/BrakeMaxDuration\" is" << value
                                          << "- not a positive number of seconds; kept" << m_maximumDuration.load();
            return;
        }
        if (value > kLongestRing)
            qCWarning(lcEngine).noquote() << "Brake: \"/Constants/BrakeMaxDuration\" is" << value
                                          << "- the ring keeps at most" << kLongestRing << "s of audio";
        m_maximumDuration = value;
        // The audio thread takes the new durations with its next block.
        m_durationChanged = true;
    }
}

zem::refptr<Effect::PreparedState> Brake::prepareState(double rate) const
{
    // Only a new rate needs a new ring; an enable keeps the ring.
    if (rate == getSampleRate())
        return nullptr;
    zem::refptr<PreparedRing> state(new PreparedRing(rate));
    state->ring = new Ring(rate, m_maximumDuration.load());
    return state;
}

void Brake::setSampleRate(double rate)
{
    storeSampleRate(rate);
    _replaceRing(rate);
}

void Brake::restart()
{
    // The rack stores a new rate without re-rating a unit it enables at once; the ring
    // for that rate comes with the enable.
    _lock();
    const bool stale = !m_ring || m_ring->rate != getSampleRate();
    _unlock();
    if (stale)
        _replaceRing(getSampleRate());
}

void Brake::_replaceRing(double rate)
{
    zem::refptr<Ring> ring;
    if (auto* prepared = static_cast<PreparedRing*>(takeOfferedState()))
        ring = prepared->ring;
    if (!ring || ring->rate != rate)
        ring = new Ring(rate, m_maximumDuration.load());
    _lock();
    m_ring.swap(ring);
    // Positions stay where they were, inside the new ring.
    m_writeIndex %= m_ring->length;
    m_readPosition = std::fmod(m_readPosition, double(m_ring->length));
    if (!(m_readPosition >= 0.0))
        m_readPosition = 0.0;
    update();
    _unlock();
    // The old ring goes here, outside the lock (retired when this is the audio thread).
}

void Brake::_lock()
{
    int expected = 0;
    while (!m_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        Utils::msleep(1);
    }
}

int Brake::getRingLength() const
{
    return m_ring ? m_ring->length : 0;
}

// ---------------------------------------------------------------------------------------
// Audio thread

void Brake::update()
{
    m_brakeDuration = m_maximumDuration.load() * std::exp((getKnobValue() - 1.0) * kKnobSpan);
    m_valueText = EffectLabelText();
    m_valueText.twoDecimals(m_brakeDuration);
}

void Brake::updateParamValueTip()
{
    if (!m_reporting)
        return;
    EffectLabelText label;
    label.append(m_valueText.text()).append(" s");
    setParameterKnobValueLabel(label.text());
}

void Brake::paramButtonClicked()
{
    const bool pressed = getButtonState();
    if (pressed == m_lastButtonState)
        return;
    m_lastButtonState = pressed;
    update();
    const double rate = getSampleRate();
    if (pressed) {
        m_readPosition = double(m_writeIndex);
        m_speed = 1.0;
        const double frames = (m_brakeDuration + 0.001) * rate;
        m_speedStep = frames > 0.0 && std::isfinite(frames) ? 1.0 / frames : 1.0;
        m_stopGain = 1.0;
        m_stopGainStep = perFrame(1000.0, rate);
        m_state = Braking;
    } else {
        m_resumePosition = 0.0;
        m_resumeStep = perFrame(1000.0, rate);
        m_state = Resuming;
    }
}

void Brake::_brakeFrame(const Ring& ring, double& outL, double& outR)
{
    const int length = ring.length;
    const int i = int(m_readPosition);
    int j = i + 1;
    if (j >= length)
        j = 0;
    const double a = m_readPosition - double(i);
    outL = ring.left[std::size_t(i)] * (1.0 - a) + ring.left[std::size_t(j)] * a;
    outR = ring.right[std::size_t(i)] * (1.0 - a) + ring.right[std::size_t(j)] * a;
    m_readPosition += m_speed;
    if (m_readPosition >= double(length))
        m_readPosition -= double(length);
    if (!(m_readPosition >= 0.0 && m_readPosition < double(length)))
        m_readPosition = 0.0;
    m_speed -= m_speedStep;
    if (!(m_speed > 0.0)) {
        m_speed = 0.0;
        outL *= m_stopGain;
        outR *= m_stopGain;
        m_stopGain -= m_stopGainStep;
        if (m_stopGain < 0.0)
            m_stopGain = 0.0;
    }
}

void Brake::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    int expected = 0;
    if (!m_lock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        // A re-rate holds the ring: this block passes unchanged (and the ring misses it).
        if (n > 0) {
            std::memcpy(outL, inL, sizeof(double) * std::size_t(n));
            std::memcpy(outR, inR, sizeof(double) * std::size_t(n));
        }
        return;
    }
    if (m_wetGainPending.exchange(false))
        setWetGain(m_pendingWetGain.load());
    if (m_durationChanged.exchange(false)) {
        update();
        updateParamValueTip();
    }

    Ring& ring = *m_ring;
    double* ringL = ring.left.data();
    double* ringR = ring.right.data();
    for (int i = 0; i < n; ++i) {
        ringL[m_writeIndex] = inL[i];
        ringR[m_writeIndex] = inR[i];
        if (++m_writeIndex >= ring.length)
            m_writeIndex = 0;
    }

    switch (m_state) {
    case Inactive:
        if (n > 0) {
            std::memcpy(outL, inL, sizeof(double) * std::size_t(n));
            std::memcpy(outR, inR, sizeof(double) * std::size_t(n));
        }
        break;
    case Braking:
        for (int i = 0; i < n; ++i)
            _brakeFrame(ring, outL[i], outR[i]);
        break;
    case Resuming:
        for (int i = 0; i < n; ++i) {
            _brakeFrame(ring, outL[i], outR[i]);
            const double p = m_resumePosition;
            outL[i] = (1.0 - p) * outL[i] + p * inL[i];
            outR[i] = (1.0 - p) * outR[i] + p * inR[i];
            if (m_state == Resuming) {
                m_resumePosition += m_resumeStep;
                if (m_resumePosition >= 1.0) {
                    m_resumePosition = 1.0;
                    m_state = Inactive;
                }
            }
        }
        break;
    }
    _unlock();
}
