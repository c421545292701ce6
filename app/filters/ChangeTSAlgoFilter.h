#pragma once
#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"

/**
    Guards switching the time-stretch mode, which stops playback: while a deck with a track
    plays or is under external control, the deck-playing preference decides.
*/
class ChangeTSAlgoFilter : public ActionFilter
{
    Q_OBJECT

public:
    /** Keeps the mode, the preference and the four decks' play, external-control and loaded
        states, and registers on the mode. */
    ChangeTSAlgoFilter(StateMap* map, PellorScriptRoot* root);
    ~ChangeTSAlgoFilter() override;

    QObject* createMessageBox() override;
    int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) override;

private:
    static constexpr int kDecks = 4;

    zem::refptr<Property> m_timeStretchMode;
    zem::refptr<Property> m_warnDeckPlaying;
    zem::refptr<Property> m_play[kDecks];
    zem::refptr<Property> m_externalControl[kDecks];
    zem::refptr<Property> m_songLoaded[kDecks];
};
