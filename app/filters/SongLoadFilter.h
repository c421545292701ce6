#pragma once
#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"

/**
    Guards loading a track onto a deck that plays one: by the deck-playing preference the new
    track name is asked about, let through or refused. Modifies of the name are not examined.
*/
class SongLoadFilter : public ActionFilter
{
    Q_OBJECT

public:
    /** Keeps the properties of deck index deck (0 to 3) and registers on its track name. */
    SongLoadFilter(StateMap* map, PellorScriptRoot* root, int deck);
    ~SongLoadFilter() override;

    QObject* createMessageBox() override;
    int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) override;

private:
    zem::refptr<Property> m_doubleInstance;
    zem::refptr<Property> m_trackName;
    zem::refptr<Property> m_play;
    zem::refptr<Property> m_warnDeckPlaying;
    zem::refptr<Property> m_songLoaded;
};
