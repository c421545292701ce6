/*
 * Plays one echo block per channel at a delay time worked out from a length in beats and the
 * tempo. The setters only store values and raise m_dirty; processImp sees the flag and calls
 * _update(), which snaps a pending tap, settles the length and hands feedback and time to both
 * blocks. A new wet gain takes a similar path through its own flag. Until a tempo above 0 has been
 * applied, the input is copied to the output.
 */
#include "engine/effects/DualMonoDelay.h"

#include "engine/api/EngineListener.h"
#include "engine/core/EngineLog.h"
#include "engine/effects/EffectUnitSupport.h"
#include "engine/effects/EffectLabelText.h"
#include "foundation/state/StateMap.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Knob 0.75 gives a feedback of exactly 1, shown as 100%.
constexpr double kFeedbackPerKnob = 1.3333333333333333;
/** The longest delay, in milliseconds. */
constexpr double kMaximumTime = 2730.0;

} // namespace

DualMonoDelay::DualMonoDelay(EDeck deck, int slot, double sampleRate, EngineListener* listener, bool shuffle)
    : DualMonoEffect<TSEDelay>(deck, slot, sampleRate, listener)
    , m_shuffle(shuffle)
{
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        m_gainProperty = map->getProperty("/Constants/AdditionalGainDelay");
        m_gainProperty->addObserver(this);
        m_quantizeProperty = map->getProperty("/Constants/DelayQuantizeValue");
        m_quantizeProperty->addObserver(this);
    }
    m_pendingTap = -0.5;
    // The constant's value counts from its next change on.
    setWetGain(1.0);
    // Drops a gain that may have been parked since the observer was added, so the unit starts at
    // 1.0.
    m_wetGainPending = false;
    m_dirty = false;
    update();

    setParameterKnobLabel("FBK");
    setParameterKnobToolTip("Feedback");
    setParameterButtonLabel("Tap");
    setParameterButtonToolTip("Tap Tempo");
    updateParamValueTip();
}

DualMonoDelay::~DualMonoDelay()
{
    effectunits::stopObserving(this, {&m_gainProperty, &m_quantizeProperty});
}

void DualMonoDelay::stateChanged(Property* property)
{
    double value = 0.0;
    if (property == nullptr)
        return;
    if (property == m_gainProperty.get()) {
        if (effectunits::readGainConstant(property, "DualMonoDelay", value)) {
            // The value is stored before its flag is raised, so the audio thread finds the new
            // gain once it sees the flag.
            m_pendingWetGain = value;
            m_wetGainPending = true;
        }
        return;
    }
    if (!effectunits::readConstantText(property, value))
        return;
    if (property == m_quantizeProperty.get()) {
        if (!(std::isfinite(value) && value > 0.0)) {
            qCWarning(lcEngine).noquote() << "DualMonoDelay: \"/Constants/DelayQuantizeValue\" is" << value
                                          << "- not a positive note count; kept" << m_gridResolution.load();
            return;
        }
        m_gridResolution = value;
        m_dirty = true;
    }
}

void DualMonoDelay::update()
{
    // Only marks the settings, so several changes between two blocks cost one recomputation. It is
    // also how blocks replaced by restart() get their feedback and time.
    m_dirty = true;
}

void DualMonoDelay::setTempo(double bpm)
{
    // Measured against the tempo in use: from 120, a step to 120.8 is ignored, but a drift on to
    // 121.1 counts.
    if (std::isfinite(bpm) && bpm != m_appliedTempo && bpm > 0.0 && std::fabs(bpm - m_appliedTempo) > 1.0) {
        m_pendingTempo = bpm;
        m_dirty = true;
    }
}

void DualMonoDelay::setExtraParameterValue(double value)
{
    Effect::setExtraParameterValue(value);
    if (!std::isfinite(value))
        value = 0.0;
    // The sign picks the meaning: -0.5 sets half a beat at once, while 480 waits as a tap of 480
    // ms. The length of -1 is a placeholder that _update() replaces.
    if (value < 0.0) {
        m_delayLength = -value;
        m_pendingTap = -1.0;
    } else {
        m_delayLength = -1.0;
        m_pendingTap = value;
    }
    m_dirty = true;
}

void DualMonoDelay::setSchaffelMode(bool on)
{
    m_shuffle = on;
    m_dirty = true;
}

void DualMonoDelay::updateParamValueTip()
{
    EffectLabelText label;
    label.whole(getKnobValue() * kFeedbackPerKnob * 100.0).append("%");
    setParameterKnobValueLabel(label.text());
}

void DualMonoDelay::_update()
{
    const double tempo = m_pendingTempo;
    m_appliedTempo = tempo;
    // Cleared before the shuffle mode and the note grid are read, so a change made meanwhile
    // raises it again for the next block.
    m_dirty = false;
    // Leaving here keeps a pending tap, which is snapped once a tempo arrives.
    if (tempo <= 0.0)
        return;
    const bool shuffle = m_shuffle.load();

    if (m_pendingTap > 0.0) {
        // At 120 beats per minute and 16 notes a step lasts 125 ms, so a tap of 480 ms rounds to 4
        // steps, or 1 beat. A tap under half a step rounds to 0 and plays one beat, as set further
        // down.
        const double grid = m_gridResolution.load() * (shuffle ? 3.0 * 0.5 : 1.0);
        const double step = 60000.0 / tempo * 4.0 / grid;
        const double steps = std::nearbyint(m_pendingTap / step);
        m_delayLength = steps == 0.0 ? 0.0 : tempo / (60000.0 / (steps * step));
        // Marks the tap as used, so later updates keep the length in beats and the listener hears
        // of it once.
        m_pendingTap = -1.0;
        if (EngineListener* target = listener())
            target->setExtraParamValue(int(getDeck()), getSlot(), m_delayLength);
    }
    if (!(m_delayLength > 0.0))
        m_delayLength = 1.0;

    // A knob value that is not finite counts as 0, and others are held to 0 to 1, which keeps the
    // feedback at 4/3 or less.
    const double knob = std::isfinite(getKnobValue()) ? std::max(0.0, std::min(1.0, getKnobValue())) : 0.0;
    leftImp()->setFeedBack(knob * kFeedbackPerKnob);
    rightImp()->setFeedBack(knob * kFeedbackPerKnob);

    // Rounding works on a copy, so the exact length is there again when shuffle is switched on.
    // Without shuffle a third of a beat plays as 0.25 and two thirds as 0.75.
    double length = m_delayLength;
    // Lengths on a grid of sixths of a beat play on the nearest quarter beat unless in shuffle.
    if (!shuffle && std::nearbyint(60.0 * length) == 10.0 * std::nearbyint(6.0 * length))
        length = std::nearbyint(4.0 * length) * 0.25;
    // At 120 beats per minute 8 beats would take 4000 ms and are cut to the maximum.
    const double time = std::min(length / tempo * 60000.0, kMaximumTime);
    leftImp()->setTime(false, time, 0.0);
    rightImp()->setTime(false, time, 0.0);
}

void DualMonoDelay::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    if (m_wetGainPending.exchange(false))
        setWetGain(m_pendingWetGain.load());
    if (m_dirty)
        _update();
    // The blocks have been given no time yet. The copy needs input and output arrays that do not
    // overlap.
    if (m_appliedTempo <= 0.0) {
        if (n > 0) {
            std::memcpy(outL, inL, sizeof(double) * std::size_t(n));
            std::memcpy(outR, inR, sizeof(double) * std::size_t(n));
        }
        return;
    }
    leftImp()->TraitementMono(inL, outL, n);
    rightImp()->TraitementMono(inR, outR, n);
}

void DualMonoDelay::processPublic(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    // Skips Effect::process, so neither the send level nor the wet gain is applied here.
    processImp(inL, inR, outL, outR, n);
}
