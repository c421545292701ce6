#pragma once
// A veto on one property that its owner opens and closes.
#include "foundation/state/Property.h"

#include <atomic>

/**
    Refuses every replace and modify of the property it is added to while `enabled` is
    false, whatever the change and whoever sends it; lets everything pass while it is
    true. The owning control holds it in a zem::refptr and flips `enabled` itself; the
    property holds it only weakly.

    `enabled` is written by its owner on one thread and read by every thread that changes
    the property, hence atomic; a change racing with a flip may see either side of it.
*/
class SimpleFilter : public Property::Filter
{
public:
    /** Open (enabled) from the start. */
    SimpleFilter();
    ~SimpleFilter() override;

    /** `enabled`, whatever the message type and State. */
    bool checkStateOperation(StateChannel::MessageType type, const State& state) override;

    /** True lets changes pass, false refuses them. */
    std::atomic<bool> enabled {true};
};
