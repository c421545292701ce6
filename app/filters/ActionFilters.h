#pragma once
// The confirmation filters the main window keeps for its whole life.
#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"

#include <vector>

class PellorScriptRoot;
class StateMap;

/** Every confirmation filter, by kind; the per-deck lists are in deck order. */
struct ActionFilterSet
{
    std::vector<zem::refptr<ActionFilter>> songLoad;
    std::vector<zem::refptr<ActionFilter>> unloadSong;
    std::vector<zem::refptr<ActionFilter>> resetQuickCues;
    std::vector<zem::refptr<ActionFilter>> resetTempo;
    zem::refptr<ActionFilter> quit;
    zem::refptr<ActionFilter> languageChanged;
    zem::refptr<ActionFilter> changeTSAlgo;
    zem::refptr<ActionFilter> refreshDevices;

    /** Takes every filter off its property (song load, unload, quick cues, tempo, then the
        quit, language, time-stretch and refresh filters) and drops the references. */
    void unregisterAll();
};

/** Creates every confirmation filter, each registered on its property: for each deck the
    song load, unload, quick cues and tempo filters, then the quit, language, refresh and
    time-stretch filters. GUI thread. */
ActionFilterSet createActionFilters(StateMap* map, PellorScriptRoot* root);
