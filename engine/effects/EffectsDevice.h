#pragma once
// What an effect rack asks of the render device.
#include "foundation/base/refcounted.h"

/**
    The render device as an effect rack sees it: the shuffle (Schaffel) mode that some
    units take when they are created. The render device implements it; racks hold it by
    weak pointer.
*/
class EffectsDevice : public virtual zem::Irefcounted
{
public:
    ~EffectsDevice() override = default;

    /** Whether the device plays in shuffle (Schaffel) mode. Any thread. */
    virtual bool getSchaffelMode() const = 0;
};
