#pragma once
#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"

/**
    Guards unloading a deck that plays: by the deck-playing preference a modify switching the
    unload trigger on is asked about, let through or refused.
*/
class UnloadSongFilter : public ActionFilter
{
    Q_OBJECT

public:
    /** Keeps the properties of deck index deck (0 to 3) and registers on its unload trigger. */
    UnloadSongFilter(StateMap* map, PellorScriptRoot* root, int deck);
    ~UnloadSongFilter() override;

    QObject* createMessageBox() override;
    int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) override;

private:
    zem::refptr<Property> m_play;
    zem::refptr<Property> m_warnDeckPlaying;
    zem::refptr<Property> m_songLoaded;
    zem::refptr<Property> m_unload;
};
