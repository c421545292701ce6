/*
 * Takes each filter in the set off its property before dropping the reference, so a filter still
 * referenced elsewhere stops judging changes too.
 */
#include "app/filters/ActionFilters.h"

void ActionFilterSet::unregisterAll()
{
    for (auto* list : {&songLoad, &unloadSong, &resetQuickCues, &resetTempo}) {
        for (const zem::refptr<ActionFilter>& filter : *list)
            filter->unregister();
        list->clear();
    }
    for (auto* single : {&quit, &languageChanged, &changeTSAlgo, &refreshDevices}) {
        if (*single)
            (*single)->unregister();
        single->reset();
    }
}
