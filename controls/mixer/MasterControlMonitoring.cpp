// The master section's monitoring: master and headphone levels, cue mix and split,
// exclusive and combined pre-fader listening, the meters and the limiter indicators.
#include "controls/base/ControlStates.h"
#include "controls/base/ControlsLog.h"
#include "controls/mixer/MasterControl.h"
#include "controls/mixer/MixerConstants.h"

#include "engine/api/MasterSectionWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/MeterTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <cmath>

namespace {

using namespace controls;

// The gain of -1.5 dB: the master starts just below full scale.
constexpr float kMonitoringMasterVolume = 0.84139514f;
// -2.5 dB in the headphones.
constexpr float kMonitoringCueVolume = 0.75f;

State monitoringLevel(float value, float maximum, const char* format, int scale)
{
    return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, maximum, -1.0f, format, scale, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Registration

void MasterControl::_fetchDeckMonitoringProperties(int deck)
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    // The mixer channel's switch: watched for the exclusive cue, set by the combined control.
    const size_t d = size_t(deck);
    m_deckPfl[d] = map->getProperty(mixerPropertyPath(deck, "PFL").c_str());
    m_deckPfl[d]->addObserver(this);
}

void MasterControl::_registerHeadphoneProperties()
{
    m_combinedPfl =
        registerProperty("CombinedPFL", monitoringLevel(0.0f, 1.0f, "%.2f %%", NormalizedFloatTranslator::Linear),
                         kObserved, kForced, kNotListed);
    m_headPhoneMasterMode =
        registerProperty("HeadPhoneMasterMode", twoState(false, "Off", "On"), kObserved, kForced, kNotListed);
}

void MasterControl::_registerLevelProperties()
{
    m_cueSplit = registerProperty("CueSplit", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    // Shown in percent; the engine takes the normalized mix.
    m_cueMix = registerProperty("CueMix", monitoringLevel(0.0f, 100.0f, "%.0f %", NormalizedFloatTranslator::Linear),
                                kObserved, kForced, kListed);
    // Linear gains shown in decibels.
    m_cueVolume = registerProperty(
        "CueVolume", monitoringLevel(kMonitoringCueVolume, 1.0f, "%.2f dB", NormalizedFloatTranslator::Decibel),
        kObserved, kForced, kListed);
    m_masterVolume = registerProperty(
        "MasterVolume", monitoringLevel(kMonitoringMasterVolume, 1.0f, "%.2f dB", NormalizedFloatTranslator::Decibel),
        kObserved, kForced, kListed);
    m_cueMeter = registerProperty("CueMeter", MeterTranslator::createInitialState(), kNotObserved, kForced, kNotListed);
    m_masterMeter =
        registerProperty("MasterMeter", MeterTranslator::createInitialState(), kNotObserved, kForced, kNotListed);
    // The mixer channels follow it; the section itself does nothing with it.
    m_meterMode =
        registerProperty("MeterMode", twoState(false, "Deck Volume", "Master Volume"), kObserved, kUnforced, kListed);
    m_cueLimiter = registerProperty("CueLimiter", twoState(false, "", ""), kNotObserved, kForced, kNotListed);
    m_masterLimiter = registerProperty("MasterLimiter", twoState(false, "", ""), kNotObserved, kForced, kNotListed);

    if (StateMap* map = stateMap()) {
        m_cueExclusivePreference = map->getProperty("/Engine/Preferences/CueExclusive");
        m_cueExclusivePreference->addObserver(this);
    }
}

// ---------------------------------------------------------------------------------------
// Changes

bool MasterControl::_monitoringBranch(Property* property)
{
    if (property == m_cueSplit.get()) {
        if (MasterSectionWrapper* master = _masterSection())
            master->enableSplitCueMode(isOn(m_cueSplit));
    } else if (property == m_cueMix.get() || property == m_cueVolume.get() || property == m_masterVolume.get()) {
        auto* level = translatorOf<NormalizedFloatTranslator>(property == m_cueMix.get()          ? m_cueMix
                                                                  : property == m_cueVolume.get() ? m_cueVolume
                                                                                                  : m_masterVolume);
        MasterSectionWrapper* master = _masterSection();
        if (level == nullptr || master == nullptr)
            return true;
        const double value = double(level->value());
        if (property == m_cueMix.get())
            master->setCueMix(value);
        else if (property == m_cueVolume.get())
            master->setPhoneVolume(value);
        else
            master->setMasterVolume(value);
    } else if (property == m_cueExclusivePreference.get()) {
        // Heard also before the preferences exist; only a value counts.
        if (auto* preference = translatorOf<TwoStateTranslator>(m_cueExclusivePreference))
            m_cueExclusive = preference->state();
    } else if (property == m_combinedPfl.get())
        _combinedPflChanged();
    else if (property == m_headPhoneMasterMode.get())
        _headPhoneMasterModeChanged();
    else if (property == m_meterMode.get()) {
        // The mixer channels' business.
    } else {
        for (int deck = 0; deck < 4; ++deck) {
            if (property == m_deckPfl[size_t(deck)].get()) {
                _deckPflChanged(deck);
                return true;
            }
        }
        return false;
    }
    return true;
}

void MasterControl::_deckPflChanged(int deck)
{
    if (!m_cueExclusive || !isOn(m_deckPfl[size_t(deck)]))
        return;
    // One deck in the headphones: the others leave; their own notifications find them off.
    for (int other = 0; other < 4; ++other) {
        if (other == deck)
            continue;
        if (auto* pfl = translatorOf<TwoStateTranslator>(m_deckPfl[size_t(other)]))
            pfl->toggle(false);
    }
}

void MasterControl::_combinedPflChanged()
{
    if (m_ignoreNextCombinedPfl) {
        m_ignoreNextCombinedPfl = false;
        return;
    }
    m_headPhoneMasterOn = isOn(m_headPhoneMasterMode);
    if (auto* combined = translatorOf<NormalizedFloatTranslator>(m_combinedPfl))
        m_combinedPflValue = combined->value();
    _calcCombinedPFL();
}

void MasterControl::_headPhoneMasterModeChanged()
{
    if (m_ignoreNextHeadPhoneMasterMode) {
        m_ignoreNextHeadPhoneMasterMode = false;
        return;
    }
    if (auto* combined = translatorOf<NormalizedFloatTranslator>(m_combinedPfl))
        m_combinedPflValue = combined->value();
    m_headPhoneMasterOn = isOn(m_headPhoneMasterMode);
    qCDebug(lcControls, "headphone: %s", m_headPhoneMasterOn ? "true" : "false");
    _calcCombinedPFL();
}

void MasterControl::_calcCombinedPFL()
{
    // The left half cues the left deck of the switched pair, the right half the right
    // one; the cue mix rises towards the middle, where the left deck still wins.
    const float v = m_combinedPflValue;
    const bool leftHalf = v <= 0.5f;
    const int cued = leftHalf ? int(m_deckSwitchLeftIndex) : int(m_deckSwitchRightIndex);
    for (int deck = 0; deck < 4; ++deck) {
        if (auto* pfl = translatorOf<TwoStateTranslator>(m_deckPfl[size_t(deck)]))
            pfl->toggle(deck == cued);
    }
    float mix = 1.0f;
    if (!m_headPhoneMasterOn)
        mix = leftHalf ? v : float(0.5 - (double(v) - 0.5));
    if (auto* cueMix = translatorOf<NormalizedFloatTranslator>(m_cueMix))
        cueMix->setValue(mix, 0, 0);
}

// ---------------------------------------------------------------------------------------
// Engine reports (idle thread)

void MasterControl::_updateMeter(const zem::refptr<Property>& meter, double level, SharedValue<double>& lastValue)
{
    // A level that is no number shows silence: written as it is, it would never equal the
    // last one and would be written again at every tick.
    if (std::isnan(level))
        level = 0.0;
    // Hundredths, full scale above 1; only a moved level reaches the property tree.
    const double percent = level > 1.0 ? 100.0 : level * 100.0;
    const double rounded = std::floor(percent + 0.5) / 100.0;
    if (rounded == lastValue)
        return;
    auto* translator = translatorOf<MeterTranslator>(meter);
    if (translator == nullptr)
        return;
    translator->setValue(float(rounded), 0, 0);
    lastValue = rounded;
}

void MasterControl::setMasterVolumeMeter(double level)
{
    _updateMeter(m_masterMeter, level, m_lastMasterMeterValue);
}

void MasterControl::setCueVolumeMeter(double level)
{
    _updateMeter(m_cueMeter, level, m_lastCueMeterValue);
}

void MasterControl::setMasterLimiterActive(bool active)
{
    if (auto* indicator = translatorOf<TwoStateTranslator>(m_masterLimiter))
        indicator->toggle(active);
}

void MasterControl::setCueLimiterActive(bool active)
{
    if (auto* indicator = translatorOf<TwoStateTranslator>(m_cueLimiter))
        indicator->toggle(active);
}
