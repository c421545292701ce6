#pragma once
#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"

/**
    Guards resetting a deck's tempo, which erases the track's tempo anchors: asks before a
    modify switching the reset trigger on while the loaded track has anchors, whether or not
    the deck plays.
*/
class ResetTempoFilter : public ActionFilter
{
    Q_OBJECT

public:
    /** Keeps the properties of deck index deck (0 to 3) and registers on its reset trigger. */
    ResetTempoFilter(StateMap* map, PellorScriptRoot* root, int deck);
    ~ResetTempoFilter() override;

    QObject* createMessageBox() override;
    int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) override;

private:
    zem::refptr<Property> m_trackName;
    zem::refptr<Property> m_trackHasAnchors;
    zem::refptr<Property> m_resetTempo;
};
