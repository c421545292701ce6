#pragma once
// A handle on one of the engine clock's beat-synchronised flash states.
#include "engine/core/PellorTimer.h"
#include "foundation/base/weakptr.h"

/**
    What a blinking light holds to read one flash state whenever it needs it, without
    waiting for a property change: the controller layer's output assignments ask the
    timer for one (getBeatAndTempoSyncedStateProxy) and keep it. The timer owns its
    proxies and frees them when it goes, so a holder must not use one beyond the
    timer's life.
*/
class PellorTimer::BeatAndTempoSyncedStateProxy
{
public:
    BeatAndTempoSyncedStateProxy(int index, PellorTimer* timer);

    /** The flash state computed now; true once the timer is gone. Any thread. */
    bool getState() const;
    /** 0 to 3 a deck, 4 the global state. */
    int index() const { return m_index; }

private:
    int m_index;
    zem::weakptr<PellorTimer> m_timer;
};
