/*
 * Answers each proposed property change from one atomic flag, ignoring both arguments.
 */
#include "controls/base/SimpleFilter.h"

SimpleFilter::SimpleFilter() = default;

SimpleFilter::~SimpleFilter() = default;

bool SimpleFilter::checkStateOperation(StateChannel::MessageType, const State&)
{
    return enabled.load(std::memory_order_relaxed);
}
