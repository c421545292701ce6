#include "controls/base/ControlStates.h"
#include "controls/mixer/MixerControl.h"

#include "controls/mixer/MixerConstants.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/api/MixerChannelWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/MeterTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using namespace controls;

// The fader is linear 0 to 1 and shown in decibels, without step.
constexpr float kChannelFaderNoStep = -1.0f;
// The gain knob shows -12 to +12 dB, the band knobs -26 to +6 dB, both in 0.1 dB steps:
// the displayed forms of the engine's laws for the knob positions.
constexpr float kChannelGainRangeDb = 12.0f;
constexpr float kChannelBandCutDb = -26.0f;
constexpr float kChannelBandBoostDb = 6.0f;
constexpr float kChannelKnobStepDb = 0.1f;
constexpr float kChannelKnobCentre = 0.5f;

// Automatic gain brings the loudest waveform level to half scale, before its offset.
constexpr double kAutoGainReferenceLevel = 0.5;

State channelKnob(float minimum, float maximum)
{
    return NormalizedFloatTranslator::createInitialState(kChannelKnobCentre, kChannelKnobCentre, minimum, maximum,
                                                         kChannelKnobStepDb, "%.2f dB",
                                                         NormalizedFloatTranslator::Bipolar, 0);
}

State channelSwitch()
{
    return twoState(false, "Off", "On");
}

} // namespace

MixerControl::MixerControl(PellorNode* parent, int deck, EngineListener* listener, StateMap* map)
    : PellorNode(parent, kMixerNodeId, map, listener)
    , m_deckIndex(deck)
{
    if (listener != nullptr)
        listener->addObserver(this);
    _registerProperties();
    _fetchForeignProperties();
}

MixerControl::~MixerControl()
{
    // Waits for a report under way on another thread (a track loading): afterwards none
    // can reach this control.
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

double MixerControl::_doubleTodB(double x)
{
    return 20.0 * std::log10(x);
}

double MixerControl::_dBtoDouble(double dB)
{
    return std::pow(10.0, dB * 0.05);
}

// ---------------------------------------------------------------------------------------
// Construction

void MixerControl::_registerProperties()
{
    m_volumeClipped = registerProperty("VolumeClipped", channelSwitch(), kObserved, kForced, kListed);
    m_volume = registerProperty("Volume",
                                NormalizedFloatTranslator::createInitialState(1.0f, 1.0f, 0.0f, 1.0f,
                                                                              kChannelFaderNoStep, "%.2f dB",
                                                                              NormalizedFloatTranslator::Decibel, 0),
                                kObserved, kForced, kListed);
    m_volumeMeterCombined = registerProperty("VolumeMeterCombined", MeterTranslator::createInitialState(), kNotObserved,
                                             kForced, kNotListed);
    m_volumeMeter =
        registerProperty("VolumeMeter", MeterTranslator::createInitialState(), kNotObserved, kForced, kNotListed);
    m_eqGain =
        registerProperty("EqGain", channelKnob(-kChannelGainRangeDb, kChannelGainRangeDb), kObserved, kForced, kListed);
    m_eqHigh =
        registerProperty("EqHigh", channelKnob(kChannelBandCutDb, kChannelBandBoostDb), kObserved, kForced, kListed);
    m_eqMid =
        registerProperty("EqMid", channelKnob(kChannelBandCutDb, kChannelBandBoostDb), kObserved, kForced, kListed);
    m_eqLow =
        registerProperty("EqLow", channelKnob(kChannelBandCutDb, kChannelBandBoostDb), kObserved, kForced, kListed);
    m_gainKill = registerProperty("GainKill", channelSwitch(), kObserved, kForced, kListed);
    m_eqHighKill = registerProperty("EqHighKill", channelSwitch(), kObserved, kForced, kListed);
    m_eqMidKill = registerProperty("EqMidKill", channelSwitch(), kObserved, kForced, kListed);
    m_eqLowKill = registerProperty("EqLowKill", channelSwitch(), kObserved, kForced, kListed);
    m_line = registerProperty("Line", channelSwitch(), kObserved, kForced, kListed);
    m_pfl = registerProperty("PFL", channelSwitch(), kObserved, kForced, kListed);
}

void MixerControl::_fetchForeignProperties()
{
    // Owned by the preferences and the master section, which may register them later:
    // until then they exist unset and stay silent.
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    m_effectsMode = map->getProperty("/Engine/Preferences/EffectsMode");
    m_effectsMode->addObserver(this);
    m_meterMode = map->getProperty("/Engine/Master/MeterMode");
    m_meterMode->addObserver(this);
    m_autoGain = map->getProperty("/Engine/Preferences/AutoGain");
    m_autoGain->addObserver(this);
}

// ---------------------------------------------------------------------------------------
// Property changes

MixerChannelWrapper* MixerControl::_channel() const
{
    EngineWrapper* wrapper = engineWrapper();
    return wrapper != nullptr ? wrapper->mixerChannel(m_deckIndex) : nullptr;
}

void MixerControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    MixerChannelWrapper* channel = _channel();
    if (channel == nullptr)
        return;
    if (_channelBranch(property, *channel))
        return;
    if (property == m_meterMode.get()) {
        auto* mode = dynamic_cast<ExternalControllerTranslator*>(m_meterMode->translator());
        if (mode != nullptr)
            m_meterFollowsMaster = mode->value() >= 0.5f;
    } else if (property == m_effectsMode.get()) {
        // "Default" (off) is the rack's default mode, "Chain" (on) is not.
        channel->setEffectDefaultMode(!isOn(m_effectsMode));
    } else if (property == m_autoGain.get()) {
        _autoGainChanged();
    }
    // The clip indicator and the meters are the engine's to write: nothing to command.
}

bool MixerControl::_channelBranch(Property* property, MixerChannelWrapper& channel)
{
    // Knob positions and switch states go to the engine as they are: the engine owns the
    // laws that turn positions into decibels.
    using KnobCommand = void (MixerChannelWrapper::*)(double);
    const std::pair<Property*, KnobCommand> knobs[] = {
        {m_volume.get(), &MixerChannelWrapper::setChannelVolume},
        {m_eqGain.get(), &MixerChannelWrapper::setGain},
        {m_eqHigh.get(), &MixerChannelWrapper::setEqHighGain},
        {m_eqMid.get(), &MixerChannelWrapper::setEqMediumGain},
        {m_eqLow.get(), &MixerChannelWrapper::setEqLowGain},
    };
    for (const auto& knob : knobs) {
        if (property != knob.first)
            continue;
        if (auto* position = dynamic_cast<NormalizedFloatTranslator*>(property->translator()))
            (channel.*knob.second)(double(position->value()));
        return true;
    }
    using SwitchCommand = void (MixerChannelWrapper::*)(bool);
    const std::pair<Property*, SwitchCommand> switches[] = {
        {m_gainKill.get(), &MixerChannelWrapper::mute},
        {m_eqHighKill.get(), &MixerChannelWrapper::setKillHighEq},
        {m_eqMidKill.get(), &MixerChannelWrapper::setKillMedEq},
        {m_eqLowKill.get(), &MixerChannelWrapper::setKillLowEq},
        {m_line.get(), &MixerChannelWrapper::activateLineIn},
        {m_pfl.get(), &MixerChannelWrapper::cueSelect},
    };
    for (const auto& button : switches) {
        if (property == button.first) {
            (channel.*button.second)(isOn(property));
            return true;
        }
    }
    return false;
}

void MixerControl::_autoGainChanged()
{
    auto* autoGain = translatorOf<StringListTranslator>(m_autoGain);
    if (autoGain == nullptr)
        return;
    // Entry k of "Off", "-1" ... "-8" is an offset of -k dB. Switching off keeps the
    // offset: only a chosen entry changes it.
    const int entry = autoGain->currentIdx();
    if (entry > 0) {
        m_autoGainTargetDb = -double(entry);
        m_autoGainOn = true;
    } else {
        m_autoGainOn = false;
    }
}

// ---------------------------------------------------------------------------------------
// Engine reports

void MixerControl::setVolumeClipped(int deck, bool clipped)
{
    if (deck != m_deckIndex)
        return;
    auto* indicator = translatorOf<TwoStateTranslator>(m_volumeClipped);
    if (indicator != nullptr && indicator->state() != clipped)
        indicator->toggle(clipped);
}

void MixerControl::_writeMeter(Property* meter, double level, double& lastLevel)
{
    if (level == lastLevel)
        return;
    auto* translator = meter != nullptr ? dynamic_cast<MeterTranslator*>(meter->translator()) : nullptr;
    if (translator == nullptr)
        return;
    translator->setValue(float(level), 0, 0);
    lastLevel = level;
}

void MixerControl::setDeckVolumeMeter(int deck, double level)
{
    if (deck != m_deckIndex)
        return;
    _writeMeter(m_volumeMeter.get(), level, m_lastDeckMeterLevel);
    if (!m_meterFollowsMaster)
        _writeMeter(m_volumeMeterCombined.get(), level, m_lastCombinedMeterLevel);
}

void MixerControl::setMasterVolumeMeter(double level)
{
    if (!m_meterFollowsMaster)
        return;
    // Rounded to hundredths and held at full scale, as the deck levels arrive.
    const double percent = level > 1.0 ? 100.0 : 100.0 * level;
    _writeMeter(m_volumeMeterCombined.get(), std::floor(percent + 0.5) / 100.0, m_lastCombinedMeterLevel);
}

void MixerControl::setwaveformInfo(int deck, int, double)
{
    // A new track: its levels alone count from here on.
    if (deck == m_deckIndex)
        m_autoGainPeak = 0.0f;
}

void MixerControl::sendWaveformData(int deck, const float* values, int count)
{
    if (deck != m_deckIndex || !m_autoGainOn)
        return;
    float peak = m_autoGainPeak;
    if (values != nullptr)
        for (int i = 0; i < count; ++i)
            peak = std::max(peak, values[i]);
    m_autoGainPeak = peak;
    // A silent start (peak 0) asks for an infinite gain: the knob's top, until the first
    // level arrives. The knob stops at 1 anyway; limited here already, a huge gain never
    // meets a float it does not fit.
    const double knob = _dBtoDouble(_doubleTodB(kAutoGainReferenceLevel / double(peak)) + m_autoGainTargetDb);
    if (auto* gain = translatorOf<NormalizedFloatTranslator>(m_eqGain))
        gain->setValue(float(std::min(knob, 1.0)), 0, 0);
}
