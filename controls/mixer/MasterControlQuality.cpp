// The master section's engine-wide settings: quality, time stretching, scratch power
// cut, equaliser crossovers and kills, effect tuning, triplets, metronome, deck layout,
// and the channel that announces changed track metadata.
#include "controls/base/ControlStates.h"
#include "controls/mixer/MasterControl.h"

#include "engine/api/EngineWrapper.h"
#include "engine/api/MasterSectionWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"

namespace {

using namespace controls;

// The crossovers start at exactly 5000 Hz and 250 Hz.
constexpr float kQualityHighEqFrequency = 0.44444445f;
constexpr float kQualityLowEqFrequency = 0.47916666f;
// The kill depths fall from 70 dB at the bottom of their range to 20 dB at the top.
constexpr float kQualityKillDeepest = 70.0f;
constexpr float kQualityKillShallowest = 20.0f;

/** A plain setting shown between minimum and maximum (a falling range when minimum lies
    above maximum), without steps. */
State qualitySetting(float value, float minimum, float maximum, const char* format)
{
    return NormalizedFloatTranslator::createInitialState(value, value, minimum, maximum, -1.0f, format,
                                                         NormalizedFloatTranslator::Linear, 0);
}

/** A tuning value shown as a percentage. */
State qualityPercent(float value)
{
    return qualitySetting(value, 0.0f, 100.0f, "%.2f %%");
}

/** A setting in plain units whose normalised value is what the engine reads (seconds or
    a speed, 1.0 being normal playback). */
State qualityPlainUnits(float value)
{
    return qualitySetting(value, 0.0f, 1.0f, "%.2f %%");
}

State qualityKillDepth()
{
    return qualitySetting(0.0f, kQualityKillDeepest, kQualityKillShallowest, "%.2f %%");
}

} // namespace

// ---------------------------------------------------------------------------------------
// Registration

void MasterControl::_registerQualityProperties()
{
    m_quality = registerProperty("Quality", twoState(true, "ECONOMY", "NORMAL"), kObserved, kUnforced, kListed);
    // The engine's render device reloads every loaded deck when this changes; the shell
    // may hold a change back until the user agrees.
    m_timeStretchMode = registerProperty("TimeStretchMode",
                                         StringListTranslator::createInitialState(1, 1, "Standard,Elastique Transient"),
                                         kObserved, kUnforced, kListed);
    m_powerCutDecreaseTime =
        registerProperty("PowerCutDecreaseTime", qualityPlainUnits(0.1f), kObserved, kUnforced, kListed);
    m_powerCutIncreaseTime =
        registerProperty("PowerCutIncreaseTime", qualityPlainUnits(0.01f), kObserved, kUnforced, kListed);
    m_powerCutSpeedThreshold =
        registerProperty("PowerCutSpeedThreshold", qualityPlainUnits(0.05f), kObserved, kUnforced, kListed);
    // On means available; the labels read the other way round, as the skins show them.
    m_instantDoublingAvailable = registerProperty("InstantDoublingAvailable", twoState(true, "Enabled", "Disabled"),
                                                  kNotObserved, kForced, kNotListed);
    m_highEqFrequency =
        registerProperty("HighEqFrequency", qualitySetting(kQualityHighEqFrequency, 1000.0f, 10000.0f, "%.1f Hz"),
                         kObserved, kUnforced, kListed);
    m_highKillAttenuation = registerProperty("HighKillAttenuation", qualityKillDepth(), kObserved, kUnforced, kListed);
    m_lowKillAttenuation = registerProperty("LowKillAttenuation", qualityKillDepth(), kObserved, kUnforced, kListed);
    m_mediumKillAttenuation =
        registerProperty("MediumKillAttenuation", qualityKillDepth(), kObserved, kUnforced, kListed);
    m_lowEqFrequency =
        registerProperty("LowEqFrequency", qualitySetting(kQualityLowEqFrequency, 20.0f, 500.0f, "%.1f Hz"), kObserved,
                         kUnforced, kListed);
    m_phaserDepth = registerProperty("PhaserDepth", qualityPercent(0.5f), kObserved, kUnforced, kListed);
    m_phaserResonance = registerProperty("PhaserResonance", qualityPercent(0.0f), kObserved, kUnforced, kListed);
    m_phaserStereoDepth = registerProperty("PhaserStereoDepth", qualityPercent(0.4f), kObserved, kUnforced, kListed);
    m_phaserSweep = registerProperty("PhaserSweep", qualityPercent(1.0f), kObserved, kUnforced, kListed);
    m_reverbRoomSize = registerProperty("ReverbRoomSize", qualityPercent(0.5f), kObserved, kUnforced, kListed);
    m_reverbWidth = registerProperty("ReverbWidth", qualityPercent(0.5f), kObserved, kUnforced, kListed);
    m_distortionBassEmphasis =
        registerProperty("DistortionBassEmphasis", twoState(false, "Off", "On"), kObserved, kUnforced, kListed);
    m_flangerLowFeedbackLimit =
        registerProperty("FlangerLowFeedbackLimit", qualityPercent(0.2f), kObserved, kUnforced, kListed);
    m_flangerHighFeedbackLimit =
        registerProperty("FlangerHighFeedbackLimit", qualityPercent(0.9f), kObserved, kUnforced, kListed);
    m_dualFilterBandWidthRatio =
        registerProperty("DualFilterBandWidthRatio", qualityPercent(0.2f), kObserved, kUnforced, kListed);
    m_dualFilterResonanceRatio =
        registerProperty("DualFilterResonanceRatio", qualityPercent(0.4f), kObserved, kUnforced, kListed);
    m_tripletMode = registerProperty("TripletMode", twoState(false, "Off", "On"), kObserved, kUnforced, kListed);
}

void MasterControl::_registerMetronomeAndModeProperties()
{
    // Saved with the engine state, yet every start begins without a click.
    m_metronome = registerProperty("Metronome", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    m_pellorMode =
        registerProperty("PellorMode", twoState(false, "Two Decks", "Four Decks"), kNotObserved, kForced, kListed);
    // The track loaders write "<tempo>/<path>" here for the deck controls and the library.
    m_changedMetaDataFile = registerProperty("ChangedMetaDataFile", StringTranslator::createInitialState("", false),
                                             kNotObserved, kForced, kNotListed);
}

void MasterControl::_fetchQualityNeighbours()
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    // Only kept alive for the skins that bind to it.
    m_capsLock = map->getProperty("/GUI/CapsLock");
}

// ---------------------------------------------------------------------------------------
// Changes

bool MasterControl::_qualityBranch(Property* property)
{
    // The other settings are read by the engine and the deck controls themselves.
    if (property != m_quality.get() && property != m_tripletMode.get() && property != m_metronome.get())
        return false;
    const zem::refptr<EngineWrapper> wrapper(engineWrapper());
    if (!wrapper)
        return true;
    const bool on = isOn(property);
    if (property == m_quality.get())
        wrapper->setEngineQuality(on);
    else if (property == m_tripletMode.get())
        wrapper->setSchaffelMode(on);
    else if (MasterSectionWrapper* master = wrapper->masterSection())
        master->setMetronome(on);
    return true;
}
