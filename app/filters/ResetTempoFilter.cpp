/*
 * Asks before a modify that would reset the tempo of a deck whose track has anchors. The check
 * looks at the change itself, then the anchors, then the track name, and returns 1 at the first
 * condition that fails. A 2 makes the base class hold the change and show the box; a yes sends it
 * again, and that copy passes without another check.
 */
#include "app/filters/ResetTempoFilter.h"

#include "app/filters/ConfirmationBoxes.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ActionTriggerTranslator.h"

ResetTempoFilter::ResetTempoFilter(StateMap* map, PellorScriptRoot* root, int deck)
    : ActionFilter(map, root, KeptProperty::deckPath(deck, "ResetTempo"), deck)
    , m_trackName(KeptProperty::find(map, KeptProperty::deckPath(deck, "TrackName")))
    , m_trackHasAnchors(KeptProperty::find(map, KeptProperty::deckPath(deck, "TrackHasAnchors")))
    , m_resetTempo(KeptProperty::find(map, path()))
{
    m_resetTempo->addFilter(this);
}

ResetTempoFilter::~ResetTempoFilter()
{
    unregister();
}

QObject* ResetTempoFilter::createMessageBox()
{
    return ConfirmationBoxes::warn(scriptRoot(),
                                   QT_TRANSLATE_NOOP("PellorGUI",
                                                     "Resetting the tempo will erase all tempo anchors of this track. "
                                                     "After that, a tempo can be typed in. Do you want to proceed?"),
                                   ConfirmationBoxes::yesNo());
}

int ResetTempoFilter::checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state)
{
    if (type != StateChannel::Modify || ActionTriggerTranslator::stateFromStateModify(state) != 1)
        return 1;
    // An unknown anchor state reads as -1 and passes just as 0 does.
    if (KeptProperty::onState(m_trackHasAnchors) != 1)
        return 1;
    QString track;
    if (!KeptProperty::text(m_trackName, &track) || track.isEmpty())
        return 1;
    // Reached, for example, by a modify of 1 with anchors on and a track named Intro; with an
    // empty name the same modify has already passed above.
    return 2;
}
