#pragma once
// The master-section settings the engine observes, registered as the mixer's control
// object registers them at start-up, for tests of engine parts that observe them.
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QStringList>

#include <string>

namespace enginetest {

/** A normalised float of the master section: value and default, the unnormalised range
    (minimum may lie above maximum for a falling range), and its display format. */
inline void registerMasterFloat(StateMap* map, const char* name, float value, float minimum, float maximum,
                                const char* format)
{
    map->registerProperty(std::string("/Engine/Master/") + name,
                          NormalizedFloatTranslator::createInitialState(value, value, minimum, maximum, 0.0f, format,
                                                                        NormalizedFloatTranslator::Linear),
                          true);
}

/**
    Registers (forced: every call restores the initial values) the properties under
    "/Engine/Master" that the engine observes, with the types and initial values the
    master control object gives them: equaliser crossovers and kill depths, the
    time-stretch mode, the effect tuning values and the power-cut behaviour of scratching.
*/
inline void registerMasterProperties(StateMap* map)
{
    registerMasterFloat(map, "HighEqFrequency", 0.44444445f, 1000.0f, 10000.0f, "%.1f Hz");
    registerMasterFloat(map, "LowEqFrequency", 0.47916666f, 20.0f, 500.0f, "%.1f Hz");
    registerMasterFloat(map, "HighKillAttenuation", 0.0f, 70.0f, 20.0f, "%.2f %%");
    registerMasterFloat(map, "MediumKillAttenuation", 0.0f, 70.0f, 20.0f, "%.2f %%");
    registerMasterFloat(map, "LowKillAttenuation", 0.0f, 70.0f, 20.0f, "%.2f %%");

    map->registerProperty(
        "/Engine/Master/TimeStretchMode",
        StringListTranslator::createInitialState(1, 1, QStringList {"Standard", "Elastique Transient"}), true);

    registerMasterFloat(map, "ReverbRoomSize", 0.5f, 0.0f, 100.0f, "%.2f %%");
    registerMasterFloat(map, "ReverbWidth", 0.5f, 0.0f, 100.0f, "%.2f %%");
    map->registerProperty("/Engine/Master/DistortionBassEmphasis",
                          TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);

    registerMasterFloat(map, "PhaserDepth", 0.5f, 0.0f, 100.0f, "%.2f %%");
    registerMasterFloat(map, "PhaserResonance", 0.0f, 0.0f, 100.0f, "%.2f %%");
    registerMasterFloat(map, "PhaserStereoDepth", 0.4f, 0.0f, 100.0f, "%.2f %%");
    registerMasterFloat(map, "PhaserSweep", 1.0f, 0.0f, 100.0f, "%.2f %%");

    registerMasterFloat(map, "FlangerLowFeedbackLimit", 0.2f, 0.0f, 100.0f, "%.2f %%");
    registerMasterFloat(map, "FlangerHighFeedbackLimit", 0.9f, 0.0f, 100.0f, "%.2f %%");
    registerMasterFloat(map, "DualFilterBandWidthRatio", 0.2f, 0.0f, 100.0f, "%.2f %%");
    registerMasterFloat(map, "DualFilterResonanceRatio", 0.4f, 0.0f, 100.0f, "%.2f %%");

    registerMasterFloat(map, "PowerCutDecreaseTime", 0.1f, 0.0f, 1.0f, "%.2f %%");
    registerMasterFloat(map, "PowerCutIncreaseTime", 0.01f, 0.0f, 1.0f, "%.2f %%");
    registerMasterFloat(map, "PowerCutSpeedThreshold", 0.05f, 0.0f, 1.0f, "%.2f %%");
}

/** Sets a normalised master float (by its normalised value) as a user change would. */
inline void setMasterFloat(StateMap* map, const char* name, float value)
{
    auto* translator = dynamic_cast<NormalizedFloatTranslator*>(
        map->getProperty((std::string("/Engine/Master/") + name).c_str())->translator());
    if (translator != nullptr)
        translator->setValue(value);
}

} // namespace enginetest
