#pragma once
// The user's engine-wide settings, as properties under "/Engine/Preferences".
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <atomic>

/**
    The preferences node "/Engine/Preferences": 31 settings that the GUI, the controllers
    and the other controls read and change by path, saved with the engine state.

    Most preferences are only stored here; their readers observe them by path. This node
    acts on four groups of them:
    - six reach the engine through its command facade on every change, whether or not
      the value is new (skip protection, relative-mode rotation, sync mode, the two MIDI
      clock phase offsets and the MIDI clock free-wheel mode);
    - MusicalStyle sets the tempo range of beat detection (BPMLowLimit, BPMHighLimit)
      from a fixed table, and a limit edited by hand turns the style into "Custom";
    - ResetSampleCounter set on clears SampleCounter.

    Every preference is listed and unforced, so a saved value comes back at the next
    start, except ResetSampleCounter and WheelStoppedMovingTime, which start from their
    initial values every time.

    The style logic remembers the limits it last applied or accepted (the mirrors): a
    limit change that matches its mirror is the echo of the style's own write, anything
    else is a hand edit. The mirrors are seeded from the limits the saved state brought
    back, so that the one notification round at start-up sees the restored limits as
    accepted and leaves the saved style in force.

    Changes are heard only while the engine's render device lives, and never for a
    change type above the value changes (see PellorNode::acceptsChange()).

    Threads: stateChanged() runs on the thread that changed the property (the GUI thread,
    which also runs the start-up round, or a controller's worker thread) and calls the
    engine from there. The style's writes come back into stateChanged() on the same
    thread; the mirrors are atomic because controllers and the GUI may both edit.
*/
class PreferencesControl : public PellorNode, public EngineObserver
{
public:
    /** The node "Preferences" under parent (not added to it); joins listener and
        registers the preferences in map, taking saved values where a saved state is
        attached. */
    PreferencesControl(PellorNode* parent, EngineListener* listener, StateMap* map);
    /** Leaves the listener first, so that no notification reaches the node on its way
        out. */
    ~PreferencesControl() override;

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;

private:
    void _registerProperties();
    /** The mirrors := the limits the properties hold now, rounded to whole BPM. */
    void _seedLimitMirrors();
    /** Passes one of the six engine preferences on; false when property is none of them. */
    bool _pushToEngine(Property* property);
    void _styleChosen();
    /** A limit changed: unless it equals its mirror, the mirror takes it and the style
        becomes "Custom". */
    void _limitEdited(const zem::refptr<Property>& limit, std::atomic<int>& mirror);
    void _resetSampleCounterChanged();
    /** Both mirrors := row index of the style table; nothing outside 0 to 23. */
    void _calcBPMRange(int index);

    // Released last first: the order of these fields is the order of their release,
    // in reverse.
    zem::refptr<Property> m_skipProtection;
    zem::refptr<Property> m_relativeModeBehviour;
    zem::refptr<Property> m_autoRelativeSpeed;
    zem::refptr<Property> m_autoGain;
    zem::refptr<Property> m_tooltips;
    zem::refptr<Property> m_syncMode;
    zem::refptr<Property> m_quantizeTo16th;
    zem::refptr<Property> m_cueExclusive;
    zem::refptr<Property> m_resetSpeedOnFileLoad;
    zem::refptr<Property> m_transportMode;
    zem::refptr<Property> m_loopOutMode;
    zem::refptr<Property> m_quickloopSize;
    zem::refptr<Property> m_quickloopMode;
    zem::refptr<Property> m_effectsMode;
    zem::refptr<Property> m_searchITunes;
    zem::refptr<Property> m_searchIPod;
    zem::refptr<Property> m_warnDeckPlaying;
    zem::refptr<Property> m_musicalStyle;
    zem::refptr<Property> m_bpmLowLimit;
    zem::refptr<Property> m_bpmHighLimit;
    zem::refptr<Property> m_resetSampleCounter;
    zem::refptr<Property> m_sampleCounter;
    zem::refptr<Property> m_nudgeSensivity;
    zem::refptr<Property> m_scratchSensivity;
    zem::refptr<Property> m_mcOutputPhaseOffset;
    zem::refptr<Property> m_mcInputPhaseOffset;
    zem::refptr<Property> m_midiStopBehaviour;
    zem::refptr<Property> m_autoSetupKnownDevices;
    zem::refptr<Property> m_platterSpeedTolerance;
    zem::refptr<Property> m_wheelStoppedMovingTime;
    zem::refptr<Property> m_sendMIDIBeatFlash;

    // The limits last applied or accepted, in whole BPM.
    std::atomic<int> m_lowLimitMirror;
    std::atomic<int> m_highLimitMirror;
};
