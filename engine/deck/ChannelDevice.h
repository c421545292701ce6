#pragma once
// What a deck channel asks of the render device that owns it.
#include "engine/deck/DeckDevice.h"
#include "engine/core/EngineTypes.h"
#include "engine/effects/EffectsDevice.h"

/**
    The render device as a deck channel (SignalPath) sees it: the headphone cue bus the
    channel sends its pre-fader signal to, and the settings a new deck source is built
    with. It is also what the channel's deck source and effect rack see of the device.
    The render device implements it; channels hold it by weak pointer.
*/
class ChannelDevice : public DeckDevice, public EffectsDevice
{
public:
    ~ChannelDevice() override = default;

    /** The deck starts sending to the cue bus (its cue was selected). Command thread. */
    virtual void addToCue(EDeck deck) = 0;
    /** The deck stops sending to the cue bus. Command thread. */
    virtual void removeFromCue(EDeck deck) = 0;
    /**
        One block of a deck's signal after gain, equaliser and pre-fader effects, before
        the channel volume: the deck, whether its cue is selected, the two channels and
        their length, the samples from its play position to its next downbeat, its current
        tempo, and whether it plays its line input. Audio thread: no lock, no allocation.
    */
    virtual void sendToCue(EDeck deck, bool cueOn, const double* left, const double* right, int frames,
                           int missingSamplesBeforeBar, double sourceTempo, bool useMaster) = 0;

    /** The current index of the time-stretch mode ("/Engine/Master/TimeStretchMode");
        a new deck source time-stretches when it is above 0. Idle thread. */
    virtual int getTimeStretchMode() const = 0;

    // What the channel's commands tell the device, so that beat sync can follow. The
    // render device overrides them; the defaults do nothing (answer false).
    /** Whether the device edits beat-grid anchors (the decks then keep their own tempo). */
    virtual bool getEditAnchorMode() const { return false; }
    /** Every slave deck needs a resync (a jump to a quick cue). */
    virtual void resyncDecks() {}
    /** Decks that play the same file as deck forget their quick cues too. */
    virtual void mirrorClearQuickCuesIfNeeded(EDeck /*deck*/) {}
    /** Decks that play the same file as deck get quick cue index at frame too. */
    virtual void mirrorQuickCueAddedIfNeeded(EDeck /*deck*/, int /*index*/, int /*frame*/) {}
    /** Deck `to` takes deck `from`'s play position, tempo and bar phase. */
    virtual void syncDeckInstantDouble(unsigned /*from*/, unsigned /*to*/) {}
};
