#pragma once
#include "foundation/state/IdleStateMap.h"

class PropertyPipeMeter;

/** Whether a device host without a map should build a metered one: no. */
bool meterStateMap();

/**
    An IdleStateMap that also counts, per path, every message its owner
    thread sends. Messages parked from other threads are not counted.
*/
class MeteredIdleStateMap : public IdleStateMap
{
public:
    MeteredIdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer);
    ~MeteredIdleStateMap() override;

    void sendStateInfo(Property* property, const State& state) override;
    void sendStateReplace(Property* property, const State& state) override;
    void sendStateModify(Property* property, const State& change) override;

    /** The meter, owned by the map. */
    PropertyPipeMeter* meter() const { return m_meter; }

private:
    PropertyPipeMeter* m_meter;
};
