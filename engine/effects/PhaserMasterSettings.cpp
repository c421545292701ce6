/*
 * Carries master phaser settings from observed properties to the unit's own thread through
 * atomics. stateChanged() finds which property reported, stores its readable value and raises one
 * of two flags, which the unit later takes and clears in a single exchange. Several changes
 * between two takes therefore merge into one, with the latest values.
 */
#include "engine/effects/PhaserMasterSettings.h"

#include "engine/api/EngineListener.h"
#include "engine/effects/EffectUnitSupport.h"
#include "foundation/state/StateMap.h"

namespace {

// The order must match kPaths, and the first four entries also the target array in stateChanged().
enum Index
{
    Depth,
    Resonance,
    StereoDepth,
    Sweep,
    Gain
};

const char* const kPaths[] = {"/Engine/Master/PhaserDepth", "/Engine/Master/PhaserResonance",
                              "/Engine/Master/PhaserStereoDepth", "/Engine/Master/PhaserSweep",
                              "/Constants/AdditionalGainPhaser"};

} // namespace

PhaserMasterSettings::PhaserMasterSettings(EngineListener* listener)
{
    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    if (map == nullptr)
        return;
    for (int i = 0; i < 5; ++i) {
        // Stored before observing starts, because stateChanged() recognises a property by
        // comparing it with this array.
        m_properties[i] = map->getProperty(kPaths[i]);
        m_properties[i]->addObserver(this);
    }
}

PhaserMasterSettings::~PhaserMasterSettings()
{
    for (zem::refptr<Property>& property : m_properties) {
        if (property)
            property->removeObserver(this);
        property = nullptr;
    }
}

void PhaserMasterSettings::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    double value = 0.0;
    if (property == m_properties[Gain].get()) {
        if (effectunits::readConstant(property, value)) {
            // The value goes in before the flag, so whoever sees the flag finds this value or a
            // newer one.
            m_wetGain = value;
            m_wetGainChanged = true;
        }
        return;
    }
    for (int i = Depth; i <= Sweep; ++i) {
        if (property != m_properties[i].get())
            continue;
        if (!effectunits::readNormalized(property, value, i == Sweep))
            return;
        std::atomic<float>* targets[] = {&m_depth, &m_resonance, &m_stereoDepth, &m_sweep};
        targets[i]->store(float(value));
        m_changed = true;
        return;
    }
}

bool PhaserMasterSettings::takeWetGain(double& gain)
{
    if (!m_wetGainChanged.exchange(false))
        return false;
    gain = m_wetGain.load();
    return true;
}

void PhaserMasterSettings::clearChanges()
{
    m_changed = false;
    m_wetGainChanged = false;
}
