/*
 * Decides whether a new track name may reach a deck that is already playing a song. The
 * constructor looks up the deck's properties and adds the filter to the track name, and the
 * destructor unregisters it. A check either returns 1 at once or ends in WarnDeckPlaying::decide.
 */
#include "app/filters/SongLoadFilter.h"

#include "app/filters/ConfirmationBoxes.h"
#include "foundation/state/Property.h"
#include "foundation/translators/StringTranslator.h"

SongLoadFilter::SongLoadFilter(StateMap* map, PellorScriptRoot* root, int deck)
    : ActionFilter(map, root, KeptProperty::deckPath(deck, "TrackName"), deck)
    , m_doubleInstance(KeptProperty::find(map, KeptProperty::deckPath(deck, "DoubleInstance")))
    , m_trackName(KeptProperty::find(map, path()))
    , m_play(KeptProperty::find(map, KeptProperty::deckPath(deck, "Play")))
    , m_warnDeckPlaying(KeptProperty::find(map, QString::fromLatin1(WarnDeckPlaying::kPath)))
    , m_songLoaded(KeptProperty::find(map, KeptProperty::deckPath(deck, "SongLoaded")))
{
    m_trackName->addFilter(this);
}

SongLoadFilter::~SongLoadFilter()
{
    unregister();
}

QObject* SongLoadFilter::createMessageBox()
{
    return ConfirmationBoxes::warn(
        scriptRoot(),
        QT_TRANSLATE_NOOP("PellorGUI", "This deck is playing. Are you sure you want to load a track onto it?"),
        ConfirmationBoxes::yesNo());
}

int SongLoadFilter::checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state)
{
    if (type != StateChannel::Replace)
        return 1;
    if (StringTranslator::stringFromState(state).isEmpty())
        return 1;
    // All three must hold before the preference is read: song loaded 1, double instance 0, play 1.
    // With play at 0, for example, the result is 1.
    if (KeptProperty::onState(m_songLoaded) != 1 || KeptProperty::onState(m_doubleInstance) != 0
        || KeptProperty::onState(m_play) != 1)
        return 1;
    return WarnDeckPlaying::decide(m_warnDeckPlaying);
}
