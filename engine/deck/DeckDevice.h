#pragma once
// What a deck's parts ask of the render device that owns them.
#include "engine/core/EngineTypes.h"
#include "foundation/base/refcounted.h"

/**
    The render device as the parts of a deck see it: the engine-quality switch that
    sets how carefully tracks are read and analysed, the synchronisation of decks to the
    master, and the relative vinyl mode. The render device implements it; the deck's
    parts hold it by weak pointer, since the device outlives them but may be gone while
    they shut down.
*/
class DeckDevice : public virtual zem::Irefcounted
{
public:
    ~DeckDevice() override = default;

    /** Whether the engine runs in high quality: finer interpolation, and a track
        analysis that pauses less between its chunks. Any thread. */
    virtual bool getEngineQuality() const = 0;
    /** The current synchronisation mode. */
    virtual ESyncMode getSyncMode() const = 0;
    /** Changes the synchronisation mode. */
    virtual void setSyncMode(ESyncMode mode) = 0;
    /** Suspends (true) or resumes the beat synchronisation of one deck while a hand
        holds its platter. May be called on the audio thread. */
    virtual void suspendResumeSynchronization(bool suspended, EDeck deck) = 0;
    /** A deck entered or left relative vinyl mode. May be called on the audio thread. */
    virtual void setRelativeVinylMode(EDeck deck, bool on) = 0;
    /** An external time-code scratch on a deck has ended. */
    virtual void endVinylScratch() {}
    /** Something about a deck's timing changed (position, tempo, grid, loop). The two
        flags are not used by the device. Decks outside 0..3 are ignored. Idle and loader
        threads. The render device overrides it; the default does nothing. */
    virtual void deckChanged(EDeck /*deck*/, bool /*first*/, bool /*second*/) {}
    /** The deck must be resynchronised if it is a slave. The render device overrides it;
        the default does nothing. */
    virtual void needSync(EDeck /*deck*/) {}
};
