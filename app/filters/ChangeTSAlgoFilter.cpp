/*
 * Decides whether a modify of the time-stretch mode may pass. The constructor looks up the mode,
 * the preference and the states of four decks once, and each check reads their current values. A
 * running deck hands the decision to the preference, and a 2 makes the base class hold the change
 * and ask.
 */
#include "app/filters/ChangeTSAlgoFilter.h"

#include "app/filters/ConfirmationBoxes.h"
#include "foundation/state/Property.h"

ChangeTSAlgoFilter::ChangeTSAlgoFilter(StateMap* map, PellorScriptRoot* root)
    : ActionFilter(map, root, QStringLiteral("/Engine/Master/TimeStretchMode"), -1)
    , m_timeStretchMode(KeptProperty::find(map, path()))
    , m_warnDeckPlaying(KeptProperty::find(map, QString::fromLatin1(WarnDeckPlaying::kPath)))
{
    for (int deck = 0; deck < kDecks; ++deck)
        m_play[deck] = KeptProperty::find(map, KeptProperty::deckPath(deck, "Play"));
    for (int deck = 0; deck < kDecks; ++deck)
        m_externalControl[deck] = KeptProperty::find(map, KeptProperty::deckPath(deck, "ExternalControl"));
    for (int deck = 0; deck < kDecks; ++deck)
        m_songLoaded[deck] = KeptProperty::find(map, KeptProperty::deckPath(deck, "SongLoaded"));
    // Registered last: from here on a change on another thread can reach the check, which reads
    // the arrays filled above.
    m_timeStretchMode->addFilter(this);
}

ChangeTSAlgoFilter::~ChangeTSAlgoFilter()
{
    unregister();
}

QObject* ChangeTSAlgoFilter::createMessageBox()
{
    return ConfirmationBoxes::warn(scriptRoot(),
                                   QT_TRANSLATE_NOOP("PellorGUI",
                                                     "A deck is playing. Changing the time-stretch mode will stop "
                                                     "playback. Do you want to proceed?"),
                                   ConfirmationBoxes::yesNo());
}

int ChangeTSAlgoFilter::checkStateOperationShouldAskUser(StateChannel::MessageType type, const State&)
{
    if (type != StateChannel::Modify)
        return 1;
    // The first running deck settles it. With deck 0 empty and deck 2 loaded, play 0 and external
    // control 1, deck 0 is skipped and deck 2 leads to the preference.
    for (int deck = 0; deck < kDecks; ++deck) {
        if (KeptProperty::onState(m_songLoaded[deck]) != 1)
            continue;
        // A deck under external control runs even while its play switch is off.
        if (KeptProperty::onState(m_play[deck]) == 1 || KeptProperty::onState(m_externalControl[deck]) == 1)
            return WarnDeckPlaying::decide(m_warnDeckPlaying);
    }
    return 1;
}
