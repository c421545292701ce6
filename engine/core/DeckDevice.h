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
};
