// The master section's frame: construction in the node's registration order, the change
// dispatch to the feature branches, the controller handler it keeps, and teardown.
#include "controls/mixer/MasterControl.h"

#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/api/MasterSectionWrapper.h"

MasterControl::MasterControl(PellorNode* parent, EngineListener* listener, StateMap* map, PellorTimer* timer)
    : PellorNode(parent, "Master", map, listener)
    , m_timerRef(timer)
{
    m_timer = timer;
    // Registered with the timer only while a tempo button is held.
    m_tempoTap = std::make_unique<TempoTap>(timer, this);
    if (listener != nullptr)
        listener->addObserver(this);

    // The registration order is the order of the node's children list.
    _registerCrossfaderProperties();
    for (int deck = 0; deck < 4; ++deck) {
        _registerDeckCrossfaderProperties(deck);
        _fetchDeckTempoProperties(deck);
        _fetchDeckMonitoringProperties(deck);
    }
    _registerPhaseAlignmentProperties();
    _registerHeadphoneProperties();
    _registerMasterDeckAndTempoProperties();
    _registerQualityProperties();
    _registerLevelProperties();
    _registerRecordingProperties();
    _registerMetronomeAndModeProperties();
    _fetchClockInputAndMixerMode();
    _fetchQualityNeighbours();
}

MasterControl::~MasterControl()
{
    // No engine report and no property change may reach the control from here on: the
    // listener waits for a report under way on another thread, and the properties of
    // other owners outlive this node.
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
    while (!observedProperties().empty()) {
        const zem::refptr<Property> property = observedProperties().front();
        property->removeObserver(this);
    }
    m_tempoTap.reset();
}

void MasterControl::setControllerDeviceHandler(zem::refcounted* handler)
{
    m_controllerDeviceHandler = handler;
}

MasterSectionWrapper* MasterControl::_masterSection() const
{
    EngineWrapper* wrapper = engineWrapper();
    return wrapper != nullptr ? wrapper->masterSection() : nullptr;
}

void MasterControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    if (_crossfaderBranch(property) || _tempoBranch(property) || _monitoringBranch(property)
        || _recordingBranch(property))
        return;
    _qualityBranch(property);
}
