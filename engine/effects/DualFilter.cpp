/*
 * Turns the knob, button and resonance into the edge frequencies of two filter blocks, one per
 * channel, and runs audio through them. Property changes arrive in stateChanged, which checks and
 * stores a value and raises m_settingsChanged; _filter takes that flag at the start of a block and
 * calls update(), where the blocks are set. Knob and button changes reach update() through the
 * base class instead. update() also leaves the frequency that updateParamValueTip prints, so it
 * has to run first.
 */
#include "engine/effects/DualFilter.h"

#include "engine/api/EngineListener.h"
#include "engine/core/EngineLog.h"
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/EffectUnitSupport.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>

DualFilter::DualFilter(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : DualMonoEffect<TSEDualFilter>(deck, slot, sampleRate, listener)
{
    // Without a listener or state map the properties stay null and the defaults apply: band width
    // 0.2, resonance 40, limit 20000 Hz.
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        m_bandWidthProperty = map->getProperty("/Engine/Master/DualFilterBandWidthRatio");
        m_bandWidthProperty->addObserver(this);
        m_resonanceProperty = map->getProperty("/Engine/Master/DualFilterResonanceRatio");
        m_resonanceProperty->addObserver(this);
        m_highLimitProperty = map->getProperty("/Constants/DualFilterHighFrequencyLimit");
        m_highLimitProperty->addObserver(this);
    }
    // Cleared ahead of update(), which reads the stored settings itself; a change that lands later
    // raises the flag again for the next block.
    m_settingsChanged = false;
    update();
    setParameterKnobLabel("Freq");
    setParameterKnobToolTip("Freq");
    setParameterButtonLabel("BPF");
    setParameterButtonToolTip("Band Pass");
    updateParamValueTip();
}

DualFilter::~DualFilter()
{
    effectunits::stopObserving(this, {&m_bandWidthProperty, &m_resonanceProperty, &m_highLimitProperty});
}

void DualFilter::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    if (property == m_bandWidthProperty.get() || property == m_resonanceProperty.get()) {
        auto* translator = dynamic_cast<NormalizedFloatTranslator*>(property->translator());
        if (translator == nullptr)
            return;
        // The band width is taken as the translator's value(), the resonance as its unnormalized()
        // figure. A rejected value returns before the flag is raised, so the old setting stays in
        // force.
        const double value =
            property == m_bandWidthProperty.get() ? double(translator->value()) : double(translator->unnormalized());
        if (!std::isfinite(value) || value < 0.0) {
            qCWarning(lcEngine).noquote() << "DualFilter:" << QString::fromStdString(property->path()) << "is" << value
                                          << "- not a ratio of 0 or more; kept";
            return;
        }
        (property == m_bandWidthProperty.get() ? m_bandWidthRatio : m_resonanceRatio) = value;
    } else if (property == m_highLimitProperty.get()) {
        double value = 0.0;
        if (!effectunits::readConstantText(property, value))
            return;
        // The sweep in update() starts at 20 Hz, so a limit at or below that would leave it no
        // range; testing for the good case turns NaN away too.
        if (!(std::isfinite(value) && value > 20.0)) {
            qCWarning(lcEngine).noquote() << "DualFilter: \"/Constants/DualFilterHighFrequencyLimit\" is" << value
                                          << "- not a frequency above 20 Hz; kept" << m_highFrequencyLimit.load();
            return;
        }
        m_highFrequencyLimit = value;
    } else {
        return;
    }
    // The blocks belong to the audio thread: it recomputes them before its next block.
    m_settingsChanged = true;
}

void DualFilter::update()
{
    const double k = getKnobValue();
    const double e = std::isfinite(getExtraParameterValue()) ? getExtraParameterValue() : 0.0;
    const double b = m_bandWidthRatio.load();
    const double r = m_resonanceRatio.load();
    const double limit = m_highFrequencyLimit.load();

    // The position two changes back: after 0.45 and 0.48, a move to 0.55 is compared with 0.45 and
    // counts as crossing the centre.
    const double earlier = m_earlierKnobValue;
    if (std::fabs(earlier - k) > 0.4 || (k > 0.5 && earlier < 0.5) || (earlier > 0.5 && k < 0.5) || k < 0.2
        || k > 0.8) {
        leftImp()->setLissage(false);
        rightImp()->setLissage(false);
    }
    // A call that leaves the knob alone, such as one for a changed master setting, does not shift
    // this history.
    if (k != m_lastKnobValue) {
        m_earlierKnobValue = m_lastKnobValue;
        m_lastKnobValue = k;
    }

    // With the default resonance of 40, an extra parameter of 0.5 gives q = 2.
    const double q = e * (r / 10.0);
    double lowPass;
    double highPass;
    if (getButtonState()) {
        // The edges lie around the centre on the exponential scale. At k = 0.5 and b = 0.2 the
        // centre is about 447 Hz, the high-pass 266 Hz and the low-pass 833 Hz; near k = 1 the
        // low-pass would pass 20000 Hz and is capped.
        const double centre = 20.0 * std::pow(500.0, k);
        highPass = 20.0 * std::pow(500.0, k / (1.0 + b));
        lowPass = std::min(20.0 * std::pow(500.0, k * (1.0 + b)), 20000.0);
        m_shownFrequency = centre;
    } else if (k < 0.5) {
        // Each half of the knob covers the full range: with a limit of 20000 Hz, k = 0.25 puts the
        // low-pass at about 632 Hz, and k = 0.75 the high-pass at the same frequency.
        lowPass = 20.0 * std::pow(limit / 20.0, 2.0 * k);
        highPass = 20.0;
        m_shownFrequency = lowPass;
    } else {
        lowPass = limit;
        highPass = 20.0 * std::pow(limit / 20.0, 2.0 * k - 1.0);
        m_shownFrequency = highPass;
    }
    for (TSEDualFilter* block : {leftImp(), rightImp()}) {
        block->setResonance(q, false);
        block->setFreq1(lowPass, false);
        block->setFreq2(highPass, false);
        block->CalculCoeffs();
    }
}

void DualFilter::updateParamValueTip()
{
    EffectLabelText label;
    label.append(getButtonState()           ? "BPF: "
                     : getKnobValue() < 0.5 ? "LPF: "
                                            : "HPF: ")
        .whole(m_shownFrequency)
        .append(" Hz");
    setParameterKnobValueLabel(label.text());
}

void DualFilter::_filter(const double* inL, const double* inR, double* outL, double* outR, int n, double glideFrom,
                         double glideTo)
{
    if (m_settingsChanged.exchange(false))
        update();
    leftImp()->Traitement(inL, outL, n);
    rightImp()->Traitement(inR, outR, n);
    const double k = getKnobValue();
    // Gliding returns after the block has run, so a jump for which update() switched it off still
    // takes effect at once. At 0.15 it stays off in the rack but comes back for processPublic,
    // whose range is wider.
    if (glideFrom < k && k < glideTo) {
        leftImp()->setLissage(true);
        rightImp()->setLissage(true);
    }
}

void DualFilter::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    _filter(inL, inR, outL, outR, n, 0.2, 0.8);
}

void DualFilter::processPublic(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    _filter(inL, inR, outL, outR, n, 0.1, 0.9);
}

double DualFilter::ratioToFreq(double ratio, double top)
{
    // Halfway to a top of 20000 Hz the exponent is 3 * 0.5 = 1.5, which gives about 632 Hz. The
    // top has to be above 0 for the logarithm.
    return 20.0 * std::pow(10.0, std::log10(top / 20.0) * ratio);
}

void DualFilter::rerate(double rate)
{
    // Going through setSampleRate would restart the unit and replace both blocks. Here they stay,
    // and update() sets their frequencies again for the new rate.
    storeSampleRate(rate);
    leftImp()->setSampleRate(rate);
    rightImp()->setSampleRate(rate);
    update();
}
