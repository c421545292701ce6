/*
 * Decides whether a deck that is playing may be unloaded. The constructor adds the filter to the
 * deck's unload trigger and the destructor unregisters it; in between, a check either returns 1 at
 * once or passes the choice to WarnDeckPlaying::decide.
 */
#include "app/filters/UnloadSongFilter.h"

#include "app/filters/ConfirmationBoxes.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ActionTriggerTranslator.h"

UnloadSongFilter::UnloadSongFilter(StateMap* map, PellorScriptRoot* root, int deck)
    : ActionFilter(map, root, KeptProperty::deckPath(deck, "Unload"), deck)
    , m_play(KeptProperty::find(map, KeptProperty::deckPath(deck, "Play")))
    , m_warnDeckPlaying(KeptProperty::find(map, QString::fromLatin1(WarnDeckPlaying::kPath)))
    , m_songLoaded(KeptProperty::find(map, KeptProperty::deckPath(deck, "SongLoaded")))
    , m_unload(KeptProperty::find(map, path()))
{
    m_unload->addFilter(this);
}

UnloadSongFilter::~UnloadSongFilter()
{
    unregister();
}

QObject* UnloadSongFilter::createMessageBox()
{
    return ConfirmationBoxes::warn(
        scriptRoot(),
        QT_TRANSLATE_NOOP("PellorGUI", "This deck is playing. Are you sure you want to unload its track?"),
        ConfirmationBoxes::yesNo());
}

int UnloadSongFilter::checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state)
{
    // Only switching the trigger on counts; a replace, or a modify that switches it off, returns 1
    // before any deck state is read.
    if (type != StateChannel::Modify || ActionTriggerTranslator::stateFromStateModify(state) != 1)
        return 1;
    if (KeptProperty::onState(m_songLoaded) != 1 || KeptProperty::onState(m_play) != 1)
        return 1;
    return WarnDeckPlaying::decide(m_warnDeckPlaying);
}
