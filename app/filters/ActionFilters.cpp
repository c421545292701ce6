/*
 * Builds the whole set of confirmation filters. Each constructor ends by registering its filter,
 * so the properties are guarded before the set is returned.
 */
#include "app/filters/ActionFilters.h"

#include "app/filters/ChangeTSAlgoFilter.h"
#include "app/filters/LanguageChangedFilter.h"
#include "app/filters/QuitFilter.h"
#include "app/filters/RefreshDevicesFilter.h"
#include "app/filters/ResetQuickCuesFilter.h"
#include "app/filters/ResetTempoFilter.h"
#include "app/filters/SongLoadFilter.h"
#include "app/filters/UnloadSongFilter.h"

ActionFilterSet createActionFilters(StateMap* map, PellorScriptRoot* root)
{
    ActionFilterSet set;
    // The lists grow in ascending deck index, so entry 2 of resetTempo filters
    // /Engine/Deck3/Deck/ResetTempo.
    for (int deck = 0; deck < 4; ++deck) {
        set.songLoad.emplace_back(new SongLoadFilter(map, root, deck));
        set.unloadSong.emplace_back(new UnloadSongFilter(map, root, deck));
        set.resetQuickCues.emplace_back(new ResetQuickCuesFilter(map, root, deck));
        set.resetTempo.emplace_back(new ResetTempoFilter(map, root, deck));
    }
    set.quit = new QuitFilter(map, root);
    set.languageChanged = new LanguageChangedFilter(map, root);
    set.refreshDevices = new RefreshDevicesFilter(map, root);
    set.changeTSAlgo = new ChangeTSAlgoFilter(map, root);
    return set;
}
